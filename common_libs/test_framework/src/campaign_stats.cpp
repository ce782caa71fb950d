/*
 * Turns battle records into additive counts, and those counts into rates, intervals, Elo estimates
 * and a sequential test. tallyBattle maps one record to a tally of a single battle, and += merges
 * such tallies, which is all tallyLedger does. sideStats and headToHead work on the merged tally
 * afterwards; that is possible because sums and sums of squares are kept instead of means.
 * llrSeries replays the battles by number and tests after each one. A label that the identity does
 * not hold ends in std::invalid_argument.
 */
#include <battle_test/campaign_stats.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace battle_test::campaign {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::size_t sideIndex(const CampaignIdentity& identity, const std::string& label) {
    for (std::size_t i = 0; i < identity.sides.size(); ++i) {
        if (identity.sides[i].label == label) return i;
    }
    throw std::invalid_argument("unknown side \"" + label + "\"");
}

}  // namespace

// The Wilson score interval for a proportion. `successes` may be fractional, as draws and shared
// firsts count half. With 5 of 10 and z = 1.96 the centre is 0.5 and the half width about 0.263,
// giving roughly 0.237 to 0.763. Without trials the answer is the whole range, so missing data
// never looks like evidence.
Interval wilson(double successes, double trials, double z) {
    if (trials <= 0) return {0, 1};
    const double p = successes / trials;
    const double z2 = z * z;
    const double denominator = 1 + z2 / trials;
    const double centre = (p + z2 / (2 * trials)) / denominator;
    const double half = z / denominator * std::sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials));
    // At the ends the bound is exact: rounding must not move it off 0 or 1
    // (an Elo bound made from it would turn finite).
    return {successes <= 0 ? 0.0 : std::max(0.0, centre - half),
            successes >= trials ? 1.0 : std::min(1.0, centre + half)};
}

// The fields added here are plain sums, so a mean or variance must be worked out after merging and
// never stored in the tally.
SideTally& SideTally::operator+=(const SideTally& other) {
    battles += other.battles;
    firsts += other.firsts;
    sharedFirsts += other.sharedFirsts;
    rounds += other.rounds;
    roundsSurvived += other.roundsSurvived;
    scoreSum += other.scoreSum;
    shareSum += other.shareSum;
    shareSquares += other.shareSquares;
    failures += other.failures;
    return *this;
}

WinDrawLoss& WinDrawLoss::operator+=(const WinDrawLoss& other) {
    wins += other.wins;
    draws += other.draws;
    losses += other.losses;
    return *this;
}

