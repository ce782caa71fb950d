// The campaign's schedule, shards and sides: pure functions and files.
#include <battle_test/campaign.hpp>
#include <test_support/environment.hpp>
#include "campaign_sides.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace battle_test::campaign {
namespace {

using test_support::readFile;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::writeFile;
namespace fs = std::filesystem;

// Stepping k by 2 looks at one pair of battles at a time: 6 and 7 share a seed and swap sides, and
// 8 opens the next pair with a new one. Both pairings must agree here, because with two bots the
// gauntlet's only opponent for side 0 is side 1.
TEST(CampaignSchedule, TwoBotsPlayEachSeedFromBothStartOrders) {
    for (const Pairing pairing : {Pairing::All, Pairing::Gauntlet}) {
        for (int k = 0; k < 40; k += 2) {
            const ScheduledBattle first = scheduleBattle(2, pairing, 7, k);
            const ScheduledBattle second = scheduleBattle(2, pairing, 7, k + 1);
            EXPECT_EQ(first.index, k);
            EXPECT_EQ(first.sides, (std::vector<int>{0, 1})) << "battle " << k;
            EXPECT_EQ(second.sides, (std::vector<int>{1, 0})) << "battle " << k + 1;
            EXPECT_EQ(first.seed, second.seed) << "a pair shares its seed";
            EXPECT_NE(first.seed, scheduleBattle(2, pairing, 7, k + 2).seed) << "the next pair has another";
        }
    }
}

TEST(CampaignSchedule, SeedsDependOnTheCampaignSeedAndIndexAlone) {
    // Asked in any order, any number of times: the same battles.
    std::map<int, ScheduledBattle> forward;
    // Keeps the answers of an ascending run, so that the descending run below can compare whole
    // battles with them. A generator or counter kept between calls would give different answers
    // the second time and fail there.
    for (int k = 0; k < 100; ++k) forward[k] = scheduleBattle(3, Pairing::All, 42, k);
    for (int k = 99; k >= 0; --k) EXPECT_EQ(scheduleBattle(3, Pairing::All, 42, k), forward[k]);
    std::set<std::uint64_t> seeds;
    for (const auto& [k, b] : forward) {
        seeds.insert(b.seed);
        EXPECT_LE(b.seed, static_cast<std::uint64_t>(INT64_MAX)) << "a seed the server's signed 64 bits hold";
        // Compares the same index under campaign seeds 42 and 43, so the campaign seed has to
        // enter every battle's seed.
        EXPECT_NE(b.seed, scheduleBattle(3, Pairing::All, 43, k).seed) << "another campaign seed, other seeds";
    }
    // Battles 0 to 98 fill 33 groups and battle 99 starts the 34th. The exact size shows two
    // things: battles of a group share their seed, and no two groups happen to get the same one.
    EXPECT_EQ(seeds.size(), 34U) << "one seed per group of three battles (100 battles: 34 groups)";
}

TEST(CampaignSchedule, AllRotatesTheStartOrderAndGauntletTakesOpponentsInTurn) {
    // Row k holds the sides of battle k in start order. Each battle moves the first side to the
    // end, so battle 3 is back at the order of battle 0.
    const std::vector<std::vector<int>> all = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 1, 2}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(scheduleBattle(3, Pairing::All, 1, k).sides, all[k]) << "battle " << k;
    // Side 0 meets 1, 2 and 3, twice each with the start order swapped. Four bots therefore make a
    // cycle of 2 * 3 = 6 battles, and battle 6 begins it again.
    const std::vector<std::vector<int>> gauntlet = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {0, 3}, {3, 0}, {0, 1}, {1, 0}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(scheduleBattle(4, Pairing::Gauntlet, 1, k).sides, gauntlet[k]) << "battle " << k;
    }
}

TEST(CampaignShards, ShardsSplitTheBattlesIntoDisjointParts) {
    for (const int count : {1, 2, 3, 7}) {
        for (int k = 0; k < 50; ++k) {
            // Counts how many shards claim battle k. Zero would leave the battle unplayed and two
            // would play it twice, so only a sum of 1 is right, also where the count does not
            // divide the 50 battles, as with 3 or 7.
            int owners = 0;
            for (int i = 0; i < count; ++i) owners += inShard(k, {i, count}) ? 1 : 0;
            EXPECT_EQ(owners, 1) << "battle " << k << " of " << count << " shards";
        }
    }
}

