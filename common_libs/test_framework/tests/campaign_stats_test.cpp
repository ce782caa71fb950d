// Campaign statistics against values computed by hand from the formulas
// (Wilson interval, logistic Elo, Bernoulli SPRT), and the tallies of small
// battles.
#include <battle_test/campaign_stats.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace battle_test::campaign {
namespace {

// Expected where a record has no finite Elo bound, such as wins only, and also used as a
// hypothesis that the SPRT must refuse.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-9;

// Infinity minus infinity is NaN, which lies within no tolerance. Infinite expectations are
// therefore compared with ==, which checks the sign as well.
void expectNear(double actual, double expected, double tolerance) {
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected);
    } else {
        EXPECT_NEAR(actual, expected, tolerance);
    }
}

TEST(CampaignStats, WilsonIntervalMatchesHandComputedValues) {
    struct Case {
        double successes, trials, low, high;
    };
    // The bounds are those of a 95% interval, with z = 1.959964. For 0 of 10 the upper bound
    // reduces to z² / (n + z²) = 3.8415 / 13.8415 = 0.27753, and 10 of 10 mirrors it as 1 -
    // 0.27753 = 0.72247.
    const std::vector<Case> cases = {
        {0, 10, 0.0, 0.2775327999},
        {10, 10, 0.7224672001, 1.0},
        {5, 10, 0.2365930905, 0.7634069095},
        {9, 10, 0.5958499732, 0.9821237869},
        {18, 20, 0.6989663548, 0.9721335188},
        {1, 1, 0.2065493144, 1.0},
        {19.5, 20, 0.7995466550, 0.9973844449},  // half wins (shared firsts) count
        {0, 0, 0.0, 1.0},                        // nothing known yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.successes << "/" << c.trials);
        const Interval interval = wilson(c.successes, c.trials);
        EXPECT_NEAR(interval.low, c.low, 1e-9);
        EXPECT_NEAR(interval.high, c.high, 1e-9);
    }
    // At the ends the bound is exactly 0 or 1, not a rounding away from it.
    EXPECT_EQ(wilson(7, 7).high, 1.0);
    EXPECT_EQ(wilson(0, 7).low, 0.0);
}

TEST(CampaignStats, EloEstimateMatchesHandComputedValues) {
    struct Case {
        WinDrawLoss count;
        double elo, low, high;
    };
    // The estimate is 400 * log10(s / (1 - s)) for the score s, with a draw as half a win: 6-0-4
    // gives s = 0.6 and 400 * log10(1.5) = 70.44. The bounds put the Wilson bounds of s through
    // the same formula. For 10-0-0 the lower one is 0.72247, which gives 166.2. Without games the
    // estimate is 0, but the interval is unbounded.
    const std::vector<Case> cases = {
        {{6, 0, 4}, 70.43650362227247, -136.8285873533219, 277.7015945978667},
        // Two draws score as one win and one loss.
        {{5, 2, 3}, 70.43650362227247, -136.8285873533219, 277.7015945978667},
        {{60, 10, 30}, 107.53812491703204, 36.64691675954084, 178.4293330745231},
        // Wins only: a finite low bound from the first battles.
        {{10, 0, 0}, kInf, 166.20152718389093, kInf},
        {{0, 0, 3}, -kInf, -kInf, 42.949970928244085},
        {{0, 0, 0}, 0, -kInf, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count.wins << "-" << c.count.draws << "-" << c.count.losses);
        const EloEstimate estimate = eloEstimate(c.count);
        expectNear(estimate.elo, c.elo, 1e-6);
        expectNear(estimate.interval.low, c.low, 1e-6);
        expectNear(estimate.interval.high, c.high, 1e-6);
    }
    // The two conversions must undo each other, checked once from each side: a score of 0.8 is 400
    // * log10(4) = 240.8 Elo and comes back as 0.8.
    EXPECT_NEAR(expectedScore(eloFromScore(0.8)), 0.8, kTolerance);
    EXPECT_NEAR(eloFromScore(expectedScore(-250)), -250, 1e-9);
}

