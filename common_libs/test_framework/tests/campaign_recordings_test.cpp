// Which recordings a campaign keeps, how a worker's recording becomes
// battle-<k>.battle.gz with its page, and how the reports link them.
#include <battle_test/campaign_recordings.hpp>
#include <battle_test/campaign_report.hpp>
#include <test_support/environment.hpp>
#include "replay_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace battle_test::campaign {
namespace {

namespace fs = std::filesystem;

// Follows a worker's recording from the decision to keep it to its link in the reports.
// keepsRecording judges a BattleRecord, RecordingKeeper files or deletes what a worker left,
// keptReplays reads the folder back, and replayLinks joins those files with the ledger for the
// HTML report. The keeper has to be gone before the folder is listed, since its end removes the
// workers' directories. The order of the sides matters: "new" comes first, so its defeats are the
// ones that count as lost.
const CampaignIdentity kIdentity{{{"new", "Vireo 1.1"}, {"old", "Vireo 1.0"}}, "all", 2, 10, 5, {}};

// A battle of two rounds with these round scores of "new" and "old".
BattleRecord battle(int index, std::int64_t new1, std::int64_t old1, std::int64_t new2, std::int64_t old2) {
    BattleRecord b;
    b.battle = index;
    // A side gets rank 2 only when strictly beaten, so equal scores give rank 1 to both, as the
    // draw case needs.
    b.rounds = {{1, {{"new", new1, new1 >= old1 ? 1 : 2, true}, {"old", old1, old1 > new1 ? 1 : 2, false}}},
                {2, {{"new", new2, new2 >= old2 ? 1 : 2, true}, {"old", old2, old2 > new2 ? 1 : 2, false}}}};
    return b;
}

// Has no rounds, so nothing but the failure can decide whether it is kept. An empty label means no
// bot is to blame. The seed is left alone and shows up as "seed 0" in the JUnit text.
BattleRecord failedBattle(int index, const std::string& label) {
    BattleRecord b;
    b.battle = index;
    b.failure = FailureRecord{label, "bot crashed"};
    return b;
}

TEST(CampaignRecordings, KeptAreFailedBattlesAndThoseTheFirstSideLostOrAllOrNone) {
    struct Case {
        const char* name;
        BattleRecord battle;
        bool failedAndLost, all, none;
    };
    // Totals decide, not rounds: new against old is 300 to 130, then 110 to 220, then 100 to 100.
    // Only the second is a defeat; the shared first place of the draw does not count as one. A
    // failed battle is kept whichever side failed.
    const std::vector<Case> cases = {
        {"won on total though it lost a round", battle(0, 100, 120, 200, 10), false, true, false},
        {"lost on total though it won a round", battle(1, 100, 20, 10, 200), true, true, false},
        {"a draw: first place shared", battle(2, 50, 50, 50, 50), false, true, false},
        {"failed on the first side", failedBattle(3, "new"), true, true, false},
        {"failed on the other side", failedBattle(4, "old"), true, true, false},
        {"failed with no bot to blame", failedBattle(5, ""), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keepsRecording(Recordings::FailedAndLost, kIdentity, c.battle), c.failedAndLost);
        EXPECT_EQ(keepsRecording(Recordings::All, kIdentity, c.battle), c.all);
        EXPECT_EQ(keepsRecording(Recordings::None, kIdentity, c.battle), c.none);
    }
}

TEST(CampaignRecordings, NamesReadBackAndOthersAreRefused) {
    for (const Recordings r : {Recordings::None, Recordings::FailedAndLost, Recordings::All}) {
        EXPECT_EQ(parseRecordings(recordingsName(r)), r);
    }
    // Matching is exact: upper case and a trailing blank are refused rather than folded or
    // trimmed.
    for (const char* text : {"", "lost", "ALL", "failed-lost "}) EXPECT_FALSE(parseRecordings(text)) << text;
}

// Directory order is unspecified, hence the sort. It sorts as text, so "battle-12" comes before
// "battle-7". A folder that does not exist makes the iterator throw, so an empty result also
// proves the folder is there.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CampaignRecordings, AWorkersRecordingBecomesTheBattlesOrIsDeletedAndReportsLinkIt) {
    using namespace replay_fixture;
    test_support::TempDir dir;
    const std::string results = dir / "out/campaign.jsonl";
    fs::create_directories(dir / "out");
    // One start event and one tick are enough for a page, as battle 7 shows.
    const std::string game = gz({gameStarted({{1, "new"}, {2, "old"}}), tick(1, 1, {{1, 10, 10, 0, 0, 0, 0, 9, ""}})});
    {
        RecordingKeeper keeper(results, Recordings::FailedAndLost);
        const std::string w0 = keeper.workerDir(0);
        const std::string w1 = keeper.workerDir(1);
        EXPECT_NE(w0, w1);
        EXPECT_EQ(keeper.workerDir(0), w0) << "one directory per worker, for all its battles";
        // As direct children of the recordings directory, leftover worker directories would appear
        // in the listing made after the block.
        EXPECT_EQ(fs::path(w0).parent_path(), fs::path(recordingsDir(results)));

        test_support::writeFile(w0 + "/game-2026-01-01-10-00-00.battle.gz", game);
        // The arguments are worker, battle and whether to keep. The keeper takes the caller's
        // decision here and does not see the battle's result.
        keeper.settle(0, 7, true);
        test_support::writeFile(w1 + "/game-2026-01-01-10-00-00.battle.gz", "older");
        test_support::writeFile(w1 + "/game-2026-01-01-10-00-05.battle.gz", "not a recording");
        keeper.settle(1, 12, true);  // the newest is kept; its page cannot be made
        test_support::writeFile(w0 + "/game-2026-01-01-10-01-00.battle.gz", game);
        // The same worker's next recording is dropped, so no battle-8 file may appear in the final
        // listing.
        keeper.settle(0, 8, false);
        keeper.settle(1, 13, true);  // nothing recorded: nothing kept
        // Settling empties the directory in both outcomes, and for battle 12 the older file goes
        // too. A leftover could otherwise be taken for the next battle's recording.
        EXPECT_EQ(entries(w0), std::vector<std::string>());
        EXPECT_EQ(entries(w1), std::vector<std::string>());
    }
    // The workers' directories are gone with the keeper; the kept files stay.
    EXPECT_EQ(entries(recordingsDir(results)),
              (std::vector<std::string>{"battle-12.battle.gz", "battle-7.battle.gz", "battle-7.html"}));
    EXPECT_EQ(test_support::readFile(recordingsDir(results) + "/battle-7.battle.gz"), game);
    // A recording that cannot be rendered is still kept byte for byte; it just has no page.
    EXPECT_EQ(test_support::readFile(recordingsDir(results) + "/battle-12.battle.gz"), "not a recording");