TEST(CampaignShards, ParsesIndexSlashCount) {
    EXPECT_EQ(parseShard("0/3"), (Shard{0, 3}));
    EXPECT_EQ(parseShard("2/3"), (Shard{2, 3}));
    // The index counts from 0 and stays below the count, so "3/3" is out of range. The whole text
    // must match: "1/3x" and " 1/3" are refused, although number parsers such as std::stoi skip
    // leading blanks and ignore what follows the digits.
    for (const char* bad : {"3/3", "-1/3", "0/0", "1", "a/3", "1/3x", "/3", "1/", " 1/3"}) {
        EXPECT_THROW((void)parseShard(bad), ConfigError) << bad;
    }
}

TEST(CampaignShards, ReadsTheBatchSystemsVariables) {
    // Every variable that a case may set. They are all unset before each case, since the tests may
    // themselves run in a batch job that defines some of them.
    const std::vector<std::string> names = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN",
                                            "CI_NODE_INDEX",       "CI_NODE_TOTAL",          "JOB_COMPLETION_INDEX"};
    struct Case {
        std::vector<std::pair<std::string, std::string>> vars;
        // The shard count handed in by the caller. JOB_COMPLETION_INDEX has no companion variable
        // with a total in these cases, so it needs this: index 0 with 5 gives 0/5, and without a
        // count it is an error.
        std::optional<int> count;
        std::optional<Shard> expected;  // nothing: none; {-1,-1}: ConfigError
    };
    // No valid shard has a negative index, so this marker cannot be mistaken for a real
    // expectation.
    const Shard error{-1, -1};
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt},
        {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, std::nullopt, Shard{2, 4}},
        // --array=1-4: ids 1..4 are shards 0..3.
        {{{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
         std::nullopt,
         Shard{3, 4}},
        {{{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, std::nullopt, error},
        {{{"SLURM_ARRAY_TASK_ID", "1"}}, std::nullopt, error},
        // GitLab counts from 1.
        {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "3"}}, std::nullopt, Shard{0, 3}},
        {{{"CI_NODE_INDEX", "3"}, {"CI_NODE_TOTAL", "3"}}, std::nullopt, Shard{2, 3}},
        {{{"CI_NODE_INDEX", "0"}, {"CI_NODE_TOTAL", "3"}}, std::nullopt, error},
        {{{"JOB_COMPLETION_INDEX", "0"}}, 5, Shard{0, 5}},
        {{{"JOB_COMPLETION_INDEX", "4"}}, 5, Shard{4, 5}},
        {{{"JOB_COMPLETION_INDEX", "5"}}, 5, error},
        {{{"JOB_COMPLETION_INDEX", "0"}}, std::nullopt, error},
        {{{"JOB_COMPLETION_INDEX", "x"}}, 5, error},
        // Slurm before GitLab before Kubernetes.
        {{{"SLURM_ARRAY_TASK_ID", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "2"},
          {"CI_NODE_INDEX", "1"},
          {"CI_NODE_TOTAL", "2"}},
         std::nullopt,
         Shard{1, 2}},
    };
    for (const Case& c : cases) {
        ScopedEnv env;
        for (const std::string& name : names) env.unset(name);
        std::string what;
        for (const auto& [name, value] : c.vars) {
            env.set(name, value);
            what += name + "=" + value + " ";
        }
        // An empty optional never equals a Shard, so the case that expects no shard goes to the
        // else branch and is compared as nullopt.
        if (c.expected == error) {
            EXPECT_THROW((void)shardFromEnvironment(c.count), ConfigError) << what;
        } else {
            EXPECT_EQ(shardFromEnvironment(c.count), c.expected) << what;
        }
    }
}

// A bot directory whose configuration gives `name` and version 1.0.
std::string makeBot(const TempDir& root, const std::string& parent, const std::string& dirName,
                    const std::string& name) {
    // The parent keeps apart two bots whose directories have the same name. The configuration and
    // script are named after the directory, the file in out after the bot.
    std::string dir = root / (parent + "/" + dirName);
    writeFile(dir + "/" + dirName + ".json", R"({"name":")" + name + R"(","version":"1.0","authors":["a"]})");
    writeFile(dir + "/" + dirName + ".sh", "#!/bin/sh\n");
    writeFile(dir + "/out/" + name, "binary");
    return dir;
}