TEST(CampaignStats, SprtMatchesHandComputedValues) {
    struct Case {
        WinDrawLoss count;
        SprtParameters parameters;
        // The bounds come from the error rates alone: lower is ln(beta / (1 - alpha)) and upper is
        // ln((1 - beta) / alpha). With 0.05 and 0.1 that is ln(0.1 / 0.95) = -2.2513 and ln(0.9 /
        // 0.05) = 2.8904, so the case with unequal rates shows a mix-up of the two.
        double llr, lower, upper;
        SprtVerdict verdict;
    };
    // Parameters are the Elo of H0, the Elo of H1, alpha and beta. A win adds ln(p1 / p0) and a
    // loss ln((1 - p1) / (1 - p0)), where p is the expected score. For 0 against 10 Elo these are
    // 0.028368 and -0.029196. A draw adds half of each, so 60-10-30 gives 65 * 0.028368 - 35 *
    // 0.029196 = 0.8221.
    const std::vector<Case> cases = {
        // The first battle already gives a finite LLR.
        {{1, 0, 0}, {0, 10, 0.05, 0.05}, 0.0283681601, -2.9444389792, 2.9444389792, SprtVerdict::Continue},
        {{0, 0, 1}, {0, 10, 0.05, 0.05}, -0.0291964673, -2.9444389792, 2.9444389792, SprtVerdict::Continue},
        {{60, 10, 30}, {0, 10, 0.05, 0.05}, 0.8220540486, -2.9444389792, 2.9444389792, SprtVerdict::Continue},
        {{300, 0, 200}, {0, 50, 0.05, 0.05}, 9.2312958061, -2.9444389792, 2.9444389792, SprtVerdict::AcceptH1},
        {{40, 0, 60}, {0, 50, 0.05, 0.1}, -3.9102035713, -2.2512917986, 2.8903717579, SprtVerdict::AcceptH0},
        {{100, 0, 100}, {-5, 5, 0.05, 0.05}, 0.0, -2.9444389792, 2.9444389792, SprtVerdict::Continue},
        {{0, 0, 0}, {0, 10, 0.05, 0.05}, 0.0, -2.9444389792, 2.9444389792, SprtVerdict::Continue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count.wins << "-" << c.count.draws << "-" << c.count.losses);
        const SprtResult result = sprt(c.count, c.parameters);
        EXPECT_NEAR(result.llr, c.llr, 1e-9);
        EXPECT_NEAR(result.lower, c.lower, 1e-9);
        EXPECT_NEAR(result.upper, c.upper, 1e-9);
        EXPECT_EQ(result.verdict, c.verdict);
    }
}

TEST(CampaignStats, SprtRefusesParametersThatDefineNoTest) {
    // In turn: equal hypotheses, under which no game could move the LLR; hypotheses in falling
    // order; an alpha of 0, which would divide by zero in the upper bound; a beta of 0.6; and an
    // infinite Elo.
    const std::vector<SprtParameters> bad = {
        {10, 10, 0.05, 0.05}, {10, 0, 0.05, 0.05}, {0, 10, 0, 0.05}, {0, 10, 0.05, 0.6}, {0, kInf, 0.05, 0.05}};
    for (const SprtParameters& parameters : bad) {
        EXPECT_THROW(checkSprtParameters(parameters), std::invalid_argument);
        // sprt must refuse them by itself too, so a caller that has not run the check first gets
        // the same exception instead of a meaningless verdict.
        EXPECT_THROW((void)sprt({1, 0, 0}, parameters), std::invalid_argument);
    }
}

// Both sides are the same bot in the same version, so only the labels tell them apart. The numbers
// are two rounds, ten battles and campaign seed 7.
CampaignIdentity twoSides() { return {{{"new", "Vireo 1.1"}, {"old", "Vireo 1.1"}}, "all", 2, 10, 7, {}}; }

BattleRecord battle(int index, std::int64_t newFirst, std::int64_t oldFirst, std::int64_t newSecond,
                    std::int64_t oldSecond) {
    BattleRecord record;
    record.battle = index;
    record.seed = 100 + static_cast<std::uint64_t>(index);
    // Round 2 lists "old" first, so a tally has to find sides by label and not by position. Ranks
    // and survival are fixed whatever the scores are: "old" dies in round 1 of every battle built
    // here, and rank 1 may go with the lower score.
    record.rounds = {{1, {{"new", newFirst, 1, true}, {"old", oldFirst, 2, false}}},
                     {2, {{"old", oldSecond, 1, true}, {"new", newSecond, 2, true}}}};
    return record;
}

