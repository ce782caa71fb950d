// compileBots against the fake "nim" of tests/data/fakes, which records where
// and with what arguments it ran.
#include <battle_test/bot_compiler.hpp>
#include <battle_test/errors.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>
#include <test_support/program_run.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace battle_test {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kNoNim =
    "No such file or directory\nAdditional info: Could not find command: 'nim'. OS error: No such file or directory";

class BotCompilerTest : public testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = std::filesystem::current_path().string();
        env.putFakesFirstOnPath();
        env.set("FAKE_NIM_LOG", log());
        for (const char* name : {"FAKE_NIM_MODE", "FAKE_NIM_FAIL_IN", "FAKE_NIM_BLOCKS", "FAKE_NIM_EXIT"}) {
            env.unset(name);
        }
        descriptorsBefore_ = openDescriptors();
    }

    void TearDown() override {
        EXPECT_EQ(openDescriptors(), descriptorsBefore_) << "a descriptor was left open";
        EXPECT_EQ(::chdir(savedCwd_.c_str()), 0);
    }

    // A bot directory under the temporary root holding `sources` in src/.
    [[nodiscard]] std::string makeBot(const std::string& relDir, const std::vector<std::string>& sources) const {
        std::string botDir = root / relDir;
        fs::create_directories(botDir + "/src");
        for (const std::string& source : sources) writeFile(botDir + "/src/" + source, "echo 1\n");
        return botDir;
    }

    [[nodiscard]] std::string log() const { return root / "nim.log"; }

    TempDir root;
    ScopedEnv env;

private:
    std::string savedCwd_;
    std::map<int, std::string> descriptorsBefore_;
};

TEST_F(BotCompilerTest, EmptyListStartsNothing) {
    EXPECT_TRUE(compileBots({}).empty());
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(BotCompilerTest, CompilesEachDirectoryInOrderInsideIt) {
    const std::string vireo = makeBot("Vireo_garage", {"Vireo.nim", "helpers.nim"});
    const std::string duck = makeBot("SittingDuck", {"SittingDuck.nim"});

    EXPECT_EQ(compileBots({vireo, duck}), (std::vector<std::string>{vireo + "/out/Vireo", duck + "/out/SittingDuck"}));

    const std::vector<Call> calls = readCalls(log());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cwd, vireo);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"c", "src/Vireo.nim"}));
    EXPECT_EQ(calls[1].cwd, duck);
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"c", "src/SittingDuck.nim"}));
}

struct NameCase {
    const char* dir;   // as given, under the temporary root
    const char* made;  // the directory on disk
    const char* bot;   // the expected bot name
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.dir; }

class BotNameTest : public BotCompilerTest, public testing::WithParamInterface<NameCase> {};

TEST_P(BotNameTest, NameComesFromTheDirectoryLessGarage) {
    const NameCase& c = GetParam();
    const std::string botDir = makeBot(c.made, {std::string(c.bot) + ".nim"});

    EXPECT_EQ(compileBots({root / c.dir}), std::vector<std::string>{botDir + "/out/" + c.bot});
    const std::vector<Call> calls = readCalls(log());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cwd, botDir);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"c", std::string("src/") + c.bot + ".nim"}));
}

INSTANTIATE_TEST_SUITE_P(Directories, BotNameTest,
                         testing::Values(NameCase{"My_garage", "My_garage", "My"},
                                         NameCase{"garage_bot", "garage_bot", "garage_bot"},
                                         NameCase{"SittingDuck", "SittingDuck", "SittingDuck"},
                                         NameCase{"x_garage_garage", "x_garage_garage", "x_garage"},
                                         NameCase{"Vireo_garage/", "Vireo_garage", "Vireo"},
                                         NameCase{"a/./b/../Vireo_garage//", "a/Vireo_garage", "Vireo"}));