// An empty label asks for the bot's own name. The first Kestrel keeps it plain and the second
// becomes Kestrel-2, while the display name with the version stays equal for both.
TEST(CampaignSides, LabelsComeFromTheBotsNamesAndRepeatsAreNumbered) {
    TempDir root;
    const std::string a = makeBot(root, "new", "Kestrel", "Kestrel");
    const std::string b = makeBot(root, "old", "Kestrel", "Kestrel");
    const std::string c = makeBot(root, "x", "Duck", "Duck");
    EXPECT_EQ(resolveSides({{a, ""}, {b, ""}, {c, ""}}),
              (std::vector<Side>{{"Kestrel", "Kestrel 1.0"}, {"Kestrel-2", "Kestrel 1.0"}, {"Duck", "Duck 1.0"}}));
    EXPECT_EQ(resolveSides({{a, "new"}, {b, "old"}}),
              (std::vector<Side>{{"new", "Kestrel 1.0"}, {"old", "Kestrel 1.0"}}));
    // Only labels taken from bot names are numbered. Two equal labels given by the caller are
    // refused, even for different bots.
    EXPECT_THROW((void)resolveSides({{a, "same"}, {c, "same"}}), ConfigError);
    EXPECT_THROW((void)resolveSides({{a, ""}}), ConfigError);
    // No readable configuration: the directory's name, for the runner to refuse.
    EXPECT_EQ(resolveSides({{root / "missing/Ghost", ""}, {c, ""}}).front(), (Side{"Ghost", "Ghost"}));
}

TEST(CampaignSides, BotsOfOneNameAreStagedUnderTheirLabels) {
    TempDir root;
    const std::string a = makeBot(root, "new", "Kestrel", "Kestrel");
    const std::string b = makeBot(root, "old", "Kestrel", "Kestrel");
    const std::string c = makeBot(root, "x", "Duck", "Duck");
    // The first two sides carry labels that differ from their bot's name, so each gets a directory
    // of its own below staging, numbered by its side index. The third has no label and needs none.
    const std::vector<SideSetup> sides = prepareSides({{a, "new"}, {b, "old"}, {c, ""}}, root / "staging");
    ASSERT_EQ(sides.size(), 3U);
    EXPECT_EQ(sides[0].name, "new");
    EXPECT_EQ(sides[1].name, "old");
    EXPECT_EQ(sides[2].name, "Duck");
    EXPECT_EQ(sides[2].runDir, c) << "a bot whose name is its own runs from its directory";
    for (int i = 0; i < 2; ++i) {
        const std::string staged = sides[static_cast<std::size_t>(i)].runDir;
        EXPECT_EQ(staged, root / ("staging/" + std::to_string(i) + "/Kestrel"));
        // The staged configuration is a changed copy: its name is the label, which tells the two
        // Kestrels apart in a battle, and the version is kept.
        const std::string config = readFile(staged + "/Kestrel.json");
        EXPECT_NE(config.find(R"("name":")" + sides[static_cast<std::size_t>(i)].name + "\""), std::string::npos)
            << config;
        EXPECT_NE(config.find(R"("version":"1.0")"), std::string::npos) << config;
        EXPECT_TRUE(fs::is_symlink(staged + "/Kestrel.sh"));
        // The out directory is one link to the original, so each side must lead to its own bot's
        // build: side 0 to a, side 1 to b.
        EXPECT_EQ(fs::read_symlink(staged + "/out"), fs::path(i == 0 ? a : b) / "out");
        // The binary keeps its old file name behind the link, although the configuration beside it
        // now gives another name.
        EXPECT_EQ(readFile(staged + "/out/Kestrel"), "binary");
    }
    // Staged again (a resumed campaign): the same result, nothing left over.
    EXPECT_NO_THROW((void)prepareSides({{a, "new"}, {b, "old"}, {c, ""}}, root / "staging"));

    // A label that is another side's bot name cannot be told apart.
    EXPECT_THROW((void)prepareSides({{a, "Duck"}, {b, "old"}, {c, ""}}, root / "staging"), ConfigError);
}

}  // namespace
}  // namespace battle_test::campaign
