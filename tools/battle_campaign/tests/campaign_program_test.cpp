// battle_campaign as a user runs it, on this build's offline platform: real
// servers, battle runners and Nim bots. Each test plays a few short battles.
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_recordings.hpp>
#include <battle_test/campaign_results.hpp>
#include <test_support/browser.hpp>
#include <test_support/environment.hpp>
#include <test_support/processes.hpp>
#include <test_support/program_run.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace battle_test::campaign;
using test_support::readFile;
using test_support::TempDir;
using namespace std::chrono_literals;

const std::string kRoot = WORKSPACE_ROOT;
const std::string kVireo = kRoot + "/Vireo_garage";
const std::string kDuck = kRoot + "/common_libs/test_framework/adversaries/SittingDuck";
const std::string kCrasher = kRoot + "/platform/bots/Crasher";

// Each test runs the real program with a marker in its environment. Child processes inherit it, so
// servers, runners and bots can be found however deep they were started, and TearDown() checks
// that none is left.
class CampaignProgram : public testing::Test {
protected:
    void SetUp() override {
        // The build's own platform: its default paths, no overrides.
        for (const char* name :
             {"TR_SERVER_JAR", "TR_BATTLE_RUNNER", "TR_BATTLE_RUNNER_DIR", "CRASHER_MODE", "UT_JUNIT_XML"}) {
            // A value left in the developer's shell would otherwise reach the program and change
            // what is tested; a test that needs one of these passes it through run().
            env_.unset(name);
        }
    }

    void TearDown() override {
        // Checked after each test, whether it passed or not. The wait allows for processes that
        // are still on their way out.
        EXPECT_TRUE(test_support::eventually([&] { return marked().empty(); }, 10s))
            << "a server, battle runner or bot outlived the campaign";
    }

    // Runs battle_campaign to its end; every process it starts carries the marker.
    [[nodiscard]] test_support::ProgramRun run(const std::vector<std::string>& args,
                                               std::vector<std::pair<std::string, std::string>> vars = {}) const {
        return test_support::runProgram(BATTLE_CAMPAIGN, options(args, std::move(vars)));
    }

    [[nodiscard]] test_support::ProgramOptions options(const std::vector<std::string>& args,
                                                       std::vector<std::pair<std::string, std::string>> vars) const {
        test_support::ProgramOptions o;
        o.args = args;
        o.env = std::move(vars);
        o.env.emplace_back(kMarker, marker_);
        // No batch system's shard variables from wherever the tests run.
        o.dropEnvPrefixes = {"SLURM_", "CI_NODE_", "JOB_COMPLETION_INDEX"};
        o.limit = 240s;
        return o;
    }

    // Finds processes by their environment and not by parentage, so it also sees those whose
    // parent has been killed.
    [[nodiscard]] std::vector<pid_t> marked() const {
        return test_support::processesWithEnvironment(std::string(kMarker) + "=" + marker_);
    }

    static constexpr const char* kMarker = "BATTLE_CAMPAIGN_TEST_MARK";
    TempDir dir;

private:
    test_support::ScopedEnv env_;
    // The process id and the test name keep tests that run at the same time from counting each
    // other's processes.
    std::string marker_ =
        std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name();
};

// The battle indexes and seeds of a ledger, each with its seeded flag.
std::map<int, std::pair<std::uint64_t, bool>> battlesOf(const Ledger& ledger) {
    // Keyed by battle index, so two ledgers compare equal whatever the order of their battles.
    // Rounds and failures are left out of the comparison.
    std::map<int, std::pair<std::uint64_t, bool>> out;
    for (const BattleRecord& b : ledger.battles) out[b.battle] = {b.seed, b.seeded};
    return out;
}

