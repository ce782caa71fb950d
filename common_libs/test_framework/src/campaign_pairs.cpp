/*
 * Turns battle records into paired statistics. A PairBook holds battles back until a group of
 * consecutive indices is complete, then books it as a pentanomial class (the first side's half
 * points over two battles, 0 to 4) and as a difference of shares. The estimates and the sequential
 * test work only on those sums, so tallies can be added up first. Battles of failed or incomplete
 * groups are counted as unpaired and enter no statistic.
 */
#include <battle_test/campaign_pairs.hpp>

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace battle_test::campaign {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// What every pentanomial class gets before the test reads the counts: half
// a pair in all, spread evenly (see pentanomialSprt).
constexpr double kPriorPerClass = 0.1;
// ln 10 / 800: a normalised Elo point as a t-value.
const double kNeloScale = std::log(10.0) / 800;

// Maps the five classes onto 0 to 1: a win and a shared first place make 3 half points, so 0.75.
double pairScore(int halfPoints) { return halfPoints / 4.0; }

// A side's points in a battle: 2 half points for a first place, 1 for a
// shared one, from the sides' total scores.
int halfPoints(const CampaignTally& one, std::size_t side) {
    // Holds for the tally of a single battle; one over several battles would still give at most 2.
    const SideTally& counts = one.sides[side];
    return counts.firsts > 0 ? 2 : counts.sharedFirsts > 0 ? 1 : 0;
}

double share(const CampaignTally& one, std::size_t side) { return one.sides[side].shareSum; }

// Mean and variance of the distribution with weights w_i on a_i = i/4
// (mean 1/2, variance 0 without weight).
PairMoments momentsOf(const std::array<double, 5>& weights) {
    double total = 0;
    double sum = 0;
    double squares = 0;
    int i = 0;
    for (const double w : weights) {
        const double a = pairScore(i++);
        total += w;
        sum += w * a;
        squares += w * a * a;
    }
    if (total <= 0) return {};
    // Weights of 1 on classes 2 and 4 give a mean of 0.75 and mean squares of 0.625, so a variance
    // of 0.0625. Rounding can push that difference just below zero, and the clamp keeps later
    // square roots defined.
    const double mean = sum / total;
    return {mean, std::max(0.0, squares / total - mean * mean)};
}

std::array<double, 5> weightsOf(const Pentanomial& counts, double prior) {
    std::array<double, 5> weights{};
    std::transform(counts.counts.begin(), counts.counts.end(), weights.begin(),
                   [&](std::int64_t n) { return static_cast<double>(n) + prior; });
    return weights;
}

}  // namespace

// The number of consecutive battles that are booked together. PairBook divides by it, so a pairing
// that falls through to the last line needs at least one side.
int groupSize(int sideCount, const std::string& pairing) {
    if (pairing == "gauntlet") return 2;
    if (pairing == "versions") return sideCount == 2 ? 2 : 4;
    return sideCount;
}

std::int64_t Pentanomial::pairs() const { return std::accumulate(counts.begin(), counts.end(), std::int64_t{0}); }

// The same pairs seen from the other side: the two sides' half points in a pair add up to 4, so
// class k becomes 4 - k. {1,0,2,0,3} turns into {3,0,2,0,1}.
Pentanomial Pentanomial::flipped() const { return {{counts[4], counts[3], counts[2], counts[1], counts[0]}}; }

Pentanomial& Pentanomial::operator+=(const Pentanomial& other) {
    std::transform(counts.begin(), counts.end(), other.counts.begin(), counts.begin(), std::plus<>());
    return *this;
}

ShareDifferences& ShareDifferences::operator+=(const ShareDifferences& other) {
    groups += other.groups;
    sum += other.sum;
    squares += other.squares;
    return *this;
}

// Two sides give a group size of 2 under every pairing, which keeps the class index in book within
// 0 to 4. A gauntlet of more sides is grouped too, but gets neither pentanomial counts nor share
// differences.
PairBook::PairBook(const CampaignIdentity& identity)
    : identity_(identity),
      size_(groupSize(static_cast<int>(identity.sides.size()), identity.pairing)),
      headToHead_(identity.sides.size() == 2),
      compares_(identity.sides.size() == 2 || identity.pairing == "versions") {}

