// runCampaign against the fake "java" (a server that takes no seed, a battle
// runner printing a canned battle) and the fake "nim": what is started, what
// is recorded, and what a failed battle becomes.
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_results.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace battle_test::campaign {
namespace {

using namespace test_support;

// One JSON event per line. The line breaks stand in ordinary literals between the raw ones,
// because \n inside a raw literal would be a backslash and an n. Crow wins and is listed first,
// although Kestrel is the first bot configured.
const std::string kBattle =
    R"({"event":"game_started","bots":["Kestrel","Crow"]})"
    "\n"
    R"({"event":"round_ended","round":1,"results":[{"name":"Crow","score":70,"rank":1,"survived":true},)"
    R"({"name":"Kestrel","score":30,"rank":2,"survived":false}]})"
    "\n"
    R"({"event":"battle_ended","results":[{"name":"Crow","totalScore":70,"rank":1,"firstPlaces":1,"survivalCount":1},)"
    R"({"name":"Kestrel","totalScore":30,"rank":2,"firstPlaces":0,"survivalCount":0}]})"
    "\n";

// Steers the fake programs through environment variables and files in a temporary directory. A
// test changes a variable, battle.txt or config and then calls runCampaign; the logs show
// afterwards what was started.
class CampaignWithFakes : public testing::Test {
protected:
    void SetUp() override {
        env.putFakesFirstOnPath();
        env.set("TR_SERVER_JAR", root / "server.jar");
        // An empty file is enough, since the fake java runs in place of a real one.
        writeFile(root / "server.jar", "");
        env.set("FAKE_JAVA_LOG", root / "java.log");
        env.set("FAKE_NIM_LOG", root / "nim.log");
        env.set("FAKE_STATE_DIR", root.path());
        env.set("FAKE_RUNNER_OUTPUT", root / "battle.txt");
        // A battle-runner folder without CampaignBattleRunner.class: a TestBattleRunner per battle.
        env.set("TR_BATTLE_RUNNER_DIR", root.path());
        // These switch the fakes to other behaviour. Values left in the surrounding environment
        // would change what the tests see.
        for (const char* name :
             {"FAKE_SERVER_MODE", "FAKE_RUNNER_MODE", "FAKE_RUNNER_EXIT", "FAKE_NIM_MODE", "FAKE_NIM_FAIL_IN"}) {
            env.unset(name);
        }
        writeFile(root / "battle.txt", kBattle);
        for (const char* bot : {"Kestrel", "Crow"}) {
            const std::string dir = root / bot;
            writeFile(dir + "/" + bot + ".json", std::string(R"({"name":")") + bot + R"(","version":"2"})");
            writeFile(dir + "/src/" + bot + ".nim", "");
            // The empty label makes the bot's name its label, which is why the tests expect
            // "Kestrel" and "Crow" in the records.
            config.bots.push_back({dir, ""});
        }
        config.resultsFile = root / "results.jsonl";
        // A single worker makes the number of server starts predictable: one for the whole
        // campaign.
        config.workers = 1;
        config.battles = 2;
    }

    // How often the fake java was started as the server and as the battle runner.
    [[nodiscard]] std::pair<int, int> javaStarts() const {
        int servers = 0;
        int runners = 0;
        // All java starts share one log, so the arguments tell them apart: -jar marks the server,
        // the class name TestBattleRunner a battle runner. Any other start counts as neither.
        for (const Call& call : readCalls(root / "java.log")) {
            if (std::find(call.args.begin(), call.args.end(), "-jar") != call.args.end()) ++servers;
            if (std::find(call.args.begin(), call.args.end(), "TestBattleRunner") != call.args.end()) ++runners;
        }
        return {servers, runners};
    }

    // Members are destroyed in reverse order, so env goes before root, while the directory its
    // variables point into still exists.
    TempDir root;
    ScopedEnv env;
    CampaignConfig config;
};

TEST_F(CampaignWithFakes, AServerWithoutSeedsPlaysEveryBattleUnseededOnOneServer) {
    const CampaignOutcome outcome = runCampaign(config);
    EXPECT_EQ(outcome.played, 2);
    EXPECT_EQ(javaStarts(), std::make_pair(1, 2)) << "one server for the worker, one runner per battle";
    // Two calls for two bots over two battles: compiling again for each battle would log four.
    EXPECT_EQ(readCalls(root / "nim.log").size(), 2U) << "each bot compiled once";

    const Ledger ledger = readLedger(config.resultsFile);
    ASSERT_EQ(ledger.battles.size(), 2U);
    for (const BattleRecord& b : ledger.battles) {
        EXPECT_FALSE(b.seeded) << "the server never answered its seed";
        // The scheduled seed is recorded even though the server did not use it; the seeded flag
        // alone tells the difference.
        EXPECT_EQ(b.seed, scheduleBattle(2, Pairing::All, config.seed, b.battle).seed);
        ASSERT_EQ(b.rounds.size(), 1U);
        // The sides stand in the order the runner printed them, in both battles, although the
        // second one swaps the start order.
        const std::vector<SideRound> expected = {{"Crow", 70, 1, true}, {"Kestrel", 30, 2, false}};
        EXPECT_EQ(b.rounds[0].sides, expected);
    }
    EXPECT_EQ(outcome.summary.unseededBattles, 2);
    EXPECT_TRUE(outcome.verdict.passed);
}

TEST_F(CampaignWithFakes, AFailedBattleNamesTheBotOrIsPlayedAgainWhenNoBotIsToBlame) {
    struct Case {
        std::string what;
        std::string output;
        std::string mode;
        std::string exit;
        std::string label;   // of the failure kept
        std::string reason;  // part of it
        // A failure that names a bot is kept after the first attempt. Without a bot to blame the
        // battle is started three times before its failure is recorded with an empty label.
        int runners;         // battle runners started for the one battle
    };
    const std::vector<Case> cases = {
        {"a bot left", "Battle failed: bot Crow left the battle during round 1 (last turn seen: 4)\n", "print", "1",
         "Crow", "bot Crow left the battle during round 1", 1},
        {"no bot to blame", "something broke\n", "print", "1", "", "BattleRunner exited with code 1: something broke",
         3},
        {"over its time limit", "", "silent", "0", "", "BattleRunner timed out after 1000ms", 3},
        {"a bot missing from the output",
         R"({"event":"round_ended","round":1,"results":[{"name":"Crow","score":1,"rank":1,"survived":true}]})"
         "\n",
         "print", "0", "", "the battle runner left a bot out of round 1", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the canned output, empties the java log so that javaStarts counts
        // this case alone, and removes the results file so that no battle of the case before is on
        // record.
        writeFile(root / "battle.txt", c.output);
        writeFile(root / "java.log", "");
        std::filesystem::remove(config.resultsFile);
        env.set("FAKE_RUNNER_MODE", c.mode);
        env.set("FAKE_RUNNER_EXIT", c.exit);
        config.battles = 1;
        // The silent runner is cut off after one second. With three attempts that case takes at
        // least three seconds, so a larger limit slows the test threefold.
        config.battleTimeoutMs = 1000;
        const CampaignOutcome outcome = runCampaign(config);
        EXPECT_EQ(javaStarts().second, c.runners);
        ASSERT_EQ(outcome.summary.failures.size(), 1U);
        EXPECT_EQ(outcome.summary.failures[0].failure.label, c.label);
        EXPECT_NE(outcome.summary.failures[0].failure.reason.find(c.reason), std::string::npos)
            << outcome.summary.failures[0].failure.reason;
        EXPECT_FALSE(outcome.verdict.passed) << "a failed battle fails the verdict";
    }
}

TEST(CampaignResultsFile, ALongFileReadsBack) {
    // Hundreds of lines, as a real campaign leaves: every battle read back.
    TempDir root;
    const CampaignIdentity identity{{{"a", "A 1"}, {"b", "B 1"}}, "all", 3, 200, 1, {}};
    {
        // The writer lives in a block of its own and is destroyed before the file is read back.
        LedgerWriter writer(root / "r.jsonl", identity);
        for (int k = 0; k < 200; ++k) {
            BattleRecord battle{k, scheduleBattle(2, Pairing::All, 1, k).seed, true, {}, std::nullopt};
            for (int r = 1; r <= 3; ++r) battle.rounds.push_back({r, {{"a", 10 + r, 1, true}, {"b", r, 2, false}}});
            writer.append(battle);
        }
    }
    const Ledger ledger = readLedger(root / "r.jsonl");
    ASSERT_EQ(ledger.battles.size(), 200U);
    // The last battle's third round gives side a 10 + 3 = 13 points, so this also shows that the
    // end of the file arrived whole.
    EXPECT_EQ(ledger.battles.back().rounds.back().sides.front().score, 13);
}

TEST_F(CampaignWithFakes, BadConfigurationsAreRefusedBeforeAnythingStarts) {
    // The java log must stay without a single start after each refusal, which shows that the
    // configuration is checked before a server or a runner is launched.
    const auto refused = [&](const CampaignConfig& c) {
        EXPECT_THROW((void)runCampaign(c), ConfigError);
        EXPECT_EQ(javaStarts(), std::make_pair(0, 0));
    };
    // Every case starts again from the working configuration and spoils one thing, so the refusal
    // can have no other cause.
    CampaignConfig c = config;
    c.bots.pop_back();
    refused(c);
    c = config;
    c.battles = 0;
    refused(c);
    c = config;
    // Indexes count from 0, so the last of three shards is {2, 3}.
    c.shard = {3, 3};
    refused(c);
    c = config;
    c.resultsFile.clear();
    refused(c);
    c = config;
    // H0 lies above H1 here, one of the orders that checkSprtParameters refuses.
    c.sprt = SprtParameters{10, 0, 0.05, 0.05};
    refused(c);
    c = config;
    c.gates = {"Nobody win-rate >= 0.5"};
    // The gate names a side that is not in the campaign. This is expected as a GateError, so the
    // helper above, which expects a ConfigError, is not used.
    EXPECT_THROW((void)runCampaign(c), GateError);
}

}  // namespace
}  // namespace battle_test::campaign
