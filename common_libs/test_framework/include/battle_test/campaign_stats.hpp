// A campaign's statistics: additive tallies of the counted battles, and the
// estimates made from them (Wilson intervals, Elo difference, sequential
// probability ratio test), all pure functions of counts. Tallies add up, so
// shards merged give the numbers one machine gives.
//
// The unit of a sample is the battle (each battle has its own seed), except
// for the survival rate, which counts rounds (see SideStats).
#pragma once

#include <battle_test/campaign_results.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace battle_test::campaign {

// 1.959964: the two-sided 95% quantile of the normal distribution.
inline constexpr double kZ95 = 1.959963984540054;

struct Interval {
    double low = 0;
    double high = 0;
    friend bool operator==(const Interval&, const Interval&) = default;
};

// The Wilson score interval of a proportion `successes / trials` (successes
// may count halves). [0, 1] when there are no trials.
[[nodiscard]] Interval wilson(double successes, double trials, double z = kZ95);

// One side's counts over the battles it played. A battle's outcome is read
// from its total score (the sum of its rounds' scores): a first place is the
// strictly highest total, a shared first a total equal to the highest with
// another side's. Failed battles are counted apart and in nothing else.
struct SideTally {
    std::int64_t battles = 0;
    std::int64_t firsts = 0;
    std::int64_t sharedFirsts = 0;
    std::int64_t rounds = 0;
    std::int64_t roundsSurvived = 0;
    std::int64_t scoreSum = 0;  // total score over the battles
    double shareSum = 0;        // sum over battles of the side's share of the battle's score
    double shareSquares = 0;    // sum of the squares of those shares
    std::int64_t failures = 0;  // failed battles that name this side
    SideTally& operator+=(const SideTally& other);
};

// Wins, draws and losses of the first of two sides against the second.
struct WinDrawLoss {
    std::int64_t wins = 0;
    std::int64_t draws = 0;
    std::int64_t losses = 0;
    [[nodiscard]] std::int64_t games() const { return wins + draws + losses; }
    // The other side's view.
    [[nodiscard]] WinDrawLoss flipped() const { return {losses, draws, wins}; }
    WinDrawLoss& operator+=(const WinDrawLoss& other);
    friend bool operator==(const WinDrawLoss&, const WinDrawLoss&) = default;
};

// Logistic Elo: the expected score of a side `elo` points stronger, and back.
// eloFromScore(0) is -infinity, eloFromScore(1) +infinity.
[[nodiscard]] double expectedScore(double elo);
[[nodiscard]] double eloFromScore(double score);

// Elo difference from a win/draw/loss count (draws score one half). The
// interval is the Wilson 95% interval of the score fraction, turned into
// Elo: it stays inside (-inf, +inf) as soon as the count has a win and a loss
// (or draws), and gives a finite bound on the side that is known from the
// first battle (e.g. a low bound after wins only). No battles: all zero
// with an infinite interval.
struct EloEstimate {
    double elo = 0;
    Interval interval;
};
[[nodiscard]] EloEstimate eloEstimate(const WinDrawLoss& count);

// Which outcomes the sequential test reads: pairs of battles that share a
// seed (the generalised test on the pentanomial count, campaign_pairs.hpp),
// or each battle alone (the Bernoulli test below). The bounds elo0 and elo1
// are logistic Elo, or normalised Elo (the pairs' spread as the unit).
enum class SprtModel { Pentanomial, Bernoulli };
enum class EloModel { Logistic, Normalized };

struct SprtParameters {
    double elo0 = 0;
    double elo1 = 10;
    double alpha = 0.05;
    double beta = 0.05;
    SprtModel model = SprtModel::Pentanomial;
    EloModel bounds = EloModel::Logistic;  // normalised bounds need the pentanomial model
};
// Throws std::invalid_argument unless elo0 < elo1 and alpha, beta are in
// (0, 1/2], and normalised bounds go with the pentanomial model.
void checkSprtParameters(const SprtParameters& parameters);

enum class SprtVerdict { Continue, AcceptH0, AcceptH1 };
[[nodiscard]] const char* sprtVerdictName(SprtVerdict verdict);  // "continue", "H0", "H1"

// The sequential probability ratio test of H0 "Elo difference = elo0"
// against H1 "= elo1", scoring a battle 1, 1/2, 0. The log-likelihood ratio
// is the Bernoulli one on the score: (W + D/2) ln(p1/p0) + (L + D/2)
// ln((1-p1)/(1-p0)) with p = expectedScore(elo); it is finite for every
// count, from the first battle. Bounds (Wald): lower ln(beta/(1-alpha)),
// upper ln((1-beta)/alpha); at or past a bound the test accepts.
struct SprtResult {
    double llr = 0;
    double lower = 0;
    double upper = 0;
    SprtVerdict verdict = SprtVerdict::Continue;
};
[[nodiscard]] SprtResult sprt(const WinDrawLoss& count, const SprtParameters& parameters);

// The counts of a whole ledger: the campaign's tally. Sides in the order of
// the campaign; `headToHead` only when the campaign has exactly two sides.
struct CampaignTally {
    std::vector<SideTally> sides;
    std::optional<WinDrawLoss> headToHead;  // the first side's view
    std::int64_t battles = 0;               // counted, failed ones included
    std::int64_t failedBattles = 0;
    std::int64_t unseededBattles = 0;
    CampaignTally& operator+=(const CampaignTally& other);
};

// The tally of one battle of `identity` (a failed battle counts only as failed).
[[nodiscard]] CampaignTally tallyBattle(const CampaignIdentity& identity, const BattleRecord& battle);
// The tally of a ledger: the sum of its battles' tallies.
[[nodiscard]] CampaignTally tallyLedger(const Ledger& ledger);

// One side's estimates.
struct SideStats {
    std::string label;
    std::string bot;
    SideTally tally;
    double winRate = 0;  // (firsts + sharedFirsts / 2) / battles
    Interval winRateInterval;
    double meanScore = 0;  // mean total score per battle
    // Mean over battles of the side's share of the battle's total score;
    // interval: mean +- 1.96 standard errors over battles, clipped to [0, 1]
    // ([0, 1] below two battles).
    double scoreShare = 0;
    Interval scoreShareInterval;
    // Rounds survived / rounds played, with the Wilson interval over rounds:
    // rounds of a battle start from their own positions, and a side survives
    // or not in each, so the round is the natural trial here.
    double survivalRate = 0;
    Interval survivalRateInterval;
};

struct HeadToHead {
    std::string first;  // label; the counts are its view
    std::string second;
    WinDrawLoss count;
    EloEstimate elo;
    std::optional<SprtResult> sprt;  // when parameters were given
};

[[nodiscard]] std::vector<SideStats> sideStats(const CampaignIdentity& identity, const CampaignTally& tally);
[[nodiscard]] std::optional<HeadToHead> headToHead(const CampaignIdentity& identity, const CampaignTally& tally,
                                                   const std::optional<SprtParameters>& sprtParameters);

// The LLR after each counted battle, in battle-index order (the sequential
// test as it reads the merged counts). Empty unless the campaign has two
// sides. Failed battles add a point with an unchanged LLR.
struct LlrPoint {
    int battle = 0;
    std::int64_t games = 0;  // battles in the head-to-head count so far
    double llr = 0;
};
[[nodiscard]] std::vector<LlrPoint> llrSeries(const Ledger& ledger, const SprtParameters& parameters);

}  // namespace battle_test::campaign