// Follows one results file through its life: filled by a first run, left as it is by a second,
// refused for another campaign, and judged again by merge, which plays nothing.
TEST_F(CampaignProgram, TwoWorkersPlayEveryBattleOnceAndGatesDecideTheExitStatus) {
    const std::string results = dir / "r.jsonl";
    const auto first = run({"--battles", "4", "--workers", "2", "--seed", "5", "--results", results, "--gate",
                            "Vireo win-rate >= 0.3", kVireo, kDuck});
    ASSERT_EQ(first.exitCode(), 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Vireo"), std::string::npos) << first.out;
    EXPECT_NE(first.err.find("one CampaignBattleRunner per worker"), std::string::npos) << first.err;

    const Ledger ledger = readLedger(results);
    EXPECT_EQ(ledger.identity.sides, (std::vector<Side>{{"Vireo", "Vireo 1.0"}, {"SittingDuck", "SittingDuck 1.0"}}));
    ASSERT_EQ(ledger.battles.size(), 4U);
    for (const BattleRecord& b : ledger.battles) {
        // The seed is worked out again from the campaign's parameters (2 sides, seed 5, battle
        // index), so it may not depend on which of the two workers played the battle.
        EXPECT_EQ(b.seed, scheduleBattle(2, Pairing::All, 5, b.battle).seed) << "battle " << b.battle;
        EXPECT_TRUE(b.seeded) << "our server takes seeds";
        EXPECT_FALSE(b.failure) << b.failure->reason;
        ASSERT_EQ(b.rounds.size(), 1U);
        EXPECT_EQ(b.rounds[0].sides.size(), 2U);
    }

    // Run again: nothing left to play, the same verdict.
    const auto again = run({"--battles", "4", "--seed", "5", "--results", results, kVireo, kDuck});
    // The worker count and the gate were left out this time; neither ties the file to its
    // campaign, so the run resumes.
    EXPECT_EQ(again.exitCode(), 0) << again.err;
    EXPECT_NE(again.err.find("4 battles were already in"), std::string::npos) << again.err;
    EXPECT_EQ(readLedger(results).battles, ledger.battles);

    // The same file under another campaign is refused; so are gates that cannot apply.
    EXPECT_EQ(run({"--battles", "5", "--seed", "5", "--results", results, kVireo, kDuck}).exitCode(), 2);
    // Nobody is not a side of this ledger, so the gate counts as a mistake in the arguments and
    // gives 2, unlike a gate that applies and fails, which gives 1.
    EXPECT_EQ(run({"merge", results, "--gate", "Nobody win-rate >= 0.5"}).exitCode(), 2);
    // A gate that fails.
    const auto failing = run({"merge", results, "--gate", "SittingDuck win-rate >= 0.5"});
    EXPECT_EQ(failing.exitCode(), 1) << failing.out << failing.err;
    EXPECT_EQ(run({"merge", results, "--gate", "Vireo win-rate >= 0.3"}).exitCode(), 0);
}

TEST_F(CampaignProgram, ShardsMergedGiveTheReportOfOneRun) {
    // The arguments that define the campaign are shared; workers, shard and file differ, and the
    // battles played must not depend on them.
    const std::vector<std::string> campaign = {"--battles", "6", "--seed", "11", kVireo, kDuck};
    std::vector<std::string> unsharded = campaign;
    unsharded.insert(unsharded.end(), {"--workers", "2", "--results", dir / "all.jsonl"});
    const auto whole = run(unsharded);
    ASSERT_EQ(whole.exitCode(), 0) << whole.out << whole.err;

    std::vector<std::string> shards;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args = campaign;
        // The program fills in {shard} itself, so the same pattern serves the three runs.
        args.insert(args.end(),
                    {"--workers", "1", "--shard", std::to_string(i) + "/3", "--results", dir / "shard-{shard}.jsonl"});
        const auto shard = run(args);
        ASSERT_EQ(shard.exitCode(), 0) << shard.out << shard.err;
        shards.push_back(dir / ("shard-" + std::to_string(i) + "-of-3.jsonl"));
        for (const BattleRecord& b : readLedger(shards.back()).battles) {
            // A shard holds whole pairs: battles 2j and 2j+1 share a seed.
            EXPECT_EQ(b.battle / 2 % 3, i) << "shard " << i << " played only its own battles";
        }
    }
    std::vector<std::string> merge = {"merge", "--output", dir / "merged.jsonl"};
    merge.insert(merge.end(), shards.begin(), shards.end());
    const auto merged = run(merge);
    ASSERT_EQ(merged.exitCode(), 0) << merged.out << merged.err;

    // The shards played the unsharded run's battles, with its seeds.
    EXPECT_EQ(battlesOf(readLedger(dir / "merged.jsonl")), battlesOf(readLedger(dir / "all.jsonl")));
    // The merged report is the one a single file of those battles gives.
    const auto single = run({"merge", dir / "merged.jsonl"});
    // Standard output has to match character for character, so nothing in the report may tell that
    // the battles came from three files.
    EXPECT_EQ(merged.out, single.out);
    // Overlapping shards are refused.
    EXPECT_EQ(run({"merge", shards[0], shards[0]}).exitCode(), 2);
}