TEST(CampaignStats, BattleOutcomeComesFromTheTotalScore) {
    const CampaignIdentity identity = twoSides();
    // new: 300 + 50 = 350, old: 100 + 150 = 250; new wins though it lost round 2.
    const CampaignTally won = tallyBattle(identity, battle(0, 300, 100, 50, 150));
    ASSERT_TRUE(won.headToHead.has_value());
    EXPECT_EQ(*won.headToHead, (WinDrawLoss{1, 0, 0}));
    // A first is counted per battle, not per round: each side leads one round here, yet only "new"
    // gets one.
    EXPECT_EQ(won.sides[0].firsts, 1);
    EXPECT_EQ(won.sides[1].firsts, 0);
    EXPECT_EQ(won.sides[0].scoreSum, 350);
    EXPECT_EQ(won.sides[1].scoreSum, 250);
    // The share is taken once from the battle's totals. Adding the shares of the rounds would give
    // 300 / 400 + 50 / 200 = 1.0 instead of 0.583.
    EXPECT_NEAR(won.sides[0].shareSum, 350.0 / 600, kTolerance);
    EXPECT_EQ(won.sides[0].rounds, 2);
    EXPECT_EQ(won.sides[0].roundsSurvived, 2);
    EXPECT_EQ(won.sides[1].roundsSurvived, 1);

    // Equal totals: a draw and a shared first for both.
    const CampaignTally drawn = tallyBattle(identity, battle(1, 200, 100, 0, 100));
    EXPECT_EQ(*drawn.headToHead, (WinDrawLoss{0, 1, 0}));
    EXPECT_EQ(drawn.sides[0].sharedFirsts, 1);
    EXPECT_EQ(drawn.sides[1].sharedFirsts, 1);
    EXPECT_EQ(drawn.sides[0].firsts + drawn.sides[1].firsts, 0);

    // No score at all: an even split of the share.
    const CampaignTally empty = tallyBattle(identity, battle(2, 0, 0, 0, 0));
    EXPECT_NEAR(empty.sides[1].shareSum, 0.5, kTolerance);

    // A failed battle counts as failed, against the side named, and nowhere else.
    BattleRecord failed{3, 103, false, {}, FailureRecord{"old", "bot crashed"}};
    const CampaignTally failure = tallyBattle(identity, failed);
    EXPECT_EQ(failure.battles, 1);
    EXPECT_EQ(failure.failedBattles, 1);
    EXPECT_EQ(failure.unseededBattles, 1);
    EXPECT_EQ(failure.sides[1].failures, 1);
    // Neither side's battle count grows, so a failed battle does not enter the denominator of the
    // rates.
    EXPECT_EQ(failure.sides[0].battles + failure.sides[1].battles, 0);
    EXPECT_EQ(failure.headToHead->games(), 0);
}

TEST(CampaignStats, ThreeSidesShareOnlyTheirBattles) {
    const CampaignIdentity identity{{{"a", "A 1"}, {"b", "B 1"}, {"c", "C 1"}}, "gauntlet", 1, 4, 1, {}};
    Ledger ledger;
    ledger.identity = identity;
    ledger.battles = {{0, 1, true, {{1, {{"a", 90, 1, true}, {"b", 10, 2, false}}}}, std::nullopt},
                      {1, 2, true, {{1, {{"a", 30, 2, false}, {"c", 70, 1, true}}}}, std::nullopt}};
    const CampaignTally tally = tallyLedger(ledger);
    // A head-to-head exists only for a campaign of two sides. With three it is absent, whereas two
    // sides without a finished game have one with zero games.
    EXPECT_FALSE(tally.headToHead.has_value());
    EXPECT_EQ(tally.sides[0].battles, 2);
    EXPECT_EQ(tally.sides[1].battles, 1);
    EXPECT_EQ(tally.sides[2].battles, 1);
    const std::vector<SideStats> stats = sideStats(identity, tally);
    // Side a won one of its two battles and c its only one. Dividing by the campaign's battles
    // instead would give c 0.5.
    EXPECT_DOUBLE_EQ(stats[0].winRate, 0.5);
    EXPECT_DOUBLE_EQ(stats[2].winRate, 1.0);
    EXPECT_DOUBLE_EQ(stats[0].meanScore, 60);
    EXPECT_DOUBLE_EQ(stats[0].scoreShare, 0.6);  // (0.9 + 0.3) / 2
    // Sample standard deviation of {0.9, 0.3} is 0.424264, standard error 0.3, half width 1.959964 * 0.3 = 0.587989.
    EXPECT_NEAR(stats[0].scoreShareInterval.low, 0.0120108, 1e-6);
    // 0.6 + 0.587989 is above 1, so the bound is cut off at the largest possible share.
    EXPECT_NEAR(stats[0].scoreShareInterval.high, 1.0, kTolerance);
    EXPECT_DOUBLE_EQ(stats[0].survivalRate, 0.5);
    EXPECT_FALSE(headToHead(identity, tally, SprtParameters{}).has_value());
}