// The logistic Elo curve: 0 gives 0.5, and 400 gives 1 / 1.1, about 0.909.
double expectedScore(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

// The inverse of expectedScore: 0.75 gives about +191. The guards keep 0 and 1 away from the
// division and the logarithm and return the limits instead.
double eloFromScore(double score) {
    if (score <= 0) return -kInfinity;
    if (score >= 1) return kInfinity;
    return -400 * std::log10(1 / score - 1);
}

EloEstimate eloEstimate(const WinDrawLoss& count) {
    const auto games = static_cast<double>(count.games());
    // No games say nothing: the estimate is 0 with an unbounded interval, and the division by
    // `games` is avoided.
    if (games == 0) return {0, {-kInfinity, kInfinity}};
    const double points = static_cast<double>(count.wins) + static_cast<double>(count.draws) / 2;
    // eloFromScore rises with the score, so the ends of the score interval map directly to the
    // ends of the Elo interval. Three wins, two draws and a loss are 4 points of 6, about +120.
    const Interval score = wilson(points, games);
    return {eloFromScore(points / games), {eloFromScore(score.low), eloFromScore(score.high)}};
}

void checkSprtParameters(const SprtParameters& parameters) {
    // Written as a negated comparison so that a NaN is refused too; the check on alpha and beta
    // does the same.
    if (!(parameters.elo0 < parameters.elo1)) throw std::invalid_argument("SPRT needs elo0 < elo1");
    for (const double error : {parameters.alpha, parameters.beta}) {
        // With both errors at most 0.5, the lower bound in sprt cannot be above 0 nor the upper
        // bound below it.
        if (!(error > 0 && error <= 0.5)) throw std::invalid_argument("SPRT alpha and beta must be in (0, 0.5]");
    }
    if (!std::isfinite(parameters.elo0) || !std::isfinite(parameters.elo1)) {
        throw std::invalid_argument("SPRT elo0 and elo1 must be finite");
    }
    if (parameters.bounds == EloModel::Normalized && parameters.model != SprtModel::Pentanomial) {
        throw std::invalid_argument("SPRT normalised bounds need the pentanomial model");
    }
}

const char* sprtVerdictName(SprtVerdict verdict) {
    switch (verdict) {
        case SprtVerdict::AcceptH0:
            return "H0";
        case SprtVerdict::AcceptH1:
            return "H1";
        case SprtVerdict::Continue:
            break;
    }
    return "continue";
}

SprtResult sprt(const WinDrawLoss& count, const SprtParameters& parameters) {
    checkSprtParameters(parameters);
    const double p0 = expectedScore(parameters.elo0);
    const double p1 = expectedScore(parameters.elo1);
    const double halfDraws = static_cast<double>(count.draws) / 2;
    SprtResult result;
    // A draw counts as half a win and half a loss. With elo0 = 0 and elo1 = 10, p0 is 0.5 and p1
    // about 0.5144, so a win adds about 0.0284 and a loss takes away about 0.0292.
    result.llr = (static_cast<double>(count.wins) + halfDraws) * std::log(p1 / p0) +
                 (static_cast<double>(count.losses) + halfDraws) * std::log((1 - p1) / (1 - p0));
    // Wald's bounds: alpha = beta = 0.05 gives log(0.05 / 0.95) and log(0.95 / 0.05), about -2.94
    // and +2.94.
    result.lower = std::log(parameters.beta / (1 - parameters.alpha));
    result.upper = std::log((1 - parameters.beta) / parameters.alpha);
    if (result.llr >= result.upper) {
        result.verdict = SprtVerdict::AcceptH1;
    } else if (result.llr <= result.lower) {
        result.verdict = SprtVerdict::AcceptH0;
    }
    return result;
}

CampaignTally& CampaignTally::operator+=(const CampaignTally& other) {
    // Grows but never shrinks, so a default-constructed tally can take in one of any size.
    if (sides.size() < other.sides.size()) sides.resize(other.sides.size());
    for (std::size_t i = 0; i < other.sides.size(); ++i) sides[i] += other.sides[i];
    if (other.headToHead) {
        if (!headToHead) headToHead = WinDrawLoss{};
        *headToHead += *other.headToHead;
    }
    battles += other.battles;
    failedBattles += other.failedBattles;
    unseededBattles += other.unseededBattles;
    return *this;
}

CampaignTally tallyBattle(const CampaignIdentity& identity, const BattleRecord& battle) {
    CampaignTally tally;
    tally.sides.resize(identity.sides.size());
    if (identity.sides.size() == 2) tally.headToHead = WinDrawLoss{};
    tally.battles = 1;
    if (!battle.seeded) tally.unseededBattles = 1;
    // A failed battle counts as a battle and a failure but adds no rounds, scores or game: the
    // early return leaves the head-to-head count at zero. A failure without a label is charged to
    // no side.
    if (battle.failure) {
        tally.failedBattles = 1;
        if (!battle.failure->label.empty()) tally.sides[sideIndex(identity, battle.failure->label)].failures = 1;
        return tally;
    }
    // Each taking side's total score over the rounds.
    std::map<std::size_t, std::int64_t> totals;
    // Sides that appear in no round get no entry in `totals` and keep zero battles. In a pairing
    // where two of many sides meet, the others' rates are thus untouched.
    for (const RoundRecord& round : battle.rounds) {
        for (const SideRound& side : round.sides) {
            const std::size_t index = sideIndex(identity, side.label);
            totals[index] += side.score;
            SideTally& counts = tally.sides[index];
            ++counts.rounds;
            if (side.survived) ++counts.roundsSurvived;
        }
    }
    if (totals.empty()) return tally;
    // Starts at the lowest value because totals can be negative, and the best of them still has to
    // win.
    std::int64_t best = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    for (const auto& [index, total] : totals) {
        best = std::max(best, total);
        // Negative totals count as zero in the shares, which keeps each share between 0 and 1.
        // Totals of 30, 10 and -5 give a sum of 40 and shares of 0.75, 0.25 and 0.
        sum += std::max<std::int64_t>(total, 0);
    }
    const auto atBest =
        std::count_if(totals.begin(), totals.end(), [&](const auto& entry) { return entry.second == best; });
    for (const auto& [index, total] : totals) {
        SideTally& counts = tally.sides[index];
        counts.battles = 1;
        counts.scoreSum = total;
        // A single best side gets a first; when several tie, each of them gets a shared first
        // instead.
        if (total == best) (atBest == 1 ? counts.firsts : counts.sharedFirsts) = 1;
        // No score at all: an even split.
        const double share = sum > 0 ? static_cast<double>(std::max<std::int64_t>(total, 0)) / static_cast<double>(sum)
                                     : 1.0 / static_cast<double>(totals.size());
        counts.shareSum = share;
        counts.shareSquares = share * share;
    }
    // With two sides in the identity and two entries, the keys are exactly 0 and 1, so at() cannot
    // throw. The totals are compared as they are, negative ones included.
    if (tally.headToHead && totals.size() == 2) {
        const std::int64_t first = totals.at(0);
        const std::int64_t second = totals.at(1);
        if (first > second) {
            tally.headToHead->wins = 1;
        } else if (first < second) {
            tally.headToHead->losses = 1;
        } else {
            tally.headToHead->draws = 1;
        }
    }
    return tally;
}

CampaignTally tallyLedger(const Ledger& ledger) {
    CampaignTally tally;
    // Sized up front so that a ledger without battles still gives an entry for each side.
    tally.sides.resize(ledger.identity.sides.size());
    if (ledger.identity.sides.size() == 2) tally.headToHead = WinDrawLoss{};
    for (const BattleRecord& battle : ledger.battles) tally += tallyBattle(ledger.identity, battle);
    return tally;
}

std::vector<SideStats> sideStats(const CampaignIdentity& identity, const CampaignTally& tally) {
    std::vector<SideStats> result;
    for (std::size_t i = 0; i < identity.sides.size(); ++i) {
        SideStats stats;
        stats.label = identity.sides[i].label;
        stats.bot = identity.sides[i].bot;
        stats.tally = i < tally.sides.size() ? tally.sides[i] : SideTally{};
        const SideTally& counts = stats.tally;
        const auto battles = static_cast<double>(counts.battles);
        // A shared first is worth half a win, however many sides share it.
        const double wins = static_cast<double>(counts.firsts) + static_cast<double>(counts.sharedFirsts) / 2;
        stats.winRate = battles > 0 ? wins / battles : 0;
        stats.winRateInterval = wilson(wins, battles);
        stats.meanScore = battles > 0 ? static_cast<double>(counts.scoreSum) / battles : 0;
        stats.scoreShare = battles > 0 ? counts.shareSum / battles : 0;
        stats.scoreShareInterval = {0, 1};
        // A variance needs two battles; below that the interval stays the full 0 to 1.
        if (counts.battles >= 2) {
            // The sample variance from the two sums. Shares 0.6 and 0.8 have mean 0.7 and squares
            // summing to 1.00, so it is (1.00 - 2 * 0.49) / 1 = 0.02, and the half width is kZ95 *
            // 0.1. Rounding can push the difference just below zero, which sqrt must not see.
            const double variance =
                std::max(0.0, (counts.shareSquares - battles * stats.scoreShare * stats.scoreShare) / (battles - 1));
            const double half = kZ95 * std::sqrt(variance / battles);
            stats.scoreShareInterval = {std::max(0.0, stats.scoreShare - half), std::min(1.0, stats.scoreShare + half)};
        }
        // Survival is counted per round, so its interval uses rounds as trials, not battles.
        const auto rounds = static_cast<double>(counts.rounds);
        stats.survivalRate = rounds > 0 ? static_cast<double>(counts.roundsSurvived) / rounds : 0;
        stats.survivalRateInterval = wilson(static_cast<double>(counts.roundsSurvived), rounds);
        result.push_back(std::move(stats));
    }
    return result;
}

std::optional<HeadToHead> headToHead(const CampaignIdentity& identity, const CampaignTally& tally,
                                     const std::optional<SprtParameters>& sprtParameters) {
    if (identity.sides.size() != 2) return std::nullopt;
    HeadToHead result;
    result.first = identity.sides[0].label;
    result.second = identity.sides[1].label;
    result.count = tally.headToHead.value_or(WinDrawLoss{});
    result.elo = eloEstimate(result.count);
    // This test sees wins, draws and losses alone; summarize replaces it with one that also gets
    // the pair counts.
    if (sprtParameters) result.sprt = sprt(result.count, *sprtParameters);
    return result;
}

std::vector<LlrPoint> llrSeries(const Ledger& ledger, const SprtParameters& parameters) {
    std::vector<LlrPoint> series;
    if (ledger.identity.sides.size() != 2) return series;
    // Checked before the loop so that bad parameters throw for an empty ledger too.
    checkSprtParameters(parameters);
    std::vector<const BattleRecord*> order;
    order.reserve(ledger.battles.size());
    for (const BattleRecord& battle : ledger.battles) order.push_back(&battle);
    // Battles may stand in the ledger in another order than their numbers. Pointers are sorted, so
    // no record is copied and the ledger stays as it is.
    std::stable_sort(order.begin(), order.end(),
                     [](const BattleRecord* a, const BattleRecord* b) { return a->battle < b->battle; });
    WinDrawLoss count;
    series.reserve(order.size());
    for (const BattleRecord* battle : order) {
        const CampaignTally one = tallyBattle(ledger.identity, *battle);
        if (one.headToHead) count += *one.headToHead;
        // A failed battle still gets a point, with the games and LLR of the one before.
        series.push_back({battle->battle, count.games(), sprt(count, parameters).llr});
    }
    return series;
}

}  // namespace battle_test::campaign
