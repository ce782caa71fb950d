// runBattle against the fake "java" (server and battle runner) and "nim" of
// tests/data/fakes. Both fakes write into one log, so the order of the
// starts is visible. runBattle starts the process's one server, so every
// test runs in a forked copy of the test program (inFreshProcess).
#include <battle_test/errors.hpp>
#include <battle_test/server_manager.hpp>
#include <battle_test/test_framework.hpp>
#include <test_support/battle_fixture.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace battle_test {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

// The battle runner's output: a log line, then the battle fixture.
const std::string kBattleOutput = "Connecting to the server\n" + std::string(kBattleFixture);

bool isServerStart(const Call& c) { return !c.args.empty() && c.args[0] == "-jar"; }
bool isRunnerStart(const Call& c) { return !c.args.empty() && c.args[0] == "-cp"; }
bool isCompile(const Call& c) { return !c.args.empty() && c.args[0] == "c"; }

class RunBattleTest : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "server.jar", "not really a jar");
        writeFile(dir / "output.txt", kBattleOutput);
        writeFile(dir / "bots/Vireo_garage/src/Vireo.nim", "echo 1\n");
        writeFile(dir / "bots/SittingDuck/src/SittingDuck.nim", "echo 1\n");
    }

    void TearDown() override {
        for (const char* pidFile : {"server.pid", "runner.pid"}) {
            for (pid_t pid : readPids(dir / pidFile)) {
                EXPECT_TRUE(waitForProcessEnd(pid, 10s)) << "fake " << pid << " still runs";
            }
        }
    }

    // Only in the forked copy: fakes first on PATH, one log for all starts,
    // and the test's directory as the current one.
    void useFakes(ScopedEnv& env) const {
        env.putFakesFirstOnPath();
        env.set("TR_SERVER_JAR", dir / "server.jar");
        env.set("FAKE_JAVA_LOG", log());
        env.set("FAKE_NIM_LOG", log());
        env.set("FAKE_STATE_DIR", dir.path());
        env.set("FAKE_SERVER_MODE", "ready");
        env.set("FAKE_RUNNER_MODE", "print");
        env.set("FAKE_RUNNER_OUTPUT", dir / "output.txt");
        env.unset("FAKE_NIM_MODE");
        env.unset("FAKE_NIM_FAIL_IN");
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    }

    [[nodiscard]] std::string log() const { return dir / "starts.log"; }

    const std::vector<std::string> botDirs{"bots/Vireo_garage", "./bots/SittingDuck"};
    TempDir dir;
};

TEST_F(RunBattleTest, RunsServerCompilerAndRunnerInOrderAndParsesTheOutput) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);

        const BattleResult result = runBattle(botDirs, 1, 10000);
        EXPECT_EQ(result.bots, (std::vector<std::string>{"Vireo", "SittingDuck"}));
        ASSERT_EQ(result.rounds.size(), 1u);
        ASSERT_EQ(result.rounds[0].results.size(), 2u);
        EXPECT_EQ(result.rounds[0].results[0].score, 100);
        EXPECT_TRUE(result.rounds[0].results[0].survived);
        ASSERT_EQ(result.results.size(), 2u);
        EXPECT_EQ(result.results[1].name, "SittingDuck");
        EXPECT_EQ(result.winners, std::vector<std::string>{"Vireo"});

        const std::vector<Call> calls = readCalls(log());
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_TRUE(isServerStart(calls[0]));
        // The compiler resolves the relative directories...
        EXPECT_TRUE(isCompile(calls[1]));
        EXPECT_EQ(calls[1].cwd, dir / "bots/Vireo_garage");
        EXPECT_TRUE(isCompile(calls[2]));
        EXPECT_EQ(calls[2].cwd, dir / "bots/SittingDuck");
        // ...while the runner gets them as written, with the server's URL.
        ASSERT_TRUE(isRunnerStart(calls[3]));
        ASSERT_EQ(calls[3].args.size(), 9u);
        EXPECT_EQ(calls[3].args[4], getServerUrl());
        EXPECT_EQ(calls[3].args[4], "ws://localhost:" + calls[0].args[3]);
        EXPECT_EQ(calls[3].args[6], "1");
        EXPECT_EQ(calls[3].args[8], "bots/Vireo_garage,./bots/SittingDuck");
    });
}