TEST(CampaignStats, TalliesOfPartsAddUpToTheTallyOfTheWhole) {
    const CampaignIdentity identity = twoSides();
    Ledger whole;
    whole.identity = identity;
    Ledger even;
    even.identity = identity;
    Ledger odd;
    odd.identity = identity;
    for (int index = 0; index < 10; ++index) {
        // "new" totals 13 * index against a constant 65, so battles 0 to 4 are losses, 5 is a draw
        // and 7 to 9 are wins. With the failure at 6, each kind of outcome occurs.
        BattleRecord record = index == 6 ? BattleRecord{6, 106, true, {}, FailureRecord{"new", "left"}}
                                         : battle(index, 10 * std::int64_t{index}, 45, 3 * std::int64_t{index}, 20);
        whole.battles.push_back(record);
        (index % 2 == 0 ? even : odd).battles.push_back(record);
    }
    CampaignTally sum = tallyLedger(even);
    sum += tallyLedger(odd);
    const CampaignTally all = tallyLedger(whole);
    EXPECT_EQ(*sum.headToHead, *all.headToHead);
    EXPECT_EQ(sum.battles, 10);
    EXPECT_EQ(sum.failedBattles, 1);
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_EQ(sum.sides[side].firsts, all.sides[side].firsts);
        EXPECT_EQ(sum.sides[side].scoreSum, all.sides[side].scoreSum);
        EXPECT_EQ(sum.sides[side].failures, all.sides[side].failures);
        // Adding doubles in another order can round differently, so this sum gets a tolerance
        // while the counts and scores must match exactly.
        EXPECT_NEAR(sum.sides[side].shareSquares, all.sides[side].shareSquares, kTolerance);
    }
    // The second side's view is the first's, flipped.
    EXPECT_EQ(all.headToHead->flipped().wins, all.headToHead->losses);
}

TEST(CampaignStats, LlrSeriesFollowsBattleIndexWhateverTheRecordOrder) {
    Ledger ledger;
    ledger.identity = twoSides();
    // Recorded as they finished: 2, 0, 1.
    ledger.battles = {battle(2, 0, 10, 0, 10), battle(0, 10, 0, 10, 0), battle(1, 10, 0, 10, 0)};
    const SprtParameters parameters{0, 10, 0.05, 0.05};
    // "new" wins battles 0 and 1 and loses battle 2, which was recorded first. Taken in record
    // order, the series would start with the loss at -0.0292 instead of the win at 0.0284.
    const std::vector<LlrPoint> series = llrSeries(ledger, parameters);
    ASSERT_EQ(series.size(), 3U);
    EXPECT_EQ(series[0].battle, 0);
    EXPECT_EQ(series[2].battle, 2);
    EXPECT_NEAR(series[0].llr, 0.0283681601, 1e-9);
    EXPECT_NEAR(series[1].llr, 2 * 0.0283681601, 1e-9);
    EXPECT_NEAR(series[2].llr, 2 * 0.0283681601 - 0.0291964673, 1e-9);
    // Each point carries the games counted up to it, so the last one covers all three.
    EXPECT_EQ(series[2].games, 3);
}

}  // namespace
}  // namespace battle_test::campaign