TEST_F(BotCompilerTest, RelativeDirectoriesAreMadeAbsoluteAndNormalised) {
    const std::string vireo = makeBot("bots/Vireo_garage", {"Vireo.nim"});
    const std::string duck = makeBot("bots/SittingDuck", {"SittingDuck.nim"});
    fs::create_directories(root / "work");
    ASSERT_EQ(::chdir((root / "work").c_str()), 0);

    EXPECT_EQ(compileBots({"../bots/./Vireo_garage", "..//bots/SittingDuck/"}),
              (std::vector<std::string>{vireo + "/out/Vireo", duck + "/out/SittingDuck"}));
    const std::vector<Call> calls = readCalls(log());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cwd, vireo);
    EXPECT_EQ(calls[1].cwd, duck);

    // Messages name the absolute directory as well.
    fs::create_directories(root / "bots/Empty");
    try {
        (void)compileBots({"../bots/Empty/"});
        ADD_FAILURE() << "no error raised";
    } catch (const IOError& e) {
        EXPECT_EQ(std::string(e.what()), "No .nim source found in " + (root / "bots/Empty") + "/src/");
    }
}

TEST_F(BotCompilerTest, WithoutTheNamedSourceTheFirstNimFileInByteOrderIsUsed) {
    // "0dir.nim" (a directory) and ".0.nim" (hidden) sort before "a.nim" but
    // are no candidates.
    const std::string botDir = makeBot("Vireo_garage", {"b.nim", "a.nim", ".0.nim", "notes.txt"});
    fs::create_directories(botDir + "/src/0dir.nim");

    EXPECT_EQ(compileBots({botDir}), std::vector<std::string>{botDir + "/out/a"});
    const std::vector<Call> calls = readCalls(log());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"c", "src/a.nim"}));
}

struct MissingSourceCase {
    const char* name;
    void (*make)(const std::string& botDir);
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const MissingSourceCase& c, std::ostream* os) { *os << c.name; }

class MissingSourceTest : public BotCompilerTest, public testing::WithParamInterface<MissingSourceCase> {};

TEST_P(MissingSourceTest, RaisesIOErrorAndStartsNoCompiler) {
    const std::string botDir = root / "Vireo_garage";
    fs::create_directories(botDir);
    GetParam().make(botDir);
    try {
        (void)compileBots({botDir});
        ADD_FAILURE() << "no error raised";
    } catch (const IOError& e) {
        EXPECT_STREQ(e.kind(), "IOError");
        EXPECT_EQ(std::string(e.what()), "No .nim source found in " + botDir + "/src/");
    }
    EXPECT_FALSE(fs::exists(log()));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MissingSourceTest,
    testing::Values(MissingSourceCase{"NoSrc", [](const std::string&) {}},
                    MissingSourceCase{"EmptySrc", [](const std::string& d) { fs::create_directories(d + "/src"); }},
                    MissingSourceCase{"OnlyADirectoryNamedLikeASource",
                                      [](const std::string& d) { fs::create_directories(d + "/src/Vireo.nim"); }},
                    MissingSourceCase{"OnlyHiddenAndOtherFiles",
                                      [](const std::string& d) {
                                          writeFile(d + "/src/.Vireo.nim", "");
                                          writeFile(d + "/src/Vireo.nims", "");
                                          writeFile(d + "/src/Vireo.txt", "");
                                      }},
                    MissingSourceCase{"DanglingSymlink",
                                      [](const std::string& d) {
                                          fs::create_directories(d + "/src");
                                          fs::create_symlink(d + "/gone.nim", d + "/src/Vireo.nim");
                                      }}),
    [](const testing::TestParamInfo<MissingSourceCase>& info) { return std::string(info.param.name); });

