// The server manager against the fake "java" of tests/data/fakes. The module
// keeps one server per process, so every test that may start a server runs
// its body in a forked copy of the test program (inFreshProcess).
#include <battle_test/errors.hpp>
#include <battle_test/server_manager.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// LeakSanitizer asks this before its check at exit. The check can deadlock in
// a forked copy of a process that runs other threads (here: the server
// manager's drain thread), so such a copy turns it off for itself.
namespace {
bool leakCheckOff = false;
}  // namespace
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is LeakSanitizer's.
extern "C" int __lsan_is_turned_off() { return leakCheckOff ? 1 : 0; }

namespace battle_test {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kNotStarted = "Server not started \xE2\x80\x94 call ensureServer() first";
const std::string kNoJava =
    "No such file or directory\nAdditional info: Could not find command: 'java'. OS error: No such file or directory";

std::string jarNotFound(const std::string& path) {
    return "TR server JAR not found: " + path + "\nSet TR_SERVER_JAR env var to override.";
}

class ServerManagerTest : public testing::Test {
protected:
    void SetUp() override { writeFile(jar(), "not really a jar"); }

    [[nodiscard]] std::string jar() const { return dir / "server.jar"; }
    [[nodiscard]] std::string log() const { return dir / "java.log"; }
    [[nodiscard]] std::string trace(const std::string& name) const { return dir / name; }

    // Only in the forked copy: the environment the fake server reads.
    void useFakeServer(ScopedEnv& env, const std::string& mode) const {
        env.putFakesFirstOnPath();
        env.set("TR_SERVER_JAR", jar());
        env.set("FAKE_JAVA_LOG", log());
        env.set("FAKE_STATE_DIR", dir.path());
        env.set("FAKE_SERVER_MODE", mode);
    }

    // The server fakes the test started, waited for so that none outlives it.
    void expectServersEnd() const {
        for (pid_t pid : readPids(trace("server.pid"))) {
            EXPECT_TRUE(waitForProcessEnd(pid, 10s)) << "fake server " << pid << " still runs";
        }
    }

    void TearDown() override { expectServersEnd(); }

    TempDir dir;
};

// ---- findFreePort ---------------------------------------------------------

TEST(FindFreePortTest, GivesABindablePortAndKeepsNoDescriptor) {
    const auto before = openDescriptors();
    const std::int64_t port = findFreePort();
    EXPECT_EQ(openDescriptors(), before);
    ASSERT_GT(port, 0);
    ASSERT_LE(port, 65535);

    // Nothing holds the port any more: binding it again works.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes `sockaddr*`.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(fd);
}

// ---- getServerUrl before a start -----------------------------------------

TEST_F(ServerManagerTest, GetServerUrlBeforeAnyStartRaisesTheGeneralKind) {
    inFreshProcess([] {
        try {
            (void)getServerUrl();
            ADD_FAILURE() << "no error raised";
        } catch (const CatchableError& e) {
            EXPECT_STREQ(e.kind(), "CatchableError");
            EXPECT_EQ(std::string(e.what()), kNotStarted);
            EXPECT_EQ(std::string(e.what()).size(), 48u);
        }
    });
}

// ---- a successful start ---------------------------------------------------

TEST_F(ServerManagerTest, StartsJavaWithTheJarAndAFreePortOnce) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, "ready");
        // A relative JAR path is handed over as it is, to a server running in
        // the test program's own directory.
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        env.set("TR_SERVER_JAR", "server.jar");

        ensureServer();
        const std::vector<Call> calls = readCalls(log());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].cwd, dir.path());
        ASSERT_EQ(calls[0].args.size(), 5u);
        EXPECT_EQ(calls[0].args[0], "-jar");
        EXPECT_EQ(calls[0].args[1], "server.jar");
        EXPECT_EQ(calls[0].args[2], "--port");
        EXPECT_EQ(calls[0].args[4], "--enable-initial-position");
        const std::string port = calls[0].args[3];
        ASSERT_FALSE(port.empty());
        EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << port;
        const long portNumber = std::stol(port);
        EXPECT_GT(portNumber, 0);
        EXPECT_LE(portNumber, 65535);
        EXPECT_EQ(getServerUrl(), "ws://localhost:" + port);

        // A second call neither starts nor changes anything.
        ensureServer();
        EXPECT_EQ(readCalls(log()).size(), 1u);
        EXPECT_EQ(getServerUrl(), "ws://localhost:" + port);
    });
}

// ---- which line counts as the readiness line ------------------------------

