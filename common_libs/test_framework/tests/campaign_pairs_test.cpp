// Pair statistics against values computed by hand from the formulas
// (pentanomial mean and variance, Elo, normalised Elo, LOS, the generalised
// SPRT), and the booking of battles into pairs, also across shards.
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_pairs.hpp>
#include <battle_test/campaign_verdict.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace battle_test::campaign {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

CampaignIdentity identity(const std::vector<std::string>& labels, const std::string& pairing = "all",
                          int battles = 100) {
    CampaignIdentity id;
    for (const std::string& label : labels) id.sides.push_back({label, label + " 1.0"});
    id.pairing = pairing;
    id.battles = battles;
    id.seed = 7;
    return id;
}

// A one-round battle with the given total scores (label, score).
BattleRecord battle(int index, const std::vector<std::pair<std::string, std::int64_t>>& scores) {
    BattleRecord record;
    record.battle = index;
    record.seed = 1000 + static_cast<std::uint64_t>(index);
    RoundRecord round;
    for (const auto& [label, score] : scores) round.sides.push_back({label, score, 0, false});
    record.rounds.push_back(round);
    return record;
}

TEST(CampaignPairs, SprtMatchesHandComputedValues) {
    // E.g. {1,0,0,0,0}: with a tenth of a pair in every class the counts
    // are 1.1 .1 .1 .1 .1 of 1.5, mean .1/1.5 x 2.5 = 1/6, mean square .1/1.5
    // x 1.875 = .125, variance .125 - 1/36 = .0972222; s0 = 1/2, s1 = 1/(1 +
    // 10^(-10/400)) = .5143868; LLR = 1 x .0143868 x (1/3 - 1.0143868) /
    // (2 x .0972222) = -.0503920.
    struct Case {
        Pentanomial counts;
        double elo0, elo1;
        EloModel bounds;
        double llr;
        SprtVerdict verdict;
    };
    const std::vector<Case> cases = {
        {{{1, 0, 0, 0, 0}}, 0, 10, EloModel::Logistic, -0.050392014062874045, SprtVerdict::Continue},
        {{{5, 10, 20, 10, 5}}, 0, 10, EloModel::Logistic, -0.06854458324873039, SprtVerdict::Continue},
        {{{2, 5, 20, 15, 8}}, 0, 10, EloModel::Logistic, 1.1498866678171382, SprtVerdict::Continue},
        // Every pair lost: no spread in the pairs, yet a finite LLR, which
        // decides after 9 pairs, not 8.
        {{{8, 0, 0, 0, 0}}, 0, 10, EloModel::Logistic, -2.5947000893838807, SprtVerdict::Continue},
        {{{9, 0, 0, 0, 0}}, 0, 10, EloModel::Logistic, -3.26954667953538, SprtVerdict::AcceptH0},
        {{{0, 0, 0, 0, 12}}, -10, 0, EloModel::Logistic, 5.761104603117152, SprtVerdict::AcceptH1},
        // A lopsided match: 15 pairs decide, where battles alone need about 120.
        {{{14, 1, 0, 0, 0}}, 0, 10, EloModel::Logistic, -6.792929473343987, SprtVerdict::AcceptH0},
        {{{3, 12, 30, 18, 7}}, 0, 5, EloModel::Normalized, 0.2731012537546158, SprtVerdict::Continue},
    };
    for (const Case& c : cases) {
        SprtParameters parameters{c.elo0, c.elo1, 0.05, 0.05, SprtModel::Pentanomial, c.bounds};
        const SprtResult result = pentanomialSprt(c.counts, parameters);
        SCOPED_TRACE(::testing::Message()
                     << "pairs " << c.counts.counts[0] << "," << c.counts.counts[1] << "," << c.counts.counts[2] << ","
                     << c.counts.counts[3] << "," << c.counts.counts[4]);
        EXPECT_NEAR(result.llr, c.llr, 1e-9);
        EXPECT_NEAR(result.lower, std::log(0.05 / 0.95), 1e-12);
        EXPECT_NEAR(result.upper, std::log(0.95 / 0.05), 1e-12);
        EXPECT_EQ(result.verdict, c.verdict);
    }
    // No pairs: nothing known, the test goes on.
    EXPECT_EQ(pentanomialSprt({}, {}).llr, 0);
    EXPECT_EQ(pentanomialSprt({}, {}).verdict, SprtVerdict::Continue);
}