TEST_F(BotCompilerTest, FailedCompileRaisesOSErrorWithTheWholeOutput) {
    const std::string botDir = makeBot("Vireo_garage", {"Vireo.nim"});
    env.set("FAKE_NIM_MODE", "fail");
    try {
        (void)compileBots({botDir});
        ADD_FAILURE() << "no error raised";
    } catch (const OSError& e) {
        EXPECT_STREQ(e.kind(), "OSError");
        EXPECT_EQ(std::string(e.what()), "Compilation failed for " + botDir +
                                             ":\nsrc/Vireo.nim(3, 5) Error: undeclared identifier: 'foo'\n"
                                             "compilation aborted (on standard error)\n");
    }
}

TEST_F(BotCompilerTest, FailureInTheSecondDirectoryEndsTheCallAfterTheFirstCompiled) {
    const std::string first = makeBot("First", {"First.nim"});
    const std::string second = makeBot("Second", {"Second.nim"});
    const std::string third = makeBot("Third", {"Third.nim"});
    env.set("FAKE_NIM_FAIL_IN", "Second");

    EXPECT_THROW((void)compileBots({first, second, third}), OSError);
    const std::vector<Call> calls = readCalls(log());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cwd, first);
    EXPECT_EQ(calls[1].cwd, second);
}

TEST_F(BotCompilerTest, NimMissingFromPathPassesTheStartErrorOn) {
    const std::string botDir = makeBot("Vireo_garage", {"Vireo.nim"});
    TempDir emptyBin;
    env.set("PATH", emptyBin.path());
    try {
        (void)compileBots({botDir});
        ADD_FAILURE() << "no error raised";
    } catch (const OSError& e) {
        EXPECT_EQ(std::string(e.what()), kNoNim);
    }
}

// 8 MiB of output is far more than a pipe holds: a compiler whose output is
// read only after it ended would block until the 30-second kill (and report
// 137); here it finishes and every byte reaches the message.
TEST_F(BotCompilerTest, CompilerPrintingMegabytesIsNotStalled) {
    const std::string botDir = makeBot("Vireo_garage", {"Vireo.nim"});
    env.set("FAKE_NIM_MODE", "flood");
    env.set("FAKE_NIM_BLOCKS", "8");
    env.set("FAKE_NIM_EXIT", "1");
    std::string block(1048575, 'x');
    block += '\n';
    std::string expected = "Compilation failed for " + botDir + ":\n";
    for (int i = 0; i < 8; ++i) expected += block;
    try {
        (void)compileBots({botDir});
        ADD_FAILURE() << "no error raised";
    } catch (const OSError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.size(), expected.size());
        EXPECT_TRUE(message == expected) << "the gathered output differs";
    }

    env.set("FAKE_NIM_EXIT", "0");
    EXPECT_EQ(compileBots({botDir}), std::vector<std::string>{botDir + "/out/Vireo"});
}

// A guard against a busy wait, not a speed target.
TEST_F(BotCompilerTest, WaitingForASilentCompilerUsesNoProcessor) {
    const std::string botDir = makeBot("Vireo_garage", {"Vireo.nim"});
    env.set("FAKE_NIM_MODE", "sleep");
    const Usage usage =
        measureUsage([&] { EXPECT_EQ(compileBots({botDir}), std::vector<std::string>{botDir + "/out/Vireo"}); });
    EXPECT_TRUE(waitedIdly(usage, 0.9s));
}

// Two compiles of one call run side by side: each fake waits until both
// have started, which compilers run one after the other never do.
TEST_F(BotCompilerTest, TwoCompilersRunSideBySide) {
    const std::string first = makeBot("First", {"First.nim"});
    const std::string second = makeBot("Second", {"Second.nim"});
    env.set("FAKE_NIM_MODE", "rendezvous");
    env.set("FAKE_NIM_MEET", root / "meet");
    env.set("FAKE_NIM_PEERS", "2");

    EXPECT_EQ(compileBots({first, second}), (std::vector<std::string>{first + "/out/First", second + "/out/Second"}));
    EXPECT_EQ(readCalls(log()).size(), 2u);
}