// Kills the program without warning, adds a half-written battle to the file and resumes. Finished
// battles have to be kept as they were, while the battle cut off is played again in full.
TEST_F(CampaignProgram, KilledMidBattleThenRunAgainCountsEveryBattleOnce) {
    // Both ways of playing: one long-lived runner per worker (the build's
    // battle-runner folder), and a TestBattleRunner per battle (a folder
    // holding that class alone).
    const std::string perBattle = dir / "per-battle";
    std::filesystem::create_directories(perBattle);
    // Without CampaignBattleRunner.class in the folder, the program falls back to one runner per
    // battle.
    std::filesystem::copy_file(kRoot + "/tools/battle_runner/TestBattleRunner.class",
                               perBattle + "/TestBattleRunner.class");
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> vars;
        std::string runner;  // on the command line of the runner playing the battle cut off
    };
    const std::vector<Case> cases = {
        {"one runner per worker", {}, "CampaignBattleRunner"},
        {"a runner per battle", {{"TR_BATTLE_RUNNER_DIR", perBattle}}, "TestBattleRunner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own file; otherwise the second would find the first one's campaign
        // already finished.
        const std::string results = dir / (c.runner + ".jsonl");
        const std::vector<std::string> args = {"--battles", "4",         "--rounds", "2",    "--workers",
                                               "1",         "--results", results,    kVireo, kDuck};
        auto program = test_support::startProgram(BATTLE_CAMPAIGN, options(args, c.vars));
        // Counts complete lines, less the one that heads the file. A battle of two rounds takes
        // two lines, so with one worker a count of 2 means that the first battle is complete.
        const auto linesWritten = [&] {
            int n = 0;
            for (const char ch : readFile(results)) n += ch == '\n' ? 1 : 0;
            return n - 1;
        };
        // Once the first battle is written, wait for the next battle's bots and its runner, then kill.
        ASSERT_TRUE(test_support::eventually([&] { return linesWritten() >= 2; }, 180s)) << "no battle was written";
        ASSERT_TRUE(test_support::eventually(
            [&] {
                // Both have to be seen in the same scan, so that the kill falls while a battle is
                // under way and not between two.
                bool bot = false;
                bool runner = false;
                for (const pid_t p : marked()) {
                    const std::string command = test_support::commandLineOf(p);
                    bot = bot || command.find("out/Vireo") != std::string::npos;
                    runner = runner || command.find(c.runner) != std::string::npos;
                }
                return bot && runner;
            },
            60s));
        const int written = linesWritten();
        // SIGKILL can't be caught, so onStopSignal() doesn't run and the program can't stop its
        // children; they have to end without its help.
        ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
        const auto killed = program.finish();
        EXPECT_EQ(killed.exitCode(), 128 + SIGKILL);
        EXPECT_TRUE(test_support::eventually([&] { return marked().empty(); }, 15s))
            << "the campaign's servers, runners and bots end with it";
        EXPECT_EQ(linesWritten(), written) << "the battle cut off left nothing in the file";

        // A battle cut off while being written: its first round there, the second torn.
        const Ledger before = readLedger(results);
        const auto done = battlesOf(before);
        // Ends up as the lowest battle not yet in the file: if only battle 0 is done, it is 1.
        int cut = 0;
        while (done.count(cut) != 0) ++cut;
        ASSERT_LT(cut, 4) << "the kill came before the last battle";
        // A finished record serves as the model, as its rounds have the right shape; only the
        // index and the seed have to fit the battle cut off.
        BattleRecord partial = before.battles.front();
        partial.battle = cut;
        // Seed 1 is the default of --seed, which args leaves out; another value would not match
        // the schedule.
        partial.seed = scheduleBattle(2, Pairing::All, 1, cut).seed;
        partial.rounds.resize(1);
        const std::string lines = battleLines(partial);
        // Leaves the file as a kill in mid-write would: one whole round, then the start of the
        // next line without its newline, such as {"battle":1,"seed".
        test_support::writeFile(results,
                                readFile(results) + lines + R"({"battle":)" + std::to_string(cut) + R"(,"seed")");

        const auto resumed = run(args, c.vars);
        ASSERT_EQ(resumed.exitCode(), 0) << resumed.out << resumed.err;
        const Ledger after = readLedger(results);
        ASSERT_EQ(after.battles.size(), 4U);
        EXPECT_TRUE(after.incomplete.empty());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(after.battles[static_cast<std::size_t>(k)].battle, k);
            // Two rounds and not three: the round added by hand may not stay beside the replayed
            // ones.
            EXPECT_EQ(after.battles[static_cast<std::size_t>(k)].rounds.size(), 2U) << "battle " << k;
        }
        for (const BattleRecord& b : before.battles) {
            EXPECT_EQ(after.battles[static_cast<std::size_t>(b.battle)], b)
                << "a finished battle is kept, not replayed";
        }
    }
}