TEST(CampaignPairs, SequentialTestFollowsTheModelAsked) {
    const WinDrawLoss battles{2, 0, 28};
    const Pentanomial pairs{{14, 1, 0, 0, 0}};
    SprtParameters parameters;
    EXPECT_EQ(sequentialTest(battles, pairs, parameters).llr, pentanomialSprt(pairs, parameters).llr);
    parameters.model = SprtModel::Bernoulli;
    EXPECT_EQ(sequentialTest(battles, pairs, parameters).llr, sprt(battles, parameters).llr);
    // The same 30 battles: the pairs decide, the battles alone do not.
    EXPECT_EQ(sprt(battles, parameters).verdict, SprtVerdict::Continue);
    parameters.bounds = EloModel::Normalized;
    EXPECT_THROW(checkSprtParameters(parameters), std::invalid_argument);
}

TEST(CampaignPairs, EstimateMatchesHandComputedValues) {
    // {2,5,20,15,8}: mean (5/4 + 20/2 + 15x3/4 + 8)/50 = .61, Elo -400
    // log10(1/.61 - 1) = 77.706. The spread with a tenth of a pair in every
    // class (2.1 5.1 20.1 15.1 8.1 of 50.5): mean square 21.875/50.5, mean
    // 30.85/50.5, variance .0636335, sd/sqrt(50) = .0356745; the interval
    // from .61 -+ 1.96 x .0356745; normalised (.61 - .5)/(sqrt 2 x .252257)
    // x 800/ln 10 = 107.13; LOS Phi(.11/.0356745) = .998977.
    const PairEstimate e = pairEstimate({{2, 5, 20, 15, 8}});
    EXPECT_NEAR(e.elo, 77.70609119370711, 1e-9);
    EXPECT_NEAR(e.eloInterval.low, 27.909817193361757, 1e-9);
    EXPECT_NEAR(e.eloInterval.high, 130.8802847300457, 1e-9);
    EXPECT_NEAR(e.normalizedElo, 107.12952803284287, 1e-9);
    EXPECT_NEAR(e.normalizedEloInterval.low, 39.033404575654416, 1e-9);
    EXPECT_NEAR(e.normalizedEloInterval.high, 175.22565149003134, 1e-9);
    EXPECT_NEAR(e.los, 0.9989768733023322, 1e-12);
    const PairMoments m = pairMoments({{2, 5, 20, 15, 8}});
    EXPECT_NEAR(m.mean, 0.61, 1e-15);
    EXPECT_NEAR(m.variance, 0.0629, 1e-15);

    // The second side's view mirrors the first's.
    const PairEstimate flipped = pairEstimate(Pentanomial{{2, 5, 20, 15, 8}}.flipped());
    EXPECT_NEAR(flipped.elo, -e.elo, 1e-9);
    EXPECT_NEAR(flipped.los, 1 - e.los, 1e-12);

    // Every pair won: an infinite Elo, but a finite low bound, not a point.
    const PairEstimate sweep = pairEstimate({{0, 0, 0, 0, 6}});
    EXPECT_EQ(sweep.elo, kInf);
    EXPECT_NEAR(sweep.eloInterval.low, 326.62011116115036, 1e-9);
    EXPECT_EQ(sweep.eloInterval.high, kInf);
    // One pair lost: no certainty of anything yet, the interval holds 0.
    const PairEstimate one = pairEstimate({{1, 0, 0, 0, 0}});
    EXPECT_EQ(one.eloInterval.low, -kInf);
    EXPECT_NEAR(one.eloInterval.high, 78.52884624829062, 1e-9);
    EXPECT_NEAR(one.los, 0.054404715020272845, 1e-12);
    // Nine lost: below 0.
    EXPECT_NEAR(pairEstimate({{9, 0, 0, 0, 0}}).eloInterval.high, -401.58234690865413, 1e-9);
    const PairEstimate even = pairEstimate({{0, 0, 4, 0, 0}});
    EXPECT_EQ(even.elo, 0);
    EXPECT_EQ(even.normalizedElo, 0);
    EXPECT_EQ(even.los, 0.5);
    EXPECT_NEAR(even.eloInterval.high, 81.72680220806838, 1e-9);
    const PairEstimate none = pairEstimate({});
    EXPECT_EQ(none.eloInterval.low, -kInf);
    EXPECT_EQ(none.eloInterval.high, kInf);
}