// When both compiles of a pair fail, the error is the first directory's.
TEST_F(BotCompilerTest, OfTwoFailedCompilesTheFirstInListOrderIsReported) {
    const std::string first = makeBot("First", {"First.nim"});
    const std::string second = makeBot("Second", {"Second.nim"});
    env.set("FAKE_NIM_MODE", "fail");
    try {
        (void)compileBots({first, second});
        ADD_FAILURE() << "no error raised";
    } catch (const OSError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Compilation failed for " + first + ":\n", 0), 0u) << e.what();
    }
}

// ---- skipping a compile whose result is already there ----------------------

// A bot compiled by a copy of the fake "nim" in build mode, which leaves an
// executable and a build record naming the files it read, as the real
// compiler does with nimBetterRun defined.
class CompileCacheTest : public BotCompilerTest {
public:
    using BotCompilerTest::env;
    using BotCompilerTest::root;

    void SetUp() override {
        BotCompilerTest::SetUp();
        fs::create_directories(root / "bin");
        fs::copy_file(fakesDir() + "/nim", root / "bin/nim");
        writeFile(root / "cc", "#!/bin/sh\n");
        fs::permissions(root / "cc", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env.set("PATH", (root / "bin") + ":" + path);
        env.set("FAKE_NIM_MODE", "build");
        env.set("FAKE_NIM_CC", root / "cc");
        env.set("FAKE_NIM_IMPORTS", root / "lib/helper.nim");
        env.unset("FAKE_NIM_DEPFILES");
        env.unset("FAKE_NIM_EDIT_DURING");
        writeFile(root / "lib/helper.nim", "proc help*() = discard\n");
        bot = makeBot("Vireo_garage", {"Vireo.nim"});
        writeFile(bot + "/nim.cfg", "define = \"nimBetterRun\"\n");
        // As after the bot's first compile: out/ is there.
        fs::create_directories(bot + "/out");
        settle();
    }

    // Returns once every file written so far is older than the clock that
    // a compile's start is read from: a file changed in the clock tick a
    // compile starts in counts as changed while it ran.
    static void settle() {
        timespec written{};
        ::clock_gettime(CLOCK_REALTIME, &written);
        for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;) {
            if (now.tv_sec > written.tv_sec || (now.tv_sec == written.tv_sec && now.tv_nsec > written.tv_nsec)) {
                return;
            }
            ::usleep(1000);
        }
    }

    // The number of compiles so far, after one more call of compileBots.
    std::size_t compilesAfterACall() {
        EXPECT_EQ(compileBots({bot}), std::vector<std::string>{bot + "/out/Vireo"});
        return readCalls(log()).size();
    }

    static void append(const std::string& path, const std::string& text) { writeFile(path, readFile(path) + text); }

    std::string bot;
};

TEST_F(CompileCacheTest, UnchangedBotIsNotCompiledAgain) {
    EXPECT_EQ(compilesAfterACall(), 1u);
    EXPECT_TRUE(fs::exists(bot + "/out/.Vireo.compile-record"));
    EXPECT_EQ(compilesAfterACall(), 1u);
    EXPECT_EQ(compilesAfterACall(), 1u);
}

struct MissCase {
    const char* name;
    void (*change)(CompileCacheTest& t);
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }

class CompileCacheMissTest : public CompileCacheTest, public testing::WithParamInterface<MissCase> {};

// After the change the bot is compiled again, and that compile is then
// recorded in turn.
TEST_P(CompileCacheMissTest, ChangeMeansCompileAgain) {
    ASSERT_EQ(compilesAfterACall(), 1u);
    ASSERT_TRUE(fs::exists(bot + "/out/.Vireo.compile-record"));
    GetParam().change(*this);
    settle();
    EXPECT_EQ(compilesAfterACall(), 2u);
    EXPECT_EQ(compilesAfterACall(), 2u);
}

void touch(const std::string& path) {
    // Back in time, so that only the change time is new.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(1));
}

