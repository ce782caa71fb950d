// A battle against a bot that crashes mid-round, on the offline platform:
// the test program must report the battle test FAILED with the runner's
// error, exit with 1, and leave no bot, runner or server running.
#include <test_support/environment.hpp>
#include <test_support/processes.hpp>
#include <test_support/program_run.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
                             "UT_ABORT_ON_FAILURE", "CRASHER_MODE"}) {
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

}  // namespace