TEST_F(CampaignProgram, ABattleOverItsTimeLimitFailsAndTheNextPlaysOnANewRunner) {
    // Gauntlet: battles 0 and 1 against a Crasher that never joins (the
    // runner would wait 10 s for it), 2 and 3 against SittingDuck. The
    // long-lived runner of a battle over its limit is stopped; the next
    // battle gets a new one.
    const std::string results = dir / "r.jsonl";
    // The limit of 3 s is below the runner's own wait of 10 s, so it is the campaign that ends the
    // battle. --allow-failures keeps the two expected failures from deciding the exit status.
    const auto outcome = run({"--battles", "4", "--workers", "1", "--pairing", "gauntlet", "--battle-timeout", "3",
                              "--allow-failures", "--json", "--results", results, kVireo, kCrasher, kDuck},
                             {{"CRASHER_MODE", "nojoin"}});
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.out << outcome.err;
    // Makes sure the long-lived runner is in use, as the test would otherwise say nothing about
    // replacing it.
    EXPECT_NE(outcome.out.find(R"("battleRunner":"per worker")"), std::string::npos) << outcome.out;

    const Ledger ledger = readLedger(results);
    ASSERT_EQ(ledger.battles.size(), 4U);
    for (const BattleRecord& b : ledger.battles) {
        SCOPED_TRACE("battle " + std::to_string(b.battle));
        if (b.battle < 2) {
            ASSERT_TRUE(b.failure);
            EXPECT_EQ(b.failure->label, "") << "no bot to blame for a time-out";
            EXPECT_EQ(b.failure->reason, "BattleRunner timed out after 3000ms");
        } else {
            // Success here shows the replacement: the only worker had its runner stopped in the
            // battles against Crasher.
            EXPECT_FALSE(b.failure) << b.failure->reason;
            ASSERT_EQ(b.rounds.size(), 1U);
            EXPECT_EQ(b.rounds[0].sides.size(), 2U);
        }
    }
}

TEST_F(CampaignProgram, TheSequentialTestEndsTheCampaignOnceItDecides) {
    // Vireo beats SittingDuck every time: in the test on battles, at 200 Elo
    // against 0 every win adds ln(0.76/0.5) = 0.42 to the LLR, which passes
    // ln(0.95/0.05) = 2.94 after 7 wins.
    const std::string results = dir / "r.jsonl";
    // A single worker means no second battle is under way when the test decides, which allows the
    // tight upper limit below.
    const auto run1 = run({"--battles", "60", "--workers", "1", "--results", results, "--sprt",
                           "elo0=0,elo1=200,model=battles", "--gate", "sprt", kVireo, kDuck});
    EXPECT_EQ(run1.exitCode(), 0) << run1.out << run1.err;
    EXPECT_NE(run1.err.find("stopped early"), std::string::npos) << run1.err;
    const std::size_t played = readLedger(results).battles.size();
    EXPECT_GE(played, 7U);
    // Ten is far below the 60 battles allowed, so it was the test that ended the campaign and not
    // the battle count.
    EXPECT_LE(played, 10U) << "no battle is started once the test has decided";
    // Resumed after the decision: nothing more is played.
    const auto run2 =
        run({"--battles", "60", "--results", results, "--sprt", "elo0=0,elo1=200,model=battles", kVireo, kDuck});
    EXPECT_EQ(run2.exitCode(), 0) << run2.err;
    EXPECT_EQ(readLedger(results).battles.size(), played);
}