// A copy at the same place: same content, another file.
void replaceWithCopy(const std::string& path) {
    fs::copy_file(path, path + ".new");
    fs::rename(path + ".new", path);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CompileCacheMissTest,
    testing::Values(
        MissCase{"MainSourceEdited",
                 [](CompileCacheTest& t) { CompileCacheTest::append(t.bot + "/src/Vireo.nim", "echo 2\n"); }},
        MissCase{"ImportedModuleEdited",
                 [](CompileCacheTest& t) {
                     CompileCacheTest::append(t.root / "lib/helper.nim", "proc more*() = discard\n");
                 }},
        MissCase{"ImportedModuleTouched", [](CompileCacheTest& t) { touch(t.root / "lib/helper.nim"); }},
        MissCase{"ConfigurationEdited",
                 [](CompileCacheTest& t) { CompileCacheTest::append(t.bot + "/nim.cfg", "hints = off\n"); }},
        MissCase{"ProjectConfigurationAppears", [](CompileCacheTest& t) { writeFile(t.bot + "/src/Vireo.nims", ""); }},
        MissCase{"ConfigurationAppearsInAFolderAbove",
                 [](CompileCacheTest& t) { writeFile(t.root / "config.nims", ""); }},
        MissCase{"ModuleAppearsBesideAnImport",
                 [](CompileCacheTest& t) { writeFile(t.root / "lib/strutils.nim", ""); }},
        MissCase{"ExecutableDeleted", [](CompileCacheTest& t) { fs::remove(t.bot + "/out/Vireo"); }},
        MissCase{"ExecutableChanged", [](CompileCacheTest& t) { CompileCacheTest::append(t.bot + "/out/Vireo", "x"); }},
        MissCase{"ExecutableReplacedByACopy", [](CompileCacheTest& t) { replaceWithCopy(t.bot + "/out/Vireo"); }},
        MissCase{"CompilerTouched", [](CompileCacheTest& t) { touch(t.root / "bin/nim"); }},
        MissCase{"CompilerReplacedByACopy", [](CompileCacheTest& t) { replaceWithCopy(t.root / "bin/nim"); }},
        MissCase{"OtherCompilerFirstOnPath",
                 [](CompileCacheTest& t) {
                     fs::create_directories(t.root / "bin2");
                     fs::copy_file(fakesDir() + "/nim", t.root / "bin2/nim");
                     t.env.set("PATH", (t.root / "bin2") + ":" + std::getenv("PATH"));
                 }},
        MissCase{"CCompilerTouched", [](CompileCacheTest& t) { touch(t.root / "cc"); }},
        MissCase{"EnvironmentVariableSet", [](CompileCacheTest& t) { t.env.set("CFLAGS", "-O3"); }},
        MissCase{"RecordCutShort",
                 [](CompileCacheTest& t) {
                     const std::string record = t.bot + "/out/.Vireo.compile-record";
                     const std::string text = readFile(record);
                     writeFile(record, text.substr(0, text.size() / 2));
                 }},
        MissCase{"RecordRemoved", [](CompileCacheTest& t) { fs::remove(t.bot + "/out/.Vireo.compile-record"); }}),
    [](const testing::TestParamInfo<MissCase>& info) { return std::string(info.param.name); });

// A source changed while the compile ran may have been read before or after
// the change: that compile is not recorded, and the next call compiles.
TEST_F(CompileCacheTest, SourceEditedDuringTheCompileIsNotRecorded) {
    env.set("FAKE_NIM_EDIT_DURING", bot + "/src/Vireo.nim");
    EXPECT_EQ(compilesAfterACall(), 1u);
    EXPECT_FALSE(fs::exists(bot + "/out/.Vireo.compile-record"));
    EXPECT_EQ(compilesAfterACall(), 2u);
}

