// battle_campaign's command line: the option table, its parser and --help.
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace battle_campaign {
namespace {

using battle_test::campaign::Pairing;
using battle_test::campaign::Shard;

TEST(Options, ReadsACampaign) {
    const Options o = parseOptions({"--pairing",
                                    "gauntlet",
                                    "--rounds=3",
                                    "--battles",
                                    "20",
                                    "--seed",
                                    "9",
                                    "--workers",
                                    "2",
                                    "--shard",
                                    "1/4",
                                    "--results",
                                    "r.jsonl",
                                    "--gate",
                                    "a win-rate >= 0.5",
                                    "--gate",
                                    "sprt",
                                    "--sprt",
                                    "elo1=5,alpha=0.1",
                                    "--allow-failures",
                                    "--json",
                                    "--html",
                                    "r.html",
                                    "--battle-timeout",
                                    "30",
                                    "botA=a",
                                    "botB"});
    EXPECT_EQ(o.command, Command::Run);
    EXPECT_EQ(o.config.pairing, Pairing::Gauntlet);
    EXPECT_EQ(o.config.roundsPerBattle, 3);
    EXPECT_EQ(o.config.battles, 20);
    EXPECT_EQ(o.config.seed, 9U);
    EXPECT_EQ(o.config.workers, 2);
    EXPECT_EQ(o.shard, (Shard{1, 4}));
    EXPECT_EQ(o.config.resultsFile, "r.jsonl");
    EXPECT_TRUE(o.resultsGiven);
    EXPECT_EQ(o.config.gates, (std::vector<std::string>{"a win-rate >= 0.5", "sprt"}));
    ASSERT_TRUE(o.config.sprt);
    EXPECT_EQ(o.config.sprt->elo0, 0);
    EXPECT_EQ(o.config.sprt->elo1, 5);
    EXPECT_EQ(o.config.sprt->alpha, 0.1);
    EXPECT_EQ(o.config.sprt->beta, 0.05);
    EXPECT_TRUE(o.config.allowFailures);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.htmlFile, "r.html");
    EXPECT_EQ(o.config.battleTimeoutMs, 30000);
    ASSERT_EQ(o.config.bots.size(), 2U);
    EXPECT_EQ(o.config.bots[0].dir, "botA");
    EXPECT_EQ(o.config.bots[0].label, "a");
    EXPECT_EQ(o.config.bots[1].dir, "botB");
    EXPECT_EQ(o.config.bots[1].label, "");
}

TEST(Options, DefaultsAndMerge) {
    const Options run = parseOptions({"a", "b"});
    EXPECT_EQ(run.config.battles, 100);
    EXPECT_EQ(run.config.roundsPerBattle, 1);
    EXPECT_EQ(run.config.workers, 0) << "0: the number of processors";
    EXPECT_FALSE(run.shard);
    EXPECT_FALSE(run.resultsGiven);

    const Options merge = parseOptions({"merge", "--output", "all.jsonl", "--gate", "sprt", "s0", "s1"});
    EXPECT_EQ(merge.command, Command::Merge);
    EXPECT_EQ(merge.inputs, (std::vector<std::string>{"s0", "s1"}));
    EXPECT_EQ(merge.mergeOutput, "all.jsonl");
    EXPECT_EQ(parseOptions({"--help"}).command, Command::Help);
    EXPECT_EQ(parseOptions({"merge", "-h"}).command, Command::Help);
}

TEST(Options, RefusesBadCommandLines) {
    const std::vector<std::vector<std::string>> bad = {
        {"a"},                                  // one bot
        {},                                     // none
        {"--battles", "0", "a", "b"},           // below the range
        {"--battles", "ten", "a", "b"},         // not a number
        {"--rounds", "2x", "a", "b"},           // trailing junk
        {"--workers", "-1", "a", "b"},          //
        {"--pairing", "swiss", "a", "b"},       // unknown pairing
        {"--shard", "3/3", "a", "b"},           // index past the count
        {"--nope", "a", "b"},                   // unknown option
        {"--json=yes", "a", "b"},               // a flag with a value
        {"a", "b", "--battles"},                // a value missing
        {"--output", "x", "a", "b"},            // merge's option on a run
        {"merge", "--battles", "3", "f"},       // a run's option on merge
        {"merge"},                              // nothing to merge
        {"--sprt", "elo0=5,elo1=0", "a", "b"},  // elo0 above elo1
        {"--sprt", "elo2=5", "a", "b"},         // unknown key
        {"--sprt", "elo1=5,elo1=6", "a", "b"},  // a key twice
        {"--sprt", "alpha=x", "a", "b"},        // not a number
        {"--sprt", "elo1=5", "a", "b", "c"},    // three bots
        {"a=", "b"},                            // an empty label
    };
    for (const auto& args : bad) {
        std::string text;
        for (const auto& a : args) text += a + " ";
        EXPECT_THROW((void)parseOptions(args), UsageError) << text;
    }
}

TEST(Options, HelpListsEveryOptionOfTheTable) {
    const std::string help = helpText();
    for (const char* line :
         {"--pairing all|gauntlet|versions", "--base REV", "--base-cache DIR", "--rounds N", "--battles N", "--seed N",
          "--workers N", "--shard INDEX/COUNT", "--shard-count N", "--results FILE", "--battle-timeout SECONDS",
          "--sprt elo0=E0,elo1=E1,alpha=A,beta=B[,model=pairs|battles][,bounds=logistic|normalized]", "--gate TEXT",
          "--allow-failures", "--json", "--html FILE", "--output FILE", "--help"}) {
        EXPECT_NE(help.find(std::string("  ") + line + "\n"), std::string::npos) << line << "\n" << help;
    }
    EXPECT_NE(help.find("Exit status: 0"), std::string::npos);
}

TEST(Options, ResultsFileNames) {
    EXPECT_EQ(resultsFileName("", {0, 1}, false), "campaign.jsonl");
    EXPECT_EQ(resultsFileName("", {2, 3}, true), "campaign-2-of-3.jsonl");
    EXPECT_EQ(resultsFileName("out/r.jsonl", {2, 3}, true), "out/r.jsonl");
    EXPECT_EQ(resultsFileName("r-{shard}.jsonl", {2, 3}, true), "r-2-of-3.jsonl");
    EXPECT_EQ(resultsFileName("{shard}/{shard}", {0, 1}, false), "0-of-1/0-of-1");
}

}  // namespace
}  // namespace battle_campaign