void PairBook::add(const BattleRecord& battle) {
    // With a size of 2, battles 6 and 7 both fall into group 3. An index that is already waiting
    // is dropped and the first record stays. Once a group is booked its entry is gone, so a battle
    // must not be added again afterwards.
    std::vector<BattleRecord>& group = waiting_[battle.battle / size_];
    for (const BattleRecord& held : group) {
        if (held.battle == battle.battle) return;
    }
    group.push_back(battle);
    if (static_cast<int>(group.size()) < size_) return;
    std::vector<const BattleRecord*> order(static_cast<std::size_t>(size_));
    // Sorted by index, not by arrival, because book tells the battles of a versions group apart by
    // position. The pointers lead into waiting_, so the entry may be erased only after book
    // returns.
    for (const BattleRecord& held : group) order[static_cast<std::size_t>(held.battle % size_)] = &held;
    book(order);
    waiting_.erase(battle.battle / size_);
}

void PairBook::book(const std::vector<const BattleRecord*>& group) {
    // One failure takes the whole group out: in a group of four, all four battles count as
    // unpaired.
    const bool failed = std::any_of(group.begin(), group.end(), [](const BattleRecord* b) { return b->failure; });
    if (failed) {
        done_.unpairedBattles += static_cast<std::int64_t>(group.size());
        return;
    }
    std::vector<CampaignTally> tallies;
    tallies.reserve(group.size());
    for (const BattleRecord* battle : group) tallies.push_back(tallyBattle(identity_, *battle));
    done_.pairedBattles += static_cast<std::int64_t>(group.size());
    if (headToHead_) {
        int points = 0;
        // A win and then a shared first place give 2 + 1 = 3, so class 3 grows by one.
        for (const CampaignTally& one : tallies) points += halfPoints(one, 0);
        ++done_.pentanomial.counts.at(static_cast<std::size_t>(points));
    }
    if (compares_) {
        double difference = 0;
        if (size_ == 2) {
            // Head to head: both versions in the same battle.
            for (const CampaignTally& one : tallies) difference += (share(one, 0) - share(one, 1)) / 2;
        } else {
            // Versions: battles 0 and 1 the first side against the opponent
            // (each start order), 2 and 3 the second side on the same seed.
            for (std::size_t order = 0; order < 2; ++order) {
                // Compares battles of the same start order. Shares of 0.6 and 0.5 for the first
                // side against 0.4 and 0.5 for the second give (0.2 + 0) / 2 = 0.1.
                difference += (share(tallies[order], 0) - share(tallies[order + 2], 1)) / 2;
            }
        }
        // Count, sum and sum of squares are all that differenceEstimate needs for mean and
        // variance, and they can be added across books.
        done_.shareDifference.groups += 1;
        done_.shareDifference.sum += difference;
        done_.shareDifference.squares += difference * difference;
    }
}

PairTally PairBook::tally() const {
    // Works on a copy, so it can be called in the middle of a campaign and again later; groups
    // still waiting count as unpaired only in the result.
    PairTally result = done_;
    for (const auto& [group, battles] : waiting_) result.unpairedBattles += static_cast<std::int64_t>(battles.size());
    return result;
}

PairTally tallyPairs(const Ledger& ledger) {
    PairBook book(ledger.identity);
    for (const BattleRecord& battle : ledger.battles) book.add(battle);
    return book.tally();
}

PairMoments pairMoments(const Pentanomial& counts) { return momentsOf(weightsOf(counts, 0)); }

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double studentT95(std::int64_t df) {
    if (df < 1) throw std::invalid_argument("Student's t needs at least one degree of freedom");
    const boost::math::students_t distribution(static_cast<double>(df));
    // 2.5 % in the upper tail makes a two-sided 95 % interval: about 12.71 for one degree of
    // freedom, close to 1.96 for many.
    return boost::math::quantile(boost::math::complement(distribution, 0.025));
}

