// A battle against a bot that crashes mid-round, on the offline platform:
// the test program must report the battle test FAILED with the runner's
// error, exit with 1, and leave no bot, runner or server running; asked for
// recordings, it names the failed battle's recording and replay page, which
// a browser opens.
#include <test_support/browser.hpp>
#include <test_support/environment.hpp>
#include <test_support/processes.hpp>
#include <test_support/program_run.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using test_support::ScopedEnv;

// Processes whose executable is one of `paths`.
std::vector<pid_t> runningFrom(const std::vector<std::string>& paths) {
    return test_support::processesWhere([&](const std::filesystem::path& proc) {
        std::error_code ec;
        const std::string exe = std::filesystem::read_symlink(proc / "exe", ec).string();
        return !ec && std::find(paths.begin(), paths.end(), exe) != paths.end();
    });
}

TEST(CrashingBot, TestProgramReportsTheBattleFailedAndLeavesNothingRunning) {
    ScopedEnv env;
    // The build's own platform: its default paths, no overrides, no fakes.
    for (const char* name : {"TR_SERVER_JAR", "TR_BATTLE_RUNNER", "TR_BATTLE_RUNNER_DIR", "UT_COLOR", "UT_OUTPUT_LEVEL",
                             "UT_ABORT_ON_FAILURE", "CRASHER_MODE", "TR_RECORD_DIR"}) {
        env.unset(name);
    }

    test_support::ProgramOptions options;
    options.stderrToStdout = true;
    options.limit = std::chrono::seconds(180);
    const test_support::ProgramRun program = test_support::runProgram(TEST_BASIC_BATTLE_VS_CRASHER, options);
    const std::string& out = program.out;
    const int code = program.exitCode();

    const std::string head =
        "\n[Suite] parseServerOutput\n  [OK] parses a 1-round battle fixture\n"
        "\n[Suite] Vireo integration battles\n"
        "    Unhandled exception: BattleRunner exited with code 1\nOutput:\n";
    const std::string tail = " [IOError]\n  [FAILED] completes 1 round vs SittingDuck without crashing\n";
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_NE(out.find("\nBattle failed: bot Crasher "), std::string::npos) << out;
    EXPECT_EQ(code, 1);

    const std::string root = WORKSPACE_ROOT;
    const std::vector<std::string> bots = {root + "/Vireo_garage/out/Vireo", root + "/" CRASHER_BOT_DIR "/out/Crasher"};
    EXPECT_TRUE(test_support::eventually([&] { return runningFrom(bots).empty(); }, std::chrono::seconds(10)))
        << "a bot outlived the battle";
}

TEST(CrashingBot, WithTrRecordDirTheFailureNamesARecordingWhoseReplayOpensInChromium) {
    const std::string chromium = test_support::findChromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (scripts/install-deps.sh installs it)";
    ScopedEnv env;
    for (const char* name : {"TR_SERVER_JAR", "TR_BATTLE_RUNNER", "TR_BATTLE_RUNNER_DIR", "UT_COLOR", "UT_OUTPUT_LEVEL",
                             "UT_ABORT_ON_FAILURE", "CRASHER_MODE"}) {
        env.unset(name);
    }
    test_support::TempDir dir;
    env.set("TR_RECORD_DIR", dir.path());

    test_support::ProgramOptions options;
    options.stderrToStdout = true;
    options.limit = std::chrono::seconds(180);
    const test_support::ProgramRun program = test_support::runProgram(TEST_BASIC_BATTLE_VS_CRASHER, options);
    EXPECT_EQ(program.exitCode(), 1) << program.out;
    // The failure's message ends with the kept files.
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(program.out, kept,
                                  std::regex("\nBattle recording: (" + dir.path() +
                                             "/battle-[A-Za-z0-9]{6})\\.battle\\.gz \\(replay: \\1\\.html\\)\n"
                                             " \\[IOError\\]\n")))
        << program.out;
    const std::string page = kept[1].str() + ".html";
    ASSERT_TRUE(std::filesystem::is_regular_file(page));

    const test_support::BrowserRun run = test_support::runChromium(chromium, "file://" + page + "#round=1&turn=1", 1300,
                                                                   900, dir / "browser", dir / "shot.png", true, 5000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find(":CONSOLE"), std::string::npos) << run.err;
    // The battle as far as it went: turn 1 shown, the missing end (the runner stops the game) said so.
    EXPECT_NE(run.dom.find(R"(data-ready="1")"), std::string::npos) << run.dom;
    EXPECT_NE(run.dom.find(R"(<span id="where">Round 1, turn 1</span>)"), std::string::npos) << run.dom;
    EXPECT_TRUE(std::regex_search(run.dom, std::regex("<ul id=\"problems\"><li>(the game was aborted: the recording "
                                                      "ends there|the recording ends before the game's end)")))
        << run.dom;
    EXPECT_EQ(run.dom.find(R"(id="error" hidden)"), run.dom.find(R"(id="error")")) << "no error shown";
}

}  // namespace