TEST_F(RunBattleTest, SecondBattleReusesTheServerAndItsUrl) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);

        (void)runBattle(botDirs, 1, 10000);
        (void)runBattle(botDirs, 2, 10000);
        std::vector<Call> servers;
        std::vector<Call> runners;
        for (const Call& c : readCalls(log())) {
            if (isServerStart(c)) servers.push_back(c);
            if (isRunnerStart(c)) runners.push_back(c);
        }
        ASSERT_EQ(servers.size(), 1u);
        ASSERT_EQ(runners.size(), 2u);
        ASSERT_EQ(runners[0].args.size(), 9u);
        ASSERT_EQ(runners[1].args.size(), 9u);
        EXPECT_EQ(runners[0].args[4], runners[1].args[4]);
        EXPECT_EQ(runners[1].args[6], "2");
    });
}

TEST_F(RunBattleTest, FailedCompileNeverStartsTheRunner) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        env.set("FAKE_NIM_FAIL_IN", "SittingDuck");
        try {
            (void)runBattle(botDirs, 1, 10000);
            ADD_FAILURE() << "no error raised";
        } catch (const OSError& e) {
            EXPECT_EQ(std::string(e.what()), "Compilation failed for " + (dir / "bots/SittingDuck") +
                                                 ":\nsrc/SittingDuck.nim(3, 5) Error: undeclared identifier: "
                                                 "'foo'\ncompilation aborted (on standard error)\n");
        }
        const std::vector<Call> calls = readCalls(log());
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_TRUE(isServerStart(calls[0]));
        EXPECT_TRUE(isCompile(calls[1]));
        EXPECT_TRUE(isCompile(calls[2]));
    });
}

TEST_F(RunBattleTest, MissingServerJarStopsBeforeCompiling) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        env.set("TR_SERVER_JAR", dir / "absent.jar");
        EXPECT_THROW((void)runBattle(botDirs, 1, 10000), IOError);
        EXPECT_TRUE(readCalls(log()).empty());
    });
}

TEST_F(RunBattleTest, RunnerTimeOutReachesTheCaller) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        env.set("FAKE_RUNNER_MODE", "silent");
        try {
            (void)runBattle(botDirs, 1, 300);
            ADD_FAILURE() << "no error raised";
        } catch (const TimeoutError& e) {
            EXPECT_STREQ(e.kind(), "TimeoutError");
            EXPECT_EQ(std::string(e.what()), "BattleRunner timed out after 300ms");
        }
    });
}

TEST_F(RunBattleTest, MalformedRunnerOutputFailsWithTheParsersError) {
    writeFile(dir / "output.txt", "{\"event\":\"round_ended\",\"results\":[]}\n");
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        try {
            (void)runBattle(botDirs, 1, 10000);
            ADD_FAILURE() << "no error raised";
        } catch (const KeyError& e) {
            EXPECT_EQ(std::string(e.what()), "key not found: round");
        }
    });
}

// The fake server gets ready only once a compile has started: runBattle
// compiles while the server comes up (one after the other, the server would
// never get ready).
TEST_F(RunBattleTest, BotsAreCompiledWhileTheServerComesUp) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        env.set("FAKE_SERVER_MODE", "after-compile");
        const BattleResult result = runBattle(botDirs, 1, 10000);
        EXPECT_EQ(result.winners, std::vector<std::string>{"Vireo"});
    });
}

// While the bots compile, the server that never gets ready is still the
// error reported, not the compile that failed meanwhile; the runner never
// starts.
TEST_F(RunBattleTest, ServerThatNeverGetsReadyIsReportedBeforeAFailedCompile) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        env.set("FAKE_SERVER_MODE", "mute");
        env.set("FAKE_NIM_FAIL_IN", "Vireo_garage");
        try {
            (void)runBattle(botDirs, 1, 10000);
            ADD_FAILURE() << "no error raised";
        } catch (const TimeoutError& e) {
            EXPECT_EQ(std::string(e.what()), "TR server did not start within 15.0s");
        }
        const std::vector<Call> calls = readCalls(log());
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_TRUE(isServerStart(calls[0]));
        EXPECT_TRUE(isCompile(calls[1]));
        EXPECT_TRUE(isCompile(calls[2]));
    });
}

// Of two failed compiles, the first bot's error is the one reported.
TEST_F(RunBattleTest, FirstBotsCompileErrorIsReportedWhenBothFail) {
    inFreshProcess([this] {
        ScopedEnv env;
        useFakes(env);
        env.set("FAKE_NIM_MODE", "fail");
        try {
            (void)runBattle(botDirs, 1, 10000);
            ADD_FAILURE() << "no error raised";
        } catch (const OSError& e) {
            EXPECT_EQ(std::string(e.what()), "Compilation failed for " + (dir / "bots/Vireo_garage") +
                                                 ":\nsrc/Vireo.nim(3, 5) Error: undeclared identifier: "
                                                 "'foo'\ncompilation aborted (on standard error)\n");
        }
    });
}

}  // namespace
}  // namespace battle_test