TEST_F(CampaignProgram, ACrashingBotIsNamedAndFailsTheVerdictUnlessAllowed) {
    const std::string results = dir / "r.jsonl";
    // The variable reaches the program through its own environment, although SetUp() cleared it
    // for the test process.
    const auto crashed = run({"--battles", "2", "--workers", "2", "--results", results, kVireo, kCrasher},
                             {{"UT_JUNIT_XML", dir / "junit.xml"}});
    // No gate is given: the failed battles alone turn the verdict, and the merge at the end shows
    // that --allow-failures takes them out of it.
    EXPECT_EQ(crashed.exitCode(), 1) << crashed.out << crashed.err;
    EXPECT_NE(crashed.out.find("Crasher"), std::string::npos) << crashed.out;

    const Ledger ledger = readLedger(results);
    ASSERT_EQ(ledger.battles.size(), 2U);
    const std::string junit = readFile(dir / "junit.xml");
    for (const BattleRecord& b : ledger.battles) {
        ASSERT_TRUE(b.failure) << "battle " << b.battle;
        EXPECT_EQ(b.failure->label, "Crasher");
        EXPECT_NE(b.failure->reason.find("left the battle"), std::string::npos) << b.failure->reason;
        // Each failed battle keeps its recording and replay page; JUnit names the page.
        const std::string page = recordingsDir(results) + "/battle-" + std::to_string(b.battle) + ".html";
        EXPECT_TRUE(std::filesystem::is_regular_file(page)) << page;
        EXPECT_NE(junit.find("(replay: " + page + ")"), std::string::npos) << junit;
    }
    EXPECT_EQ(run({"merge", "--allow-failures", results}).exitCode(), 0);
}

TEST_F(CampaignProgram, TheBattlesTheFirstBotLostKeepTheirReplaysAndTheReportLinksThem) {
    const std::string chromium = test_support::findChromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (scripts/install-deps.sh installs it)";
    const std::string results = dir / "r.jsonl";
    // SittingDuck comes first because the default keeps the battles the first bot lost, and this
    // bot is expected to lose. Without a gate a lost battle doesn't fail the verdict, hence status
    // 0.
    const auto played =
        run({"--battles", "2", "--workers", "1", "--results", results, "--html", dir / "report.html", kDuck, kVireo});
    ASSERT_EQ(played.exitCode(), 0) << played.out << played.err;
    EXPECT_NE(played.err.find("battle recordings with replay pages"), std::string::npos) << played.err;

    const Ledger ledger = readLedger(results);
    ASSERT_EQ(ledger.battles.size(), 2U);
    const std::string report = readFile(dir / "report.html");
    std::string lostPage;
    for (const BattleRecord& b : ledger.battles) {
        const std::string name = "battle-" + std::to_string(b.battle);
        // The expectation comes from the recorded result through the library's own rule, so a
        // battle SittingDuck happens to win has to be without recording and link.
        const bool lost = keepsRecording(Recordings::FailedAndLost, ledger.identity, b);
        EXPECT_EQ(std::filesystem::exists(recordingsDir(results) + "/" + name + ".battle.gz"), lost) << name;
        EXPECT_EQ(report.find("<a href=\"r.jsonl.replays/" + name + ".html\">") != std::string::npos, lost) << name;
        if (lost) lostPage = recordingsDir(results) + "/" + name + ".html";
    }
    ASSERT_FALSE(lostPage.empty()) << "a sitting bot lost no battle";
    // Only those kept: the workers' own folders are gone.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(recordingsDir(results))) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        ++entries;
    }
    EXPECT_GT(entries, 0U);

    // The fragment opens the replay at a given round and turn, which the check of the page's text
    // below relies on.
    const test_support::BrowserRun page = test_support::runChromium(
        chromium, "file://" + lostPage + "#round=1&turn=5", 1300, 900, dir / "browser", dir / "shot.png", true, 5000);
    EXPECT_EQ(page.exitCode, 0) << page.err;
    // Chromium logs the page's console messages to standard error with this mark, so a script
    // error would show up here.
    EXPECT_EQ(page.err.find(":CONSOLE"), std::string::npos) << page.err;
    EXPECT_NE(page.dom.find(R"(<span id="where">Round 1, turn 5</span>)"), std::string::npos) << page.dom;
    EXPECT_NE(page.dom.find("<td>SittingDuck</td>"), std::string::npos) << "the result table";
}

}  // namespace

