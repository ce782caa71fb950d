// battle_replay as a user runs it: a page for a recording, warnings for what
// it could not show, a clear error and exit status for what it cannot read.
#include <test_support/environment.hpp>
#include <test_support/program_run.hpp>
#include "replay_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace battle_test::replay_fixture;

// Runs the built battle_replay program on files in a temporary directory and judges it from
// outside, by its exit status, its two output streams and the page left on disk. Both tests start
// it through replay, which sets a 30-second limit. They also share kGame, a minimal recording text
// that is compressed, left plain or cut short to produce the situation wanted.
test_support::ProgramRun replay(const std::vector<std::string>& args) {
    test_support::ProgramOptions options;
    options.args = args;
    options.limit = std::chrono::seconds(30);
    return test_support::runProgram(BATTLE_REPLAY, options);
}

const std::string kGame =
    lines({gameStarted({{1, "Alpha"}}), tick(1, 1, {{1, 10, 10, 0, 0, 0, 0, 50, ""}}), gameEnded()});

TEST(BattleReplayProgram, WritesThePageBesideTheRecordingOrWhereToldAndNamesIt) {
    test_support::TempDir dir;
    test_support::writeFile(dir / "game-1.battle.gz", battle_test::gzipBytes(kGame));
    const auto beside = replay({dir / "game-1.battle.gz"});
    EXPECT_EQ(beside.exitCode(), 0) << beside.err;
    // The slash binds before the comparison, so the line end is part of the joined text; standard
    // output holds the page's path and nothing more.
    EXPECT_EQ(beside.out, dir / "game-1.html\n");
    EXPECT_EQ(beside.err, "");
    EXPECT_NE(test_support::readFile(dir / "game-1.html").find("<script id=\"replay-data\""), std::string::npos);

    const auto told = replay({dir / "game-1.battle.gz", "-o", dir / "elsewhere.html"});
    EXPECT_EQ(told.exitCode(), 0) << told.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "elsewhere.html"));
}

TEST(BattleReplayProgram, BadInputAndArgumentsGiveAClearErrorAndStatus) {
    test_support::TempDir dir;
    test_support::writeFile(dir / "plain.battle.gz", kGame);
    // Cut before compressing, so the gzip data is intact and the recording's last line loses 10
    // characters, its line end included. That costs a warning, not the page.
    test_support::writeFile(dir / "cut.battle.gz", battle_test::gzipBytes(kGame.substr(0, kGame.size() - 10)));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // standard error holds this
        bool page;        // a page was written
    };
    const std::vector<Case> cases = {
        {{dir / "plain.battle.gz"}, 1, "Error: " + dir / "plain.battle.gz" + ": the recording is not gzip data", false},
        {{dir / "missing.battle.gz"}, 1, "Error: " + dir / "missing.battle.gz" + ": cannot open", false},
        {{dir / "cut.battle.gz"}, 0, "Warning: line 3 is cut short (no line end); skipped\n", true},
        {{}, 2, "Error: no recording named\nusage: battle_replay", false},
        {{"-o"}, 2, "Error: -o needs a file name", false},
        {{"a", "b"}, 2, "Error: unexpected argument \"b\"", false},
    };
    for (const Case& c : cases) {
        const auto run = replay(c.args);
        EXPECT_EQ(run.exitCode(), c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // The case without arguments has no args[0] to derive a page name from.
        if (!c.args.empty()) {
            // Mirrors the program's default naming. For "-o" and "a" the ending is not found,
            // substr keeps the whole string, and the names checked are "-o.html" and "a.html".
            const std::string page = c.args[0].substr(0, c.args[0].find(".battle.gz")) + ".html";
            EXPECT_EQ(std::filesystem::exists(page), c.page) << page;
        }
    }
}

}  // namespace
