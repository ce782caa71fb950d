// runBattleRunner against the fake "java" of tests/data/fakes playing the
// battle-runner tool.
#include <battle_test/errors.hpp>
#include <battle_test/runner_process.hpp>
#include <battle_test/settings.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>
#include "replay_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace battle_test {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// No test here starts a server at this address; it is passed to the fake tool and expected back in
// the recorded arguments.
const std::string kUrl = "ws://localhost:7654";

// Gives each test its own directory, in which the fake java leaves its call log, process ids and
// other traces, and an environment pointing to it. Tests change env before they call
// runBattleRunner, because the settings reach the fake through the environment.
class RunnerProcessTest : public testing::Test {
protected:
    void SetUp() override {
        env.putFakesFirstOnPath();
        env.set("FAKE_JAVA_LOG", dir / "java.log");
        env.set("FAKE_STATE_DIR", dir.path());
        env.set("TR_BATTLE_RUNNER", "/opt/tank-royale/runner.jar");
        env.set("TR_BATTLE_RUNNER_DIR", "/opt/tools/battle_runner");
        // A value left over from the shell that started the tests would change how the fake
        // behaves, or turn on recording, so these start out unset.
        for (const char* name : {"FAKE_RUNNER_MODE", "FAKE_RUNNER_OUTPUT", "FAKE_RUNNER_EXIT", "FAKE_RUNNER_SLEEP",
                                 "FAKE_RUNNER_RECORDING", "TR_RECORD_DIR"}) {
            env.unset(name);
        }
        // Taken last, so whatever the set-up itself holds open is part of the baseline.
        descriptorsBefore_ = openDescriptors();
    }

    // Runs after each test, also one that failed or expected an error, so the error paths are held
    // to the same rule: no descriptor left open and no tool left running. The maps must agree in
    // descriptor numbers and in the text held for each.
    void TearDown() override {
        EXPECT_EQ(openDescriptors(), descriptorsBefore_) << "a descriptor was left open";
        for (pid_t pid : readPids(dir / "runner.pid")) {
            EXPECT_TRUE(waitForProcessEnd(pid, 10s)) << "fake runner " << pid << " still runs";
        }
    }

    // The tool prints exactly `text` and exits with `exitCode`.
    void toolPrints(const std::string& text, int exitCode = 0) {
        // Leaves FAKE_RUNNER_MODE alone, so a test that needs another mode sets it separately. The
        // exit code is written even when it is 0, which replaces one from an earlier call.
        writeFile(dir / "output.txt", text);
        env.set("FAKE_RUNNER_OUTPUT", dir / "output.txt");
        env.set("FAKE_RUNNER_EXIT", std::to_string(exitCode));
    }

    [[nodiscard]] std::vector<Call> calls() const { return readCalls(dir / "java.log"); }

    TempDir dir;
    ScopedEnv env;

private:
    std::map<int, std::string> descriptorsBefore_;
};

TEST_F(RunnerProcessTest, StartsTheToolWithItsCommandLineInTheCurrentDirectory) {
    EXPECT_EQ(runBattleRunner(kUrl, {"d1", "d2"}, 1, 10000), "");
    const std::vector<Call> recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].cwd, fs::current_path().string());
    // The tool's directory comes before the jar in the class path, and the bot directories form
    // one argument joined by commas, giving nine arguments in total.
    EXPECT_EQ(recorded[0].args, (std::vector<std::string>{"-cp", "/opt/tools/battle_runner:/opt/tank-royale/runner.jar",
                                                          "TestBattleRunner", "--server-url", kUrl, "--rounds", "1",
                                                          "--bot-dirs", "d1,d2"}));
}