PairEstimate pairEstimate(const Pentanomial& counts) {
    PairEstimate estimate;
    const std::int64_t pairs = counts.pairs();
    if (pairs == 0) {
        // Without pairs nothing is known, so the intervals span the whole line.
        estimate.eloInterval = estimate.normalizedEloInterval = {-kInfinity, kInfinity};
        return estimate;
    }
    // The mean comes from the raw counts, so the prior does not pull it towards 1/2; only the
    // spread includes it. Ten pairs all in class 4 have a raw spread of 0, but about 0.13 with the
    // prior, which also keeps the divisions below away from zero.
    const double mean = pairMoments(counts).mean;
    // The spread as the test takes it: a few pairs all alike are no certainty.
    const double sd = std::sqrt(momentsOf(weightsOf(counts, kPriorPerClass)).variance);
    const double standardError = sd / std::sqrt(static_cast<double>(pairs));
    estimate.elo = eloFromScore(mean);
    estimate.eloInterval = {eloFromScore(mean - kZ95 * standardError), eloFromScore(mean + kZ95 * standardError)};
    // A pair's score averages two games, so the spread of a single game is larger by the square
    // root of 2.
    const double perGame = std::sqrt(2.0) * sd;
    estimate.normalizedElo = (mean - 0.5) / perGame / kNeloScale;
    const double half = kZ95 * standardError / perGame / kNeloScale;
    estimate.normalizedEloInterval = {estimate.normalizedElo - half, estimate.normalizedElo + half};
    // The normal approximation of the chance that the true mean lies above 1/2.
    estimate.los = normalCdf((mean - 0.5) / standardError);
    return estimate;
}

SprtResult pentanomialSprt(const Pentanomial& counts, const SprtParameters& parameters) {
    checkSprtParameters(parameters);
    SprtResult result;
    // With alpha and beta both 0.05 the bounds are ln(0.05/0.95) and ln(0.95/0.05), about -2.94
    // and 2.94.
    result.lower = std::log(parameters.beta / (1 - parameters.alpha));
    result.upper = std::log((1 - parameters.beta) / parameters.alpha);
    const std::int64_t pairs = counts.pairs();
    if (pairs == 0) return result;
    // Unlike in pairEstimate, the mean includes the prior here as well. The variance is above zero
    // even if all pairs are alike, so the ratio below is defined.
    const PairMoments m = momentsOf(weightsOf(counts, kPriorPerClass));
    const double mean = m.mean;
    const double variance = m.variance;
    double s0 = expectedScore(parameters.elo0);
    double s1 = expectedScore(parameters.elo1);
    if (parameters.bounds == EloModel::Normalized) {
        // Normalised bounds are measured in spreads of a game, so the scores they stand for depend
        // on the variance seen so far and shift as pairs come in.
        const double perGame = std::sqrt(2.0 * variance);
        s0 = 0.5 + parameters.elo0 * kNeloScale * perGame;
        s1 = 0.5 + parameters.elo1 * kNeloScale * perGame;
    }
    // N counts the pairs played; the prior's pair is not one of them.
    result.llr = static_cast<double>(pairs) * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance);
    // The ratio is zero when the mean lies halfway between s0 and s1, and positive nearer to s1.
    // 100 pairs with mean 0.55, variance 0.05, s0 0.5 and s1 0.52 give 100 * 0.02 * 0.08 / 0.1 =
    // 1.6, which decides nothing at bounds of 2.94.
    if (result.llr >= result.upper) {
        result.verdict = SprtVerdict::AcceptH1;
    } else if (result.llr <= result.lower) {
        result.verdict = SprtVerdict::AcceptH0;
    }
    return result;
}

SprtResult sequentialTest(const WinDrawLoss& battles, const Pentanomial& pairs, const SprtParameters& parameters) {
    return parameters.model == SprtModel::Pentanomial ? pentanomialSprt(pairs, parameters) : sprt(battles, parameters);
}

DifferenceEstimate differenceEstimate(const ShareDifferences& differences) {
    DifferenceEstimate estimate;
    estimate.groups = differences.groups;
    if (differences.groups == 0) return estimate;
    const auto n = static_cast<double>(differences.groups);
    estimate.mean = differences.sum / n;
    // A single group has a mean but no spread, so the interval keeps its default.
    if (differences.groups < 2) return estimate;
    // Sample variance from the sums: differences 0.1 and 0.3 give (0.10 - 2 * 0.04) / 1 = 0.02.
    // The half width is then 12.71 * 0.1 = 1.27, and the interval is cut to -1 to 1, the range of
    // a difference of shares.
    const double variance = std::max(0.0, (differences.squares - n * estimate.mean * estimate.mean) / (n - 1));
    const double half = studentT95(differences.groups - 1) * std::sqrt(variance / n);
    estimate.interval = {std::max(-1.0, estimate.mean - half), std::min(1.0, estimate.mean + half)};
    return estimate;
}

}  // namespace battle_test::campaign
