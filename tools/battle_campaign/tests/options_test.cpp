// battle_campaign's command line: the option table, its parser and --help.
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace battle_campaign {
namespace {

using battle_test::campaign::Pairing;
using battle_test::campaign::Shard;

// Passes argument lists, without a program name, straight to parseOptions and compares the
// returned Options field by field. The accepted lines cover a run, a merge, help and a run against
// a base revision, while the refused ones need only throw UsageError. parseSprt, helpText and
// resultsFileName are also called directly, which pins down their results without a whole command
// line around them. The tests share no state, so they can run in any order.
TEST(Options, ReadsACampaign) {
    // Both ways of giving a value are mixed here: --rounds=3 carries it in the same argument,
    // --battles takes the next one. The gate text and the --sprt value contain equals signs of
    // their own, which must survive because they arrive as separate arguments.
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
    // Index first, then count. The index starts at 0, so 1/4 is the second of four shards.
    EXPECT_EQ(o.shard, (Shard{1, 4}));
    EXPECT_EQ(o.config.resultsFile, "r.jsonl");
    EXPECT_TRUE(o.resultsGiven);
    // A repeated --gate adds to the list in command-line order instead of replacing the earlier
    // text.
    EXPECT_EQ(o.config.gates, (std::vector<std::string>{"a win-rate >= 0.5", "sprt"}));
    ASSERT_TRUE(o.config.sprt);
    // The --sprt text above names only elo1 and alpha, so 0 here and 0.05 for beta are the
    // defaults filled in around them.
    EXPECT_EQ(o.config.sprt->elo0, 0);
    EXPECT_EQ(o.config.sprt->elo1, 5);
    EXPECT_EQ(o.config.sprt->alpha, 0.1);
    EXPECT_EQ(o.config.sprt->beta, 0.05);
    EXPECT_TRUE(o.config.allowFailures);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.htmlFile, "r.html");
    // The option counts seconds and the field milliseconds: 30 * 1000 = 30000.
    EXPECT_EQ(o.config.battleTimeoutMs, 30000);
    // ASSERT stops the test here, since indexing bots below would be undefined with fewer than two
    // entries.
    ASSERT_EQ(o.config.bots.size(), 2U);
    EXPECT_EQ(o.config.bots[0].dir, "botA");
    EXPECT_EQ(o.config.bots[0].label, "a");
    EXPECT_EQ(o.config.bots[1].dir, "botB");
    // Without an equals sign the label stays empty, whereas "a=" with nothing after the sign is
    // refused.
    EXPECT_EQ(o.config.bots[1].label, "");
}

TEST(Options, DefaultsAndMerge) {
    const Options run = parseOptions({"a", "b"});
    EXPECT_EQ(run.config.battles, 100);
    EXPECT_EQ(run.config.roundsPerBattle, 1);
    EXPECT_EQ(run.config.workers, 0) << "0: the number of processors";
    // No --shard leaves the field unset, which is distinct from a shard 0/1. resultsGiven likewise
    // stays false until --results appears.
    EXPECT_FALSE(run.shard);
    EXPECT_FALSE(run.resultsGiven);

    const Options merge = parseOptions({"merge", "--output", "all.jsonl", "--gate", "sprt", "s0", "s1"});
    EXPECT_EQ(merge.command, Command::Merge);
    // After the word merge, the positional arguments become inputs, kept in the order given, and
    // not bots.
    EXPECT_EQ(merge.inputs, (std::vector<std::string>{"s0", "s1"}));
    EXPECT_EQ(merge.mergeOutput, "all.jsonl");
    // Help wins over the checks for missing arguments: an empty command line and a bare merge are
    // usage errors, yet --help alone and merge -h are accepted.
    EXPECT_EQ(parseOptions({"--help"}).command, Command::Help);
    EXPECT_EQ(parseOptions({"merge", "-h"}).command, Command::Help);
}

TEST(Options, RefusesBadCommandLines) {
    // Keep a row to a single fault and valid otherwise. The loop checks only the exception type,
    // so a second fault would keep the row passing after the check it was meant for is lost. That
    // is why rows about option values still name bots a and b.
    const std::vector<std::vector<std::string>> bad = {
        {"a"},                                                    // one bot
        {},                                                       // none
        {"--battles", "0", "a", "b"},                             // below the range
        {"--battles", "ten", "a", "b"},                           // not a number
        {"--rounds", "2x", "a", "b"},                             // trailing junk
        {"--workers", "-1", "a", "b"},                            //
        {"--pairing", "swiss", "a", "b"},                         // unknown pairing
        {"--shard", "3/3", "a", "b"},                             // index past the count
        {"--nope", "a", "b"},                                     // unknown option
        {"--json=yes", "a", "b"},                                 // a flag with a value
        {"a", "b", "--battles"},                                  // a value missing
        {"--output", "x", "a", "b"},                              // merge's option on a run
        {"merge", "--battles", "3", "f"},                         // a run's option on merge
        {"merge"},                                                // nothing to merge
        {"--sprt", "elo0=5,elo1=0", "a", "b"},                    // elo0 above elo1
        {"--sprt", "elo2=5", "a", "b"},                           // unknown key
        {"--sprt", "elo1=5,elo1=6", "a", "b"},                    // a key twice
        {"--sprt", "alpha=x", "a", "b"},                          // not a number
        {"--sprt", "elo1=5", "a", "b", "c"},                      // three bots
        {"a=", "b"},                                              // an empty label
        {"--sprt", "model=games", "a", "b"},                      // unknown test model
        {"--sprt", "bounds=linear", "a", "b"},                    // unknown bounds
        {"--sprt", "model=battles,bounds=normalized", "a", "b"},  // normalised bounds need pairs
        {"--base", "HEAD"},                                       // no bot
        {"--base", "HEAD", "--pairing", "all", "a", "b"},         // --base sets the pairing
        {"--base", "HEAD", "a=mine"},                             // --base names the sides
        {"--base", "HEAD", "--sprt", "elo1=5", "a", "b"},         // the test needs head to head
    };
    for (const auto& args : bad) {
        std::string text;
        for (const auto& a : args) text += a + " ";
        // The joined arguments identify the failing row, and EXPECT_THROW lets the loop go on to
        // the rows after it.
        EXPECT_THROW((void)parseOptions(args), UsageError) << text;
    }
}

TEST(Options, ReadsTheTestModelAndABase) {
    using battle_test::campaign::EloModel;
    using battle_test::campaign::SprtModel;
    // Values may be negative, and keys left out keep their defaults, here the model and the
    // bounds.
    const auto defaults = parseSprt("elo0=-10,elo1=0");
    EXPECT_EQ(defaults.model, SprtModel::Pentanomial);
    EXPECT_EQ(defaults.bounds, EloModel::Logistic);
    const auto battles = parseSprt("model=battles,elo1=5");
    EXPECT_EQ(battles.model, SprtModel::Bernoulli);
    EXPECT_EQ(battles.elo1, 5);
    // Accepted with no model named, because the default model works on pairs; together with
    // model=battles the same bounds are refused.
    EXPECT_EQ(parseSprt("bounds=normalized").bounds, EloModel::Normalized);

    const Options o = parseOptions({"--base", "origin/main", "--base-cache", "/c", "Vireo_garage", "Rover"});
    // Must hold before the dereference on the next line, so it is an ASSERT.
    ASSERT_TRUE(o.baseRevision);
    EXPECT_EQ(*o.baseRevision, "origin/main");
    EXPECT_EQ(o.baseCache, "/c");
    // The bot first, the opponents after; the base side is added once checked out.
    ASSERT_EQ(o.config.bots.size(), 2U);
    EXPECT_EQ(o.config.bots[0].dir, "Vireo_garage");
    EXPECT_EQ(o.config.bots[1].dir, "Rover");
    // Head to head with the base: the bot alone.
    EXPECT_EQ(parseOptions({"--base", "HEAD", "--sprt", "elo0=-10,elo1=0", "Vireo_garage"}).config.bots.size(), 1U);
}

TEST(Options, HelpListsEveryOptionOfTheTable) {
    const std::string help = helpText();
    for (const char* line :
         {"--pairing all|gauntlet|versions", "--base REV", "--base-cache DIR", "--rounds N", "--battles N", "--seed N",
          "--workers N", "--shard INDEX/COUNT", "--shard-count N", "--results FILE", "--battle-timeout SECONDS",
          "--sprt elo0=E0,elo1=E1,alpha=A,beta=B[,model=pairs|battles][,bounds=logistic|normalized]", "--gate TEXT",
          "--allow-failures", "--json", "--html FILE", "--output FILE", "--help"}) {
        // The two leading spaces and the line end make this match a whole line: "--base REV"
        // cannot be satisfied by the --base-cache entry. The names are listed by hand, so a new
        // option is checked only once its line is added above.
        EXPECT_NE(help.find(std::string("  ") + line + "\n"), std::string::npos) << line << "\n" << help;
    }
    EXPECT_NE(help.find("Exit status: 0"), std::string::npos);
}

TEST(Options, ResultsFileNames) {
    EXPECT_EQ(resultsFileName("", {0, 1}, false), "campaign.jsonl");
    // The shard goes into the default name, so shards run in one directory get different files.
    // Index 2 of 3 is the last one.
    EXPECT_EQ(resultsFileName("", {2, 3}, true), "campaign-2-of-3.jsonl");
    // A given name without {shard} is used as it stands, even for a sharded run.
    EXPECT_EQ(resultsFileName("out/r.jsonl", {2, 3}, true), "out/r.jsonl");
    EXPECT_EQ(resultsFileName("r-{shard}.jsonl", {2, 3}, true), "r-2-of-3.jsonl");
    // More than one {shard} may appear and each is replaced, also in a directory part; an
    // unsharded run fills in 0-of-1.
    EXPECT_EQ(resultsFileName("{shard}/{shard}", {0, 1}, false), "0-of-1/0-of-1");
}

}  // namespace
}  // namespace battle_campaign