struct ReadinessCase {
    const char* mode;
    const char* what;
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const ReadinessCase& c, std::ostream* os) { *os << c.mode; }

class ReadinessTest : public ServerManagerTest, public testing::WithParamInterface<ReadinessCase> {};

// The fake prints its earlier lines, pauses, leaves "marker-sent" and only then
// prints the readiness line: a call that returned on an earlier line finds no
// "marker-sent" yet.
TEST_P(ReadinessTest, ReturnsOnlyAfterTheMarkerLine) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, GetParam().mode);
        ensureServer();
        EXPECT_TRUE(fs::exists(trace("marker-sent"))) << "returned before the readiness line";
        EXPECT_EQ(readCalls(log()).size(), 1u);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadinessTest,
    testing::Values(ReadinessCase{"third-line-stdout", "marker on the third line, standard output"},
                    ReadinessCase{"third-line-stderr", "marker on the third line, standard error"},
                    ReadinessCase{"near-misses", "lower case, upper case, cut short, split or spaced markers"}),
    [](const testing::TestParamInfo<ReadinessCase>& info) {
        std::string name = info.param.mode;
        for (char& c : name) {
            if (c == '-') c = '_';
        }
        return name;
    });

// The fake writes one line of about 100 MiB, the marker in its middle in two
// pieces with a pause between them, then leaves "marker-sent" and ends the
// line. The wait must find the marker, return only once the line has ended,
// and hold no more than a small part of the line at any time: keeping the
// line whole would take more than 100 MiB.
TEST_F(ServerManagerTest, MarkerInTheMiddleOfAHugeLineIsFoundInBoundedMemory) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, "long-line");
        const ResidentMemory before = residentMemory();
        ensureServer();
        const ResidentMemory after = residentMemory();
        EXPECT_TRUE(fs::exists(trace("marker-sent"))) << "returned before the line ended";
        constexpr std::int64_t kMiB = std::int64_t{1024} * 1024;
        EXPECT_LT(after.peak - before.now, 16 * kMiB)
            << "peak " << after.peak / kMiB << " MiB, " << before.now / kMiB << " MiB before the wait";
    });
}

// ---- the JAR path ---------------------------------------------------------

struct JarCase {
    const char* name;
    // Makes the path to put in TR_SERVER_JAR under `dir`.
    std::string (*make)(const TempDir& dir);
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const JarCase& c, std::ostream* os) { *os << c.name; }

class MissingJarTest : public ServerManagerTest, public testing::WithParamInterface<JarCase> {};

TEST_P(MissingJarTest, RaisesIOErrorAndChangesNothing) {
    const std::string path = GetParam().make(dir);
    inFreshProcess([this, &path] {
        ScopedEnv env;
        useFakeServer(env, "ready");
        env.set("TR_SERVER_JAR", path);
        try {
            ensureServer();
            ADD_FAILURE() << "no error raised";
        } catch (const IOError& e) {
            EXPECT_STREQ(e.kind(), "IOError");
            EXPECT_EQ(std::string(e.what()), jarNotFound(path));
        }
        EXPECT_TRUE(readCalls(log()).empty()) << "a server was started";
        // No port was chosen either.
        EXPECT_THROW((void)getServerUrl(), CatchableError);
    });
}

INSTANTIATE_TEST_SUITE_P(Paths, MissingJarTest,
                         testing::Values(JarCase{"Empty", [](const TempDir&) { return std::string(); }},
                                         JarCase{"Missing", [](const TempDir& d) { return d / "absent.jar"; }},
                                         JarCase{"Directory",
                                                 [](const TempDir& d) {
                                                     fs::create_directories(d / "server_dir.jar");
                                                     return d / "server_dir.jar";
                                                 }},
                                         JarCase{"DanglingSymlink",
                                                 [](const TempDir& d) {
                                                     fs::create_symlink(d / "absent.jar", d / "link.jar");
                                                     return d / "link.jar";
                                                 }}),
                         [](const testing::TestParamInfo<JarCase>& info) { return std::string(info.param.name); });

TEST_F(ServerManagerTest, SymlinkToAnExistingJarIsAcceptedAndPassedAsGiven) {
    fs::create_symlink(jar(), dir / "link.jar");
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, "ready");
        env.set("TR_SERVER_JAR", dir / "link.jar");
        ensureServer();
        const std::vector<Call> calls = readCalls(log());
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_GE(calls[0].args.size(), 2u);
        EXPECT_EQ(calls[0].args[1], dir / "link.jar");
    });
}