namespace {

TEST_F(CampaignProgram, BaseComparesABotWithItselfAtARevisionAndAChangedBuildIsNotResumed) {
    // The base comes from a git revision, so a source tree without a repository can't run the test
    // and is skipped.
    if (std::system(("git -C '" + kRoot + "' rev-parse --verify -q HEAD >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << kRoot << " is not a git work tree";
    }
    const std::string results = dir / "r.jsonl";
    const std::string cache = dir / "cache";
    const std::vector<std::string> args = {"--base",    "HEAD", "--base-cache", cache,   "--battles", "4",
                                           "--workers", "2",    "--results",    results, "--json",    kDuck,
                                           kVireo};
    const auto first = run(args);
    // A few battles can make either version look weaker, so both verdicts are accepted; 2 would
    // mean the campaign was refused.
    ASSERT_TRUE(first.exitCode() == 0 || first.exitCode() == 1) << first.out << first.err;
    const Ledger ledger = readLedger(results);
    ASSERT_EQ(ledger.identity.sides.size(), 3U);
    EXPECT_EQ(ledger.identity.sides[0].label, "new");
    const std::string base = ledger.identity.sides[1].label;
    EXPECT_EQ(base.substr(0, 6), "base (");
    // Six characters of prefix, seven of hash and the bracket make 14; the hash is cut out again
    // at position 6 below.
    EXPECT_EQ(base.size(), std::string("base (1234567)").size()) << base;
    EXPECT_EQ(ledger.identity.pairing, "versions");
    EXPECT_EQ(ledger.identity.builds.size(), 3U);
    // Two versions, each playing a pair of battles against Vireo, use up the four battles on one
    // seed, hence the single seed expected in the report.
    EXPECT_EQ(ledger.battles.size(), 4U);
    // Both versions against Vireo on one seed: the score shares compared.
    EXPECT_NE(first.out.find(R"("scoreShareDifference":{"first":"new","second":")" + base + R"(","seeds":1)"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find(R"("change":{"changed":"new")"), std::string::npos) << first.out;

    // The base's configuration file changed since: its battles are not those of this build.
    const std::string hash = base.substr(6, 7);
    std::string config;
    // The folders in the cache are named by commit, so the short hash from the label finds the
    // right tree.
    for (const auto& commit : std::filesystem::directory_iterator(cache)) {
        const std::filesystem::path file =
            commit.path() / "common_libs/test_framework/adversaries/SittingDuck" / "SittingDuck.json";
        if (commit.path().filename().string().substr(0, 7) == hash && std::filesystem::exists(file)) {
            config = file.string();
        }
    }
    ASSERT_FALSE(config.empty()) << "no SittingDuck.json of " << hash << " under " << cache;
    // A trailing space changes the file but not what its JSON says, so the refusal below shows
    // that the content itself is compared, not the settings.
    test_support::writeFile(config, readFile(config) + " ");
    const auto refused = run(args);
    EXPECT_EQ(refused.exitCode(), 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("side \"" + base + "\" is another build (its configuration file differs"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(readLedger(results).battles, ledger.battles);
}

}  // namespace
