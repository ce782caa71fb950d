// The sequential tests by simulation, no battles: many simulated campaigns
// per row, each played battle by battle until the test decides (or a cap),
// with the campaign's own test functions (sprt, pentanomialSprt). For each
// true Elo difference it prints how often each test accepted H1 and H0 and
// the mean number of battles to a decision, the Bernoulli test on battles
// ("old") beside the generalised test on pairs ("new").
//
// The battle model: each seed has its own lean, drawn once per pair as
// +tau or -tau Elo with equal chance. With a "position" lean the seed
// favours a start position: the first side gets +lean in the pair's first
// battle and -lean in the second, where the sides' positions are swapped
// (the two battles of a pair pull apart, as openings do in chess). With a
// "seed" lean it favours the first side in both battles (they pull
// together). A battle is won with probability expectedScore(e + its lean);
// the base difference e is set so that the mean score over seeds is
// expectedScore(true Elo): the true Elo is what the test is about. tau = 0
// makes the two battles of a pair independent.
//
// Usage: sprt_simulation [CAMPAIGNS [SEED]]   (default 10000 campaigns, seed 1)
#include <battle_test/campaign_pairs.hpp>
#include <battle_test/campaign_stats.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace battle_test::campaign;

constexpr int kBattleCap = 100000;  // a campaign that has not decided by then counts as undecided

struct Outcome {
    std::int64_t h0 = 0;
    std::int64_t h1 = 0;
    std::int64_t undecided = 0;
    double battles = 0;  // summed over campaigns that decided
};

// The base difference whose mean score over the two leans is expectedScore(elo).
double baseDifference(double elo, double tau) {
    const double target = expectedScore(elo);
    double low = -2000;
    double high = 2000;
    for (int i = 0; i < 200; ++i) {
        const double mid = (low + high) / 2;
        const double mean = (expectedScore(mid + tau) + expectedScore(mid - tau)) / 2;
        (mean < target ? low : high) = mid;
    }
    return (low + high) / 2;
}

struct Row {
    Outcome bernoulli;
    Outcome pentanomial;
};

enum class Lean { Position, Seed };

Row simulate(double elo, double tau, Lean kind, const SprtParameters& parameters, int campaigns,
             std::mt19937_64& random) {
    const double e = baseDifference(elo, tau);
    const double winHigh = expectedScore(e + tau);
    const double winLow = expectedScore(e - tau);
    std::bernoulli_distribution lean(0.5);
    std::uniform_real_distribution<double> uniform(0, 1);
    SprtParameters battles = parameters;
    battles.model = SprtModel::Bernoulli;
    Row row;
    for (int c = 0; c < campaigns; ++c) {
        WinDrawLoss count;
        Pentanomial pairs;
        bool oldDone = false;
        bool newDone = false;
        for (int played = 0; played < kBattleCap && !(oldDone && newDone); played += 2) {
            const bool high = lean(random);
            int points = 0;
            for (int b = 0; b < 2; ++b) {
                const bool up = kind == Lean::Seed || b == 0 ? high : !high;
                const bool won = uniform(random) < (up ? winHigh : winLow);
                points += won ? 2 : 0;
                (won ? count.wins : count.losses) += 1;
                // The old test reads every battle.
                if (!oldDone) {
                    const SprtVerdict v = sprt(count, battles).verdict;
                    if (v != SprtVerdict::Continue) {
                        oldDone = true;
                        (v == SprtVerdict::AcceptH1 ? row.bernoulli.h1 : row.bernoulli.h0) += 1;
                        row.bernoulli.battles += static_cast<double>(played + b + 1);
                    }
                }
            }
            ++pairs.counts.at(static_cast<std::size_t>(points));
            if (!newDone) {
                const SprtVerdict v = pentanomialSprt(pairs, parameters).verdict;
                if (v != SprtVerdict::Continue) {
                    newDone = true;
                    (v == SprtVerdict::AcceptH1 ? row.pentanomial.h1 : row.pentanomial.h0) += 1;
                    row.pentanomial.battles += static_cast<double>(played + 2);
                }
            }
        }
        if (!oldDone) ++row.bernoulli.undecided;
        if (!newDone) ++row.pentanomial.undecided;
    }
    return row;
}

std::string rate(std::int64_t n, int campaigns) {
    const double p = static_cast<double>(n) / campaigns;
    const double error = 1.96 * std::sqrt(p * (1 - p) / campaigns);
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.4f ± %.4f", p, error);
    return text.data();
}

std::string mean(const Outcome& o) {
    const std::int64_t decided = o.h0 + o.h1;
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.0f", decided > 0 ? o.battles / static_cast<double>(decided) : 0.0);
    return text.data();
}

}  // namespace

int main(int argc, char** argv) {
    const int campaigns = argc > 1 ? std::atoi(argv[1]) : 10000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (campaigns < 1) {
        std::fprintf(stderr, "usage: sprt_simulation [CAMPAIGNS [SEED]]\n");
        return 2;
    }
    SprtParameters parameters;  // elo0 0, elo1 10, alpha beta 0.05, pairs, logistic
    std::mt19937_64 random(seed);
    std::printf("elo0 %.0f, elo1 %.0f, alpha %.2f, beta %.2f; %d campaigns per row; seed lean ±tau Elo\n\n",
                parameters.elo0, parameters.elo1, parameters.alpha, parameters.beta, campaigns);
    std::printf(
        "| true Elo | lean | old: P(H1) | old: P(H0) | old: mean battles | new: P(H1) | new: P(H0) | "
        "new: mean battles |\n|---|---|---|---|---|---|---|---|\n");
    struct Model {
        double tau;
        Lean kind;
        const char* name;
    };
    for (const Model& model : {Model{0, Lean::Position, "none"}, Model{300, Lean::Position, "position ±300"},
                               Model{300, Lean::Seed, "seed ±300"}}) {
        for (const double elo : {parameters.elo0, parameters.elo1, -200.0, 200.0, -450.0}) {
            const Row row = simulate(elo, model.tau, model.kind, parameters, campaigns, random);
            std::printf("| %+.0f | %s | %s | %s | %s | %s | %s | %s |\n", elo, model.name,
                        rate(row.bernoulli.h1, campaigns).c_str(), rate(row.bernoulli.h0, campaigns).c_str(),
                        mean(row.bernoulli).c_str(), rate(row.pentanomial.h1, campaigns).c_str(),
                        rate(row.pentanomial.h0, campaigns).c_str(), mean(row.pentanomial).c_str());
            if (row.bernoulli.undecided + row.pentanomial.undecided > 0) {
                std::printf("|   | undecided after %d battles: old %lld, new %lld |\n", kBattleCap,
                            static_cast<long long>(row.bernoulli.undecided),
                            static_cast<long long>(row.pentanomial.undecided));
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