    const std::vector<KeptReplay> kept = keptReplays(results);
    ASSERT_EQ(kept.size(), 2U);
    // Sorted by battle number, 7 before 12, unlike the text order of the directory listing.
    EXPECT_EQ(kept[0].battle, 7);
    EXPECT_EQ(kept[0].page, recordingsDir(results) + "/battle-7.html");
    EXPECT_EQ(kept[0].bytes, fs::file_size(kept[0].recording) + fs::file_size(kept[0].page));
    EXPECT_EQ(kept[1].battle, 12);
    EXPECT_EQ(kept[1].page, "");

    Ledger ledger;
    ledger.identity = kIdentity;
    // Battle 7 gives new 1 + 1 = 2 against 4, which is where "lost by new" comes from. The reason
    // is taken from the ledger; the files supply just the number and the paths.
    ledger.battles = {battle(7, 1, 2, 1, 2), failedBattle(12, "old")};
    const std::vector<ReplayLink> links = replayLinks(kept, ledger, dir / "out/report.html");
    ASSERT_EQ(links.size(), 2U);
    EXPECT_EQ(links[0].why, "lost by new");
    // Relative to the report's own folder, so the output folder can be moved as a whole without
    // breaking the link.
    EXPECT_EQ(links[0].href, "campaign.jsonl.replays/battle-7.html");
    EXPECT_EQ(links[1].why, "failed: old: bot crashed");
    EXPECT_EQ(links[1].href, "");
    // From a report in another folder the link climbs up to the page.
    const std::vector<ReplayLink> fromAbove = replayLinks(kept, ledger, dir / "reports & more/r.html");
    // The link is worked out from the paths: nothing here creates the report's folder.
    EXPECT_EQ(fromAbove[0].href, "../out/campaign.jsonl.replays/battle-7.html");

    const Summary summary = summarize(ledger, std::nullopt);
    const Verdict verdict = evaluate(summary, {}, false);
    const std::string html = renderHtml(summary, verdict, links);
    EXPECT_NE(html.find(R"(<tr class="replay" data-battle="7"><td class="num">7</td><td>lost by new</td>)"
                        R"(<td><a href="campaign.jsonl.replays/battle-7.html">battle 7</a></td></tr>)"),
              std::string::npos)
        << html;
    // Stops before the size, which depends on how well the recording compresses.
    EXPECT_NE(html.find("<p id=\"replays-size\">2 battles kept, "), std::string::npos);
    EXPECT_NE(html.find("<td>failed: old: bot crashed</td><td>no page ("), std::string::npos);
    EXPECT_EQ(renderHtml(summary, verdict).find("Replays"), std::string::npos) << "no section without replays";

    // The replay path is handed in by battle number and printed as given; no such file exists
    // here. It lands in the text of the failed battle with the same number.
    const std::string junit = renderJunitXml(summary, verdict, "c", 1, {{12, "/x/battle-12.html"}});
    EXPECT_NE(junit.find("battle 12 (seed 0): old: bot crashed (replay: /x/battle-12.html)"), std::string::npos)
        << junit;
}

}  // namespace
}  // namespace battle_test::campaign
