// compileBots against the fake "nim" of tests/data/fakes, which records where
// and with what arguments it ran.
#include <battle_test/bot_compiler.hpp>
#include <battle_test/errors.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace battle_test