TEST(CampaignPairs, DifferenceIntervalUsesStudentsT) {
    // Differences .1, .2, .3: mean .2, sd .1, t(2) = 4.302653.
    ShareDifferences d;
    for (const double x : {0.1, 0.2, 0.3}) d += {1, x, x * x};
    const DifferenceEstimate e = differenceEstimate(d);
    EXPECT_EQ(e.groups, 3);
    EXPECT_NEAR(e.mean, 0.2, 1e-12);
    EXPECT_NEAR(e.interval.low, 0.2 - 4.302652729749464 * 0.1 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(e.interval.high, 0.2 + 4.302652729749464 * 0.1 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(studentT95(1), 12.706204736174707, 1e-9);
    EXPECT_NEAR(studentT95(1000000), kZ95, 1e-5);
    // One group: the mean, no interval yet.
    const DifferenceEstimate one = differenceEstimate({1, -0.05, 0.0025});
    EXPECT_EQ(one.mean, -0.05);
    EXPECT_EQ(one.interval, (Interval{-1, 1}));
}

TEST(CampaignPairs, BattlesAreBookedAsPairsWhateverTheirOrder) {
    const CampaignIdentity id = identity({"A", "B"});
    // Pair 0: A wins both (4 half points); pair 1: one each (2); pair 2: A
    // shares one first and loses the other (1); battle 6 waits for battle 7.
    const std::vector<BattleRecord> battles = {battle(0, {{"A", 300}, {"B", 100}}), battle(1, {{"B", 100}, {"A", 300}}),
                                               battle(2, {{"A", 300}, {"B", 100}}), battle(3, {{"B", 300}, {"A", 100}}),
                                               battle(4, {{"A", 200}, {"B", 200}}), battle(5, {{"B", 300}, {"A", 100}}),
                                               battle(6, {{"A", 300}, {"B", 100}})};
    std::vector<BattleRecord> shuffled = battles;
    std::mt19937 random(3);
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        Ledger ledger;
        ledger.identity = id;
        ledger.battles = shuffled;
        const PairTally tally = tallyPairs(ledger);
        EXPECT_EQ(tally.pentanomial, (Pentanomial{{0, 1, 1, 0, 1}}));
        EXPECT_EQ(tally.pairedBattles, 6);
        EXPECT_EQ(tally.unpairedBattles, 1);
        // Share differences: pair 0 +.5, pair 1 0, pair 2 (0 - .5)/2.
        EXPECT_EQ(tally.shareDifference.groups, 3);
        EXPECT_NEAR(tally.shareDifference.sum, 0.5 + 0 - 0.25, 1e-12);
    }
    // A pair with a failed battle is no pair; its battles stay unpaired.
    Ledger ledger;
    ledger.identity = id;
    ledger.battles = {battle(0, {{"A", 300}, {"B", 100}}), battle(1, {})};
    ledger.battles[1].rounds.clear();
    ledger.battles[1].failure = FailureRecord{"B", "crashed"};
    const PairTally failed = tallyPairs(ledger);
    EXPECT_EQ(failed.pentanomial.pairs(), 0);
    EXPECT_EQ(failed.unpairedBattles, 2);
}

TEST(CampaignPairs, VersionsCompareTheTwoSidesOnTheSameSeedAndOrder) {
    const CampaignIdentity id = identity({"new", "base", "Rover"}, "versions");
    EXPECT_EQ(groupSize(3, "versions"), 4);
    // The schedule: new against Rover both ways, then base on the same seed.
    for (int k = 0; k < 8; ++k) {
        const ScheduledBattle b = scheduleBattle(3, Pairing::Versions, 7, k);
        const std::vector<std::vector<int>> expected = {{0, 2}, {2, 0}, {1, 2}, {2, 1}};
        EXPECT_EQ(b.sides, expected[static_cast<std::size_t>(k % 4)]) << "battle " << k;
        EXPECT_EQ(b.seed, scheduleBattle(3, Pairing::Versions, 7, k / 4 * 4).seed) << "battle " << k;
    }
    // new takes .9 and .8 of the battles' scores, base .9 and .6 on the same
    // seeds: a difference of (0 + .2) / 2 = .1; both win every battle.
    Ledger ledger;
    ledger.identity = id;
    ledger.battles = {battle(0, {{"new", 90}, {"Rover", 10}}), battle(1, {{"Rover", 20}, {"new", 80}}),
                      battle(2, {{"base", 90}, {"Rover", 10}}), battle(3, {{"Rover", 40}, {"base", 60}})};
    const PairTally tally = tallyPairs(ledger);
    EXPECT_EQ(tally.shareDifference.groups, 1);
    EXPECT_NEAR(tally.shareDifference.sum, 0.1, 1e-12);
    EXPECT_EQ(tally.pentanomial.pairs(), 0);  // three sides: no head to head
    const Summary summary = summarize(ledger, std::nullopt);
    ASSERT_TRUE(summary.shareDifference);
    EXPECT_NEAR(summary.shareDifference->mean, 0.1, 1e-12);
    EXPECT_EQ(summary.sides[0].winRate, 1);
    EXPECT_EQ(summary.sides[1].winRate, 1);
}

TEST(CampaignPairs, ShardsHoldWholeGroupsAndMergeCountsEveryPair) {
    for (const auto& [sides, pairing] :
         {std::pair{2, Pairing::All}, std::pair{3, Pairing::Versions}, std::pair{4, Pairing::Gauntlet}}) {
        const int size = groupSize(sides, pairingName(pairing));
        for (const int count : {2, 3, 5}) {
            for (int k = 0; k < 60; ++k) {
                int owner = -1;
                for (int i = 0; i < count; ++i) {
                    if (inShard(k, {i, count}, size)) owner = i;
                }
                // Every battle of a group lives in the shard of the group's first battle.
                const int first = k / size * size;
                EXPECT_TRUE(inShard(first, {owner, count}, size)) << "battle " << k << " of " << count << " shards";
            }
        }
    }
    // Two shards' ledgers, merged as mergeLedgers does (battles put
    // together), count the same pairs as one file; each alone has no half pair.
    const CampaignIdentity id = identity({"A", "B"}, "all", 8);
    std::vector<BattleRecord> all;
    all.reserve(8);
    for (int k = 0; k < 8; ++k) {
        all.push_back(k % 3 == 0 ? battle(k, {{"A", 100}, {"B", 300}}) : battle(k, {{"A", 300}, {"B", 100}}));
    }
    Ledger whole{id, all, {}, 0};
    PairTally summed;
    for (int shard = 0; shard < 2; ++shard) {
        Ledger part{id, {}, {}, 0};
        for (const BattleRecord& b : all) {
            if (inShard(b.battle, {shard, 2}, 2)) part.battles.push_back(b);
        }
        const PairTally t = tallyPairs(part);
        EXPECT_EQ(t.unpairedBattles, 0) << "shard " << shard;
        summed.pentanomial += t.pentanomial;
    }
    EXPECT_EQ(summed.pentanomial, tallyPairs(whole).pentanomial);
    EXPECT_EQ(tallyPairs(whole).pentanomial, (Pentanomial{{0, 0, 3, 0, 1}}));
}

TEST(CampaignPairs, ScoreShareDifferenceGateReadsTheInterval) {
    const CampaignIdentity id = identity({"new", "base (1a2b3c4)", "Rover"}, "versions");
    Ledger ledger;
    ledger.identity = id;
    // Four seeds: new always takes .84 against Rover, base .92; both win.
    for (int g = 0; g < 4; ++g) {
        const int k = 4 * g;
        const std::int64_t jitter = g % 2;
        ledger.battles.push_back(battle(k, {{"new", 84 + jitter}, {"Rover", 16 - jitter}}));
        ledger.battles.push_back(battle(k + 1, {{"Rover", 16}, {"new", 84}}));
        ledger.battles.push_back(battle(k + 2, {{"base (1a2b3c4)", 92}, {"Rover", 8}}));
        ledger.battles.push_back(battle(k + 3, {{"Rover", 8}, {"base (1a2b3c4)", 92}}));
    }
    const Summary summary = summarize(ledger, std::nullopt);
    const Gate gate = parseGate("new score-share >= base - 0.02");
    EXPECT_EQ(gate.metric, Metric::ScoreShareDifference);
    EXPECT_EQ(gate.label, "new");
    EXPECT_EQ(gate.other, "base");
    EXPECT_EQ(gate.value, -0.02);
    const Verdict verdict = evaluate(summary, {gate}, false);
    ASSERT_EQ(verdict.gates.size(), 1U);
    EXPECT_FALSE(verdict.gates[0].holds);  // a loss of .08 is caught
    EXPECT_LT(verdict.gates[0].measured, -0.07);
    // Seen from the other side, the same difference holds.
    EXPECT_TRUE(evaluate(summary, {parseGate("base score-share >= new + 0.05")}, false).passed);
    // The win rate alone sees nothing.
    EXPECT_TRUE(evaluate(summary, {parseGate("new win-rate >= 0.5")}, false).passed);
    EXPECT_THROW(checkGate(parseGate("new score-share >= Rover"), id, false), GateError);
    EXPECT_THROW(checkGate(parseGate("new score-share >= nobody - 0.1"), id, false), GateError);
    EXPECT_THROW((void)parseGate("new win-rate >= base"), GateError);
}

}  // namespace
}  // namespace battle_test::campaign