// ---- "java" can't be started ----------------------------------------------

TEST_F(ServerManagerTest, JavaMissingFromPathPassesTheStartErrorOnAndKeepsThePort) {
    TempDir emptyBin;
    inFreshProcess([this, &emptyBin] {
        ScopedEnv env;
        useFakeServer(env, "ready");
        env.set("PATH", emptyBin.path());
        try {
            ensureServer();
            ADD_FAILURE() << "no error raised";
        } catch (const OSError& e) {
            EXPECT_STREQ(e.kind(), "OSError");
            EXPECT_EQ(std::string(e.what()), kNoJava);
        }
        // The port of the attempt stays; no server is held, so the next call
        // starts one.
        const std::string url = getServerUrl();
        EXPECT_EQ(url.rfind("ws://localhost:", 0), 0u) << url;
        env.putFakesFirstOnPath();
        ensureServer();
        EXPECT_EQ(readCalls(log()).size(), 1u);
    });
}

// ---- the 15-second limit (the one slow test) ------------------------------

// The fake closes its output at once and stays alive: the wait must end at the
// deadline, not before, sleeping rather than spinning, and stop the server.
// A later call then starts a new server, and the exit procedure registered
// twice still sends that server one SIGTERM.
TEST_F(ServerManagerTest, ServerWithoutReadinessLineTimesOutAfterFifteenSeconds) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, "mute");
        const Usage usage = measureUsage([] {
            try {
                ensureServer();
                ADD_FAILURE() << "no error raised";
            } catch (const TimeoutError& e) {
                EXPECT_STREQ(e.kind(), "TimeoutError");
                EXPECT_EQ(std::string(e.what()), "TR server did not start within 15.0s");
            }
        });
        EXPECT_TRUE(waitedIdly(usage, 15s));

        // The silent server was sent SIGTERM.
        const std::vector<pid_t> pids = readPids(trace("server.pid"));
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_TRUE(waitForProcessEnd(pids[0], 10s));
        EXPECT_EQ(readFile(trace("server-term")), "TERM " + std::to_string(pids[0]) + "\n");

        // The URL still names the failed attempt's port.
        std::vector<Call> calls = readCalls(log());
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].args.size(), 5u);
        EXPECT_EQ(getServerUrl(), "ws://localhost:" + calls[0].args[3]);

        env.set("FAKE_SERVER_MODE", "ready");
        ensureServer();
        calls = readCalls(log());
        ASSERT_EQ(calls.size(), 2u);
        ASSERT_EQ(calls[1].args.size(), 5u);
        EXPECT_EQ(getServerUrl(), "ws://localhost:" + calls[1].args[3]);
    });
    const std::vector<pid_t> pids = readPids(trace("server.pid"));
    ASSERT_EQ(pids.size(), 2u);
    ASSERT_TRUE(waitForProcessEnd(pids[1], 10s));
    EXPECT_EQ(readFile(trace("server-term")),
              "TERM " + std::to_string(pids[0]) + "\nTERM " + std::to_string(pids[1]) + "\n");
}

// ---- after the readiness line ---------------------------------------------

TEST_F(ServerManagerTest, ExitProcedureSendsTheServerOneSigterm) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, "ready");
        ensureServer();
        ensureServer();
        // A forked copy that exits leaves the server alone: it is not its own.
        std::fflush(nullptr);
        const pid_t copy = ::fork();
        ASSERT_GE(copy, 0);
        if (copy == 0) {
            leakCheckOff = true;
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(fs::exists(trace("server-term")));
    });
    // The copy has returned through exit(): its exit procedure ran.
    const std::vector<pid_t> pids = readPids(trace("server.pid"));
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(waitForProcessEnd(pids[0], 10s));
    EXPECT_EQ(readFile(trace("server-term")), "TERM " + std::to_string(pids[0]) + "\n");
}

// The fake writes 1 MiB blocks after its readiness line and counts them; a
// server whose output nobody read would stop at the pipe's 64 KiB.
TEST_F(ServerManagerTest, ServerThatLogsHeavilyKeepsRunning) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakeServer(env, "flood");
        ensureServer();
        const auto blocksWritten = [this] {
            const std::string text = readFile(trace("progress"));
            return text.empty() ? 0L : std::strtol(text.c_str(), nullptr, 10);
        };
        EXPECT_TRUE(eventually([&] { return blocksWritten() >= 32; }, 30s))
            << "the server wrote only " << blocksWritten() << " MiB";
    });
}

}  // namespace
}  // namespace battle_test