// Without a list of the files read nothing can be recorded.
TEST_F(CompileCacheTest, CompilerThatListsNoFilesIsAlwaysRun) {
    env.set("FAKE_NIM_DEPFILES", "none");
    EXPECT_EQ(compilesAfterACall(), 1u);
    EXPECT_EQ(compilesAfterACall(), 2u);
    EXPECT_FALSE(fs::exists(bot + "/out/.Vireo.compile-record"));
}

// A compile that runs removes nim's own build record first, so that nim
// cannot skip the compile by its own, weaker check.
TEST_F(CompileCacheTest, CompileThatRunsStartsWithoutNimsBuildRecord) {
    ASSERT_EQ(compilesAfterACall(), 1u);
    fs::remove(bot + "/out/Vireo");
    env.set("FAKE_NIM_MODE", "ok");  // builds nothing, writes no record
    EXPECT_EQ(compileBots({bot}), std::vector<std::string>{bot + "/out/Vireo"});
    EXPECT_FALSE(fs::exists(bot + "/out/nimcache/Vireo.json"));
    EXPECT_FALSE(fs::exists(bot + "/out/.Vireo.compile-record"));
}

// Only bots that must be compiled take a compiler: a skipped one leaves its
// place in the pair to the next.
TEST_F(CompileCacheTest, SkippedBotsStartNoCompilerAndKeepTheirPlaceInTheResult) {
    const std::string duck = makeBot("SittingDuck", {"SittingDuck.nim"});
    fs::create_directories(duck + "/out");
    settle();
    ASSERT_EQ(compilesAfterACall(), 1u);
    EXPECT_EQ(compileBots({bot, duck}), (std::vector<std::string>{bot + "/out/Vireo", duck + "/out/SittingDuck"}));
    const std::vector<Call> calls = readCalls(log());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].cwd, duck);
}

// The real compiler: the record comes from its own build record, a second
// call runs nothing, and an edit of an imported module is compiled in.
TEST_F(BotCompilerTest, RealCompilerIsSkippedWhenNothingChangedAndRunAfterAnEdit) {
    env.unset("FAKE_NIM_LOG");
    const char* path = std::getenv("PATH");
    std::string realPath = path;
    realPath.erase(0, realPath.find(':') + 1);  // without the fakes
    env.set("PATH", realPath);
    const std::string botDir = root / "Tiny";
    writeFile(botDir + "/nim.cfg",
              "outdir = \"$projectdir/../out\"\nnimcache = \"$projectdir/../out/nimcache\"\nhints = off\n"
              "define = \"nimBetterRun\"\n");
    writeFile(botDir + "/src/words.nim", "const word* = \"first\"\n");
    writeFile(botDir + "/src/Tiny.nim", "import words\necho word\n");
    fs::create_directories(botDir + "/out");
    CompileCacheTest::settle();
    const std::string exe = botDir + "/out/Tiny";
    auto output = [&exe] {
        const ProgramRun r = runProgram(exe, {});
        return r.out;
    };

    ASSERT_EQ(compileBots({botDir}), std::vector<std::string>{exe});
    // The first compile created out/nimcache: the folder of the sources did
    // not change, so it was recorded.
    ASSERT_TRUE(fs::exists(botDir + "/out/.Tiny.compile-record"));
    EXPECT_EQ(output(), "first\n");
    const auto built = fs::last_write_time(botDir + "/out/nimcache/Tiny.json");

    ASSERT_EQ(compileBots({botDir}), std::vector<std::string>{exe});
    EXPECT_EQ(fs::last_write_time(botDir + "/out/nimcache/Tiny.json"), built) << "the compiler ran";

    CompileCacheTest::settle();
    writeFile(botDir + "/src/words.nim", "const word* = \"second\"\n");
    CompileCacheTest::settle();
    ASSERT_EQ(compileBots({botDir}), std::vector<std::string>{exe});
    EXPECT_EQ(output(), "second\n");
}

}  // namespace
}  // namespace battle_test