// One set of settings and inputs with the arguments expected from them. Unset and empty are
// different cases: nullptr makes the default path apply, while "" is used as it is.
struct ArgumentCase {
    const char* name;
    const char* runnerJar;  // nullptr: unset
    const char* runnerDir;  // nullptr: unset
    std::vector<std::string> botDirs;
    std::int64_t rounds;
    // A function instead of a string, so the expected path is worked out when the test runs and
    // not while the suite is being registered. The lambdas in the table capture nothing, which
    // lets them convert to this pointer.
    std::string (*classPath)();
    const char* botDirsArg;
    const char* roundsArg;
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class RunnerArgumentsTest : public RunnerProcessTest, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(RunnerArgumentsTest, ClassPathBotDirsAndRounds) {
    const ArgumentCase& c = GetParam();
    c.runnerJar != nullptr ? env.set("TR_BATTLE_RUNNER", c.runnerJar) : env.unset("TR_BATTLE_RUNNER");
    // Both variables were set in SetUp, so nullptr has to remove them actively; skipping it would
    // leave the fixture's paths in force.
    c.runnerDir != nullptr ? env.set("TR_BATTLE_RUNNER_DIR", c.runnerDir) : env.unset("TR_BATTLE_RUNNER_DIR");

    (void)runBattleRunner(kUrl, c.botDirs, c.rounds, 10000);
    const std::vector<Call> recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    // Stops the test before the fixed positions 1, 6 and 8 are read, which a shorter argument list
    // would not have.
    ASSERT_EQ(recorded[0].args.size(), 9u);
    EXPECT_EQ(recorded[0].args[1], c.classPath());
    EXPECT_EQ(recorded[0].args[6], c.roundsArg);
    EXPECT_EQ(recorded[0].args[8], c.botDirsArg);
}

// Values are handed over unchanged: {"./a b", "../c/", ""} becomes "./a b,../c/," with the
// trailing comma for the empty entry, no directories become an empty argument, and a round count
// of -2 is not rejected. An empty jar gives "/r:" and an empty directory ":/j.jar", so the colon
// is written regardless.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerArgumentsTest,
    testing::Values(ArgumentCase{"BothUnset",
                                 nullptr,
                                 nullptr,
                                 {"/abs/Vireo_garage", "rel/SittingDuck"},
                                 1,
                                 [] {
                                     return workspaceRoot() + "/tools/battle_runner:" + projectsRoot() +
                                            "/tank-royale/runner/examples/lib/robocode-tankroyale-runner.jar";
                                 },
                                 "/abs/Vireo_garage,rel/SittingDuck",
                                 "1"},
                    ArgumentCase{"EmptyRunnerJar", "", "/r", {"d1"}, 3, [] { return std::string("/r:"); }, "d1", "3"},
                    ArgumentCase{
                        "EmptyRunnerDir", "/j.jar", "", {}, 10, [] { return std::string(":/j.jar"); }, "", "10"},
                    ArgumentCase{"DirsUnchanged",
                                 "/j.jar",
                                 "/r",
                                 {"./a b", "../c/", ""},
                                 -2,
                                 [] { return std::string("/r:/j.jar"); },
                                 "./a b,../c/,",
                                 "-2"}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// What the tool prints and what runBattleRunner must return for it; the two differ just in line
// ends.
struct OutputCase {
    const char* name;
    std::string printed;
    std::string gathered;
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class RunnerOutputTest : public RunnerProcessTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(RunnerOutputTest, GathersEachLineWithALineFeed) {
    toolPrints(GetParam().printed);
    EXPECT_EQ(runBattleRunner(kUrl, {"d1"}, 1, 10000), GetParam().gathered);
}

// Output is rebuilt line by line: "a\nb" gains a final line feed, CR LF becomes LF, and blank
// lines survive. No output at all stays empty and does not become one blank line.
INSTANTIATE_TEST_SUITE_P(Texts, RunnerOutputTest,
                         testing::Values(OutputCase{"TwoLines", "a\nb\n", "a\nb\n"},
                                         OutputCase{"LastLineWithoutLineFeed", "a\nb", "a\nb\n"},
                                         OutputCase{"Nothing", "", ""}, OutputCase{"CrLf", "a\r\nb\r\n", "a\nb\n"},
                                         OutputCase{"BlankLines", "\n\nx\n\n", "\n\nx\n\n"},
                                         OutputCase{"JsonAmongLogLines", "log\n{\"event\":\"game_started\"}\n",
                                                    "log\n{\"event\":\"game_started\"}\n"}),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(RunnerProcessTest, LongOutputIsGatheredWhole) {
    std::string text;
    // About 749,000 bytes, far more than the 64 KiB a Linux pipe holds by default. Output
    // therefore has to be read while the tool runs; waiting for its exit first would leave a tool
    // writing to a pipe blocked until the limit.
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the battle runner's log\n";
    toolPrints(text);
    EXPECT_EQ(runBattleRunner(kUrl, {"d1"}, 1, 30000), text);
}

// exitCode is what the fake is told to return, while message holds the code that must be reported.
// They differ for the killed tool: 0 is set, but 137 is expected, which is 128 + 9, the usual code
// for an end by SIGKILL.
struct ExitCase {
    const char* name;
    const char* mode;
    int exitCode;
    std::string message;
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class RunnerExitTest : public RunnerProcessTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(RunnerExitTest, NonZeroExitRaisesIOErrorWithTheOutput) {
    toolPrints("only line\n", GetParam().exitCode);
    env.set("FAKE_RUNNER_MODE", GetParam().mode);
    try {
        (void)runBattleRunner(kUrl, {"d1"}, 1, 10000);
        // Records the failure without throwing, so a missing error is not mistaken for a caught
        // one.
        ADD_FAILURE() << "no error raised";
    } catch (const IOError& e) {
        EXPECT_STREQ(e.kind(), "IOError");
        // The whole message is compared, so the tool's output must follow the "Output:" line
        // unaltered, with its line feed.
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RunnerExitTest,
    testing::Values(ExitCase{"Two", "print", 2, "BattleRunner exited with code 2\nOutput:\nonly line\n"},
                    ExitCase{"KilledBySignal", "killed", 0, "BattleRunner exited with code 137\nOutput:\nonly line\n"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(RunnerProcessTest, ToolStillRunningAtTheLimitIsTerminatedAndTimesOut) {
    // The text is there to show what the message leaves out: the exact comparison below allows no
    // output in a time-out error.
    toolPrints("partial output\n");
    env.set("FAKE_RUNNER_MODE", "silent");
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)runBattleRunner(kUrl, {"d1"}, 1, 300);
        ADD_FAILURE() << "no error raised";
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.kind(), "TimeoutError");
        EXPECT_EQ(std::string(e.what()), "BattleRunner timed out after 300ms");
    }
    // Just a lower bound, as a busy machine may take longer; it shows that the call did not give
    // up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    const std::vector<pid_t> pids = readPids(dir / "runner.pid");
    ASSERT_EQ(pids.size(), 1u);
    // The wait has to come before the next check, because the note about the signal is written by
    // the tool itself and may not be there while it is still ending.
    ASSERT_TRUE(waitForProcessEnd(pids[0], 10s));
    // Exactly one line is expected, so the tool must have received TERM, had time to record it,
    // and not have been sent it twice.
    EXPECT_EQ(readFile(dir / "runner-term"), "TERM " + std::to_string(pids[0]) + "\n");
}

TEST_F(RunnerProcessTest, TimeOutMessageCarriesTheLimitAsGiven) {
    env.set("FAKE_RUNNER_MODE", "silent");
    // Zero and negative limits are valid input: they mean a time-out, not "no limit" and not an
    // argument error, and the number is reported as given.
    for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{-5}}) {
        try {
            (void)runBattleRunner(kUrl, {"d1"}, 1, limit);
            ADD_FAILURE() << "no error raised for " << limit;
        } catch (const TimeoutError& e) {
            EXPECT_EQ(std::string(e.what()), "BattleRunner timed out after " + std::to_string(limit) + "ms");
        }
    }
}

TEST_F(RunnerProcessTest, HugeLimitMeansNoPracticalLimit) {
    toolPrints("x\n");
    // This many milliseconds no longer fit in 64 bits when converted to nanoseconds. A deadline
    // that wrapped round would lie in the past and give a TimeoutError in place of the output.
    EXPECT_EQ(runBattleRunner(kUrl, {"d1"}, 1, std::numeric_limits<std::int64_t>::max()), "x\n");
}

TEST_F(RunnerProcessTest, JavaMissingFromPathPassesTheStartErrorOn) {
    TempDir emptyBin;
    // Replaces the whole PATH, so neither the fake java nor an installed one can be found. The
    // error must arrive as the OSError of the failed start, not turned into an IOError about an
    // exit code.
    env.set("PATH", emptyBin.path());
    try {
        (void)runBattleRunner(kUrl, {"d1"}, 1, 1000);
        ADD_FAILURE() << "no error raised";
    } catch (const OSError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "No such file or directory\nAdditional info: Could not find command: 'java'. OS error: No such "
                  "file or directory");
    }
}

// Guards against busy waiting, not speed targets: a tool that prints nothing
// until the limit, and one that closed its output but still runs for a second.
struct QuietCase {
    const char* name;
    const char* mode;
    std::int64_t limitMs;
    // Chooses between the two expected ends: the silent tool runs into its 1000 ms limit, while
    // the one with closed output ends well within 10000 ms and gives "".
    bool timesOut;
};

// Names the case in test listings (instead of the bytes of the struct).
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class QuietToolTest : public RunnerProcessTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(QuietToolTest, WaitingUsesNoProcessor) {
    env.set("FAKE_RUNNER_MODE", GetParam().mode);
    // The call is checked inside the measured function, so the same run yields both the result and
    // the usage.
    const Usage usage = measureUsage([&] {
        if (GetParam().timesOut) {
            EXPECT_THROW((void)runBattleRunner(kUrl, {"d1"}, 1, GetParam().limitMs), TimeoutError);
        } else {
            EXPECT_EQ(runBattleRunner(kUrl, {"d1"}, 1, GetParam().limitMs), "");
        }
    });
    // Both cases wait for about one second; 0.9 s lies just below that. A loop that polls without
    // sleeping, for instance on an output that is already closed, would use processor time for the
    // whole wait.
    EXPECT_TRUE(waitedIdly(usage, 0.9s));
}

INSTANTIATE_TEST_SUITE_P(Tools, QuietToolTest,
                         testing::Values(QuietCase{"SilentUntilTheLimit", "silent", 1000, true},
                                         QuietCase{"OutputClosedStillRunning", "mute", 10000, false}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// What a battle leaves in the recordings folder the user named.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator gives no particular order, so the names are sorted to make them
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

struct RecordingCase {
    const char* name;
    const char* mode;   // FAKE_RUNNER_MODE
    int exitCode;       // FAKE_RUNNER_EXIT
    bool records;       // the tool leaves a recording
    const char* error;  // the error's kind, nullptr for none
    const char* note;   // the message's last line holds this (a regex)
};

TEST_F(RunnerProcessTest, AFailedOrTimedOutBattleKeepsItsRecordingAndPageAndNamesThem) {
    using namespace replay_fixture;
    // This game has no end message, like one that was broken off, but it can still be read and
    // turned into a page.
    writeFile(dir / "game.battle.gz",
              gz({gameStarted({{1, "Alpha"}}), tick(1, 1, {{1, 100, 100, 0, 0, 0, 0, 100, ""}})}));
    // Group 1 is the kept path without its extension. The notes in the table refer back to it with
    // \1, so the page named in the message must have the same base name as the recording.
    const std::string kept = "Battle recording: (" + dir.path() + "/records/battle-[A-Za-z0-9]{6})\\.battle\\.gz";
    const std::vector<RecordingCase> cases = {
        {"complete battle", "print", 0, true, nullptr, nullptr},
        {"failed battle", "print", 1, true, "IOError", " \\(replay: \\1\\.html\\)$"},
        {"timed-out battle", "silent", 0, true, "TimeoutError", " \\(replay: \\1\\.html\\)$"},
        {"failed battle without a recording", "print", 1, false, "IOError", ""},
    };
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string records = dir / "records";
        fs::remove_all(records);
        // Each case starts with an empty folder, so the entries checked later come from this
        // battle alone.
        fs::create_directory(records);
        env.set("TR_RECORD_DIR", records);
        env.set("FAKE_RUNNER_MODE", c.mode);
        env.set("FAKE_RUNNER_EXIT", std::to_string(c.exitCode));
        c.records ? env.set("FAKE_RUNNER_RECORDING", dir / "game.battle.gz") : env.unset("FAKE_RUNNER_RECORDING");
        std::string message;
        std::string kind;
        // If nothing is thrown, kind stays empty, which is how the complete battle is recognised
        // below. The silent tool gets 1500 ms, the others 10000 ms, so just that case can reach
        // its limit in practice.
        try {
            (void)runBattleRunner(kUrl, {"d1", "d2"}, 1, std::string(c.mode) == "silent" ? 1500 : 10000);
        } catch (const CatchableError& e) {
            message = e.what();
            kind = e.kind();
        }
        // The tool recorded into a directory of its own inside the one named.
        const std::string toolDir = readFile(dir / "record-dir");
        EXPECT_TRUE(std::regex_match(toolDir, std::regex(records + "/battle-[A-Za-z0-9]{6}\\n"))) << toolDir;
        // Removed after reading, so that the next case cannot pass on the path noted by this one.
        fs::remove(dir / "record-dir");
        if (c.error == nullptr) {
            EXPECT_EQ(kind, "");
            // The tool did record here, so an empty folder means that the recording and the
            // directory made for it were both deleted.
            EXPECT_EQ(entries(records), std::vector<std::string>()) << "a complete battle leaves nothing";
            continue;
        }
        EXPECT_EQ(kind, c.error) << message;
        // Takes the message's last line in two steps: "a\nb\n" loses its final line feeds and
        // becomes "a\nb", then the part after the last one is "b". For a message of one line
        // find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole text.
        std::string last = message.substr(0, message.find_last_not_of('\n') + 1);
        last = last.substr(last.find_last_of('\n') + 1);
        if (!c.records) {
            EXPECT_EQ(last, "Battle recording: none (the battle runner recorded no game)");
            // With no game recorded, the tool's empty directory must not stay behind either.
            EXPECT_EQ(entries(records), std::vector<std::string>());
            continue;
        }
        std::smatch m;
        // Must stop the case on a mismatch, since m[1] is used from here on. m points into last,
        // so last may not change while m is in use.
        ASSERT_TRUE(std::regex_match(last, m, std::regex(kept + c.note))) << last;
        const std::string base = fs::path(m[1].str()).filename().string();
        // An exact list in sorted order: the two files lie directly in the named folder, and the
        // directory the tool wrote into is gone.
        EXPECT_EQ(entries(records), (std::vector<std::string>{base + ".battle.gz", base + ".html"}));
        // The recording is kept byte for byte, not written anew from what could be read of it.
        EXPECT_EQ(readFile(m[1].str() + ".battle.gz"), readFile(dir / "game.battle.gz"));
        EXPECT_NE(readFile(m[1].str() + ".html").find(R"(<script id="replay-data")"), std::string::npos);
    }
}

TEST_F(RunnerProcessTest, WithoutTrRecordDirTheToolGetsNoneAndNothingIsKept) {
    // Not even one inherited from further up: the variable is removed for the tool.
    env.set("TR_RECORD_DIR", "");
    // Exit code 1 takes the failing path, the one that would otherwise keep a recording.
    toolPrints("", 1);
    EXPECT_THROW((void)runBattleRunner(kUrl, {"d1"}, 1, 10000), IOError);
    EXPECT_EQ(readFile(dir / "record-dir"), "unset\n");
}

TEST_F(RunnerProcessTest, TrRecordDirThatIsNoDirectoryIsAClearErrorBeforeTheToolStarts) {
    writeFile(dir / "plain-file", "x");
    // A plain file and a path that does not exist must be refused alike, with the value repeated
    // in the message.
    for (const std::string& value : {dir / "plain-file", dir / "missing"}) {
        env.set("TR_RECORD_DIR", value);
        try {
            (void)runBattleRunner(kUrl, {"d1"}, 1, 10000);
            ADD_FAILURE() << "no error for " << value;
        } catch (const IOError& e) {
            EXPECT_EQ(std::string(e.what()), "TR_RECORD_DIR names no directory: " + value);
        }
    }
    // The fake logs its calls, so an empty log shows that the folder was checked before java was
    // started and no battle was run in vain.
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace battle_test
