// Statistics on pairs of battles: the battles of a group that share a seed
// (each start order once) are one sample, as engine testers count games
// played from the same opening with colours reversed. Counting the pair
// instead of its two battles removes the seed's share of the variance, so
// a lopsided match is told apart in far fewer battles.
//
// Two measures:
//  - head to head (a campaign of two sides): the first side's points in a
//    pair (a battle's first place 1, a shared first 1/2, else 0; 0, 1/2, 1,
//    3/2 or 2 per pair) counted by value, the pentanomial count; from it the
//    Elo difference, the normalised Elo, the likelihood of superiority and a
//    generalised sequential probability ratio test;
//  - score comparison of the first two sides (two versions of a bot): in
//    each battle of a group, the first side's share of the battle's score
//    less the second's on the same seed and start order (in the same battle
//    head to head; against the same opponent with the "versions" pairing).
//    A group's difference is the mean over its battles.
//
// A group counts once all its battles are counted and none failed. A group
// that is not whole (a shard that holds part of it, a campaign stopped or
// cut mid-group, a failed battle) counts in no pair statistic; its battles
// still count in everything per battle (win rates, the Bernoulli test), and
// the reports say how many battles were left unpaired.
#pragma once

#include <battle_test/campaign_results.hpp>
#include <battle_test/campaign_stats.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace battle_test::campaign {

// How many battles one seed's group holds (campaign.hpp's schedule): "all"
// one per side; "gauntlet" two; "versions" two with two sides, else four.
[[nodiscard]] int groupSize(int sideCount, const std::string& pairing);

// counts[i]: pairs in which the first side made i half points (i = 0..4).
struct Pentanomial {
    std::array<std::int64_t, 5> counts{};
    [[nodiscard]] std::int64_t pairs() const;
    [[nodiscard]] Pentanomial flipped() const;  // the second side's view
    Pentanomial& operator+=(const Pentanomial& other);
    friend bool operator==(const Pentanomial&, const Pentanomial&) = default;
};

// The per-group score-share differences of the first side less the second.
struct ShareDifferences {
    std::int64_t groups = 0;
    double sum = 0;
    double squares = 0;
    ShareDifferences& operator+=(const ShareDifferences& other);
};

struct PairTally {
    Pentanomial pentanomial;           // two sides only
    ShareDifferences shareDifference;  // when the campaign compares its first two sides
    std::int64_t pairedBattles = 0;    // battles in whole groups
    std::int64_t unpairedBattles = 0;  // counted battles in groups not whole
};

// Books battles into their groups and counts each group once it is whole
// (fastchess's habit: the first half waits for the second). Battles may
// come in any order; a battle index given twice is ignored the second time.
class PairBook {
public:
    explicit PairBook(const CampaignIdentity& identity);
    void add(const BattleRecord& battle);
    // The whole groups so far, and the battles still waiting for their group.
    [[nodiscard]] PairTally tally() const;

private:
    void book(const std::vector<const BattleRecord*>& group);
    CampaignIdentity identity_;
    int size_ = 1;
    bool headToHead_ = false;
    bool compares_ = false;
    std::map<int, std::vector<BattleRecord>> waiting_;  // by group number
    PairTally done_;
};

// The pair tally of a whole ledger.
[[nodiscard]] PairTally tallyPairs(const Ledger& ledger);

// Mean and spread of the pairs' scores, as fractions of a game (a_i = i/4).
struct PairMoments {
    double mean = 0.5;
    double variance = 0;  // per pair, divided by N
};
[[nodiscard]] PairMoments pairMoments(const Pentanomial& counts);

// From the pentanomial count: the Elo difference of the pairs' mean score,
// with its 95% interval (mean +- 1.96 sd / sqrt(N), turned into Elo), the
// normalised Elo ((mean - 1/2) / (sqrt 2 sd), the t-value of a game, times
// 800 / ln 10) with its interval, and the likelihood of superiority
// Phi((mean - 1/2) / (sd / sqrt N)). The spread sd is taken as the
// sequential test takes it, with a tenth of a pair in every class, so that
// a few pairs all alike give an interval, not a point. No pairs: zeros,
// infinite intervals, LOS 1/2.
struct PairEstimate {
    double elo = 0;
    Interval eloInterval;
    double normalizedElo = 0;
    Interval normalizedEloInterval;
    double los = 0.5;
};
[[nodiscard]] PairEstimate pairEstimate(const Pentanomial& counts);

// The generalised SPRT on the pairs' empirical distribution, in the form
// fishtest and fastchess use: with the pairs' mean score m and variance v,
// LLR = N (s1 - s0) (2 m - s0 - s1) / (2 v), the normal approximation of
// the likelihood ratio of the distributions nearest the data with mean s0
// and s1 (exact for small differences). A lopsided match, whose pairs vary
// little, decides in few pairs. Before m and v are taken, every class gets
// a tenth of a pair (half a pair in all, spread evenly): that keeps v above
// 0 when every pair has the same result, and keeps the first few pairs from
// deciding alone (with every pair lost, 9 pairs decide against 10 Elo). N is the pairs played. Logistic bounds: s =
// expectedScore (elo). Normalised bounds: s = 1/2 + nelo ln10 / 800 * sqrt(2 v). Bounds and verdict as the Bernoulli
// test's (Wald). `parameters.bounds` says how elo0 and elo1 read; `model` is not looked at.
[[nodiscard]] SprtResult pentanomialSprt(const Pentanomial& counts, const SprtParameters& parameters);

// The test `parameters.model` names: the pentanomial one on `pairs`, or
// the Bernoulli one on `battles` (the head-to-head count).
[[nodiscard]] SprtResult sequentialTest(const WinDrawLoss& battles, const Pentanomial& pairs,
                                        const SprtParameters& parameters);

// The mean difference with the 95% interval of Student's t over groups
// ([-1, 1] below two groups).
struct DifferenceEstimate {
    std::int64_t groups = 0;
    double mean = 0;
    Interval interval{-1, 1};
};
[[nodiscard]] DifferenceEstimate differenceEstimate(const ShareDifferences& differences);

// The standard normal distribution function, and Student's t two-sided 95%
// quantile with `df` degrees of freedom (df >= 1).
[[nodiscard]] double normalCdf(double x);
[[nodiscard]] double studentT95(std::int64_t df);

}  // namespace battle_test::campaign
