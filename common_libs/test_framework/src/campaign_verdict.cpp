/*
 * Condenses a ledger into a Summary, parses gates from text and decides whether the summary meets
 * them. summarize goes first: evaluate and changeVerdict read its result, not the ledger.
 * parseGate checks the form of a gate alone, while checkGate holds it against the campaign's sides
 * and pairing. evaluate runs checkGate again on each gate before using the optional parts of the
 * summary. A gate is judged by the unfavourable end of an interval, so thin data fails it instead
 * of passing by luck. changeVerdict is separate from the gates and says whether the first side is
 * weaker or stronger than the second.
 */
#include <battle_test/campaign_verdict.hpp>
#include "campaign_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace battle_test::campaign {

namespace {

using detail::fixed;
using detail::shortest;

constexpr const char* kGateForms =
    R"(a gate reads "<label> <metric> >= <value>", "<label> <metric> <= <value>" or "sprt")";
constexpr const char* kMetrics = "win-rate, survival-rate, score-share, elo";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The last blank-separated word of `text`, removed from it.
std::string_view popWord(std::string_view& text) {
    // Trimmed first, so trailing blanks do not produce an empty word. Once the text is used up,
    // further calls return empty words, and parseGate can pop three times before checking
    // anything.
    text = trim(text);
    const auto blank = text.find_last_of(" \t");
    const std::string_view word = blank == std::string_view::npos ? text : text.substr(blank + 1);
    text = blank == std::string_view::npos ? std::string_view{} : text.substr(0, blank);
    return word;
}

const char* metricName(Metric metric) {
    switch (metric) {
        case Metric::WinRate:
            return "win-rate";
        case Metric::SurvivalRate:
            return "survival-rate";
        case Metric::ScoreShare:
        case Metric::ScoreShareDifference:
            return "score-share";
        case Metric::Elo:
            return "elo";
        case Metric::Sprt:
            break;
    }
    return "sprt";
}

// Must not return: callers carry on after it as if the value they checked were good.
[[noreturn]] void bad(std::string_view text, const std::string& what) {
    throw GateError("bad gate \"" + std::string(text) + "\": " + what);
}

// Takes a full label, already put through resolveLabel. The reference points into `summary`.
const SideStats& sideOf(const Summary& summary, const std::string& label) {
    for (const SideStats& side : summary.sides) {
        if (side.label == label) return side;
    }
    throw GateError("gate names no side of the campaign: \"" + label + "\"");
}

double numberOrBad(std::string_view text, std::string_view word) {
    double value = 0;
    const char* end = word.data() + word.size();
    auto [next, error] = std::from_chars(word.data(), end, value);
    // The whole word must be used up, so "0.5x" fails. from_chars also reads "inf" and "nan",
    // which is why the value must be finite.
    if (error != std::errc{} || next != end || !std::isfinite(value)) {
        bad(text, "\"" + std::string(word) + "\" is not a number");
    }
    return value;
}

// Unlike numberOrBad this accepts "inf" and "nan". parseDifferenceGate then does not take them for
// a side's name, and parseGate refuses them as bad numbers.
bool isNumber(std::string_view word) {
    double value = 0;
    const char* end = word.data() + word.size();
    auto [next, error] = std::from_chars(word.data(), end, value);
    return error == std::errc{} && next == end;
}

// "<label> score-share >= <other> [+|- <value>]": a comparison with another
// side rather than with a number. Nothing for any other form.
std::optional<Gate> parseDifferenceGate(const std::string& text) {
    std::size_t at = std::string::npos;
    Comparison comparison = Comparison::AtLeast;
    for (const auto& [word, kind] : {std::pair{" >= ", Comparison::AtLeast}, std::pair{" <= ", Comparison::AtMost}}) {
        if (const std::size_t found = text.find(word); found != std::string::npos) {
            at = found;
            comparison = kind;
        }
    }
    if (at == std::string::npos) return std::nullopt;
    // Both operators are four characters long with their blanks.
    std::string_view right = trim(std::string_view(text).substr(at + 4));
    if (right.empty() || isNumber(right)) return std::nullopt;
    std::string_view left = std::string_view(text).substr(0, at);
    // Another metric with a word for a value: its own parse says what is wrong.
    if (popWord(left) != "score-share") return std::nullopt;
    Gate gate;
    gate.text = text;
    gate.metric = Metric::ScoreShareDifference;
    gate.comparison = comparison;
    gate.label = std::string(trim(left));
    std::string_view other = right;
    // Read from the end because labels may contain blanks. "A score-share >= B - 0.02" pops
    // "0.02", then "-", and leaves "B": the value is -0.02, so A may trail B by up to 0.02.
    std::string_view valueWord = popWord(other);
    const std::string_view sign = popWord(other);
    if (isNumber(valueWord) && (sign == "+" || sign == "-") && !trim(other).empty()) {
        gate.value = numberOrBad(text, valueWord) * (sign == "-" ? -1 : 1);
        gate.other = std::string(trim(other));
    } else {
        // Without a sign and a number at the end, the whole right side is the label. "B 2" pops
        // "2" and then "B", which is no sign, so the other side is "B 2".
        gate.other = std::string(right);
    }
    if (gate.label.empty()) bad(text, kGateForms);
    // Shares lie between 0 and 1, so their difference cannot leave -1 to 1.
    if (gate.value < -1 || gate.value > 1) bad(text, "a score-share difference is between -1 and 1");
    return gate;
}

// The label a gate's name stands for: the side of that label, or the one
// side whose label is the name followed by " (...)". Empty when none.
std::string resolveLabel(const CampaignIdentity& identity, const std::string& name) {
    std::string found;
    int matches = 0;
    for (const Side& side : identity.sides) {
        // An exact label wins at once, even after a longer one has matched.
        if (side.label == name) return name;
        if (side.label.size() > name.size() + 2 && side.label.compare(0, name.size() + 2, name + " (") == 0) {
            found = side.label;
            ++matches;
        }
    }
    // "bot" stands for "bot (x)" while that is the one such label. With "bot (y)" in the campaign
    // as well the name is ambiguous, and it is treated like an unknown one.
    return matches == 1 ? found : std::string();
}

}  // namespace

// One pass over the battles feeds the tally, the pair book, the score lists and the LLR series,
// and the estimates are made from the finished sums. Parts that do not fit the campaign stay
// unset: the head-to-head needs two sides, and the tests need SPRT parameters.
Summary summarize(const Ledger& ledger, const std::optional<SprtParameters>& sprtParameters) {
    Summary summary;
    summary.identity = ledger.identity;
    summary.sprtParameters = sprtParameters;
    summary.incomplete = ledger.incomplete;
    summary.tornLines = ledger.tornLines;
    summary.battleScores.resize(ledger.identity.sides.size());

    std::vector<const BattleRecord*> order;
    order.reserve(ledger.battles.size());
    for (const BattleRecord& battle : ledger.battles) order.push_back(&battle);
    // The LLR series depends on the order of play, so battles are taken by number, not by their
    // place in the ledger. Equal numbers keep their ledger order.
    std::stable_sort(order.begin(), order.end(),
                     [](const BattleRecord* a, const BattleRecord* b) { return a->battle < b->battle; });

    CampaignTally tally;
    tally.sides.resize(ledger.identity.sides.size());
    if (ledger.identity.sides.size() == 2) tally.headToHead = WinDrawLoss{};
    PairBook pairs(ledger.identity);
    for (const BattleRecord* battle : order) {
        const CampaignTally one = tallyBattle(ledger.identity, *battle);
        // The tally and the pair book must both have taken in the battle before the LLR point
        // below, which describes the state after it.
        tally += one;
        pairs.add(*battle);
        if (battle->failure) summary.failures.push_back({battle->battle, battle->seed, *battle->failure});
        for (std::size_t side = 0; side < one.sides.size(); ++side) {
            // Battles a side did not play, or that failed, add no score, so the lists of different
            // sides can differ in length.
            if (one.sides[side].battles > 0) summary.battleScores[side].push_back(one.sides[side].scoreSum);
        }
        if (sprtParameters && tally.headToHead) {
            summary.llr.push_back({battle->battle, tally.headToHead->games(),
                                   sequentialTest(*tally.headToHead, pairs.tally().pentanomial, *sprtParameters).llr});
        }
    }
    summary.pairs = pairs.tally();
    if (ledger.identity.sides.size() == 2) summary.pairEstimate = pairEstimate(summary.pairs.pentanomial);
    // checkGate repeats this condition for score-share differences, and evaluate reads the
    // estimate on the strength of it. The two must change together.
    if (ledger.identity.sides.size() == 2 || ledger.identity.pairing == "versions") {
        summary.shareDifference = differenceEstimate(summary.pairs.shareDifference);
    }
    summary.battles = tally.battles;
    summary.unseededBattles = tally.unseededBattles;
    summary.sides = sideStats(ledger.identity, tally);
    summary.headToHead = headToHead(ledger.identity, tally, sprtParameters);
    if (summary.headToHead && sprtParameters) {
        // Overwrites the result headToHead made from wins, draws and losses. The same call makes
        // the LLR series, so the final LLR agrees with the last point.
        summary.headToHead->sprt =
            sequentialTest(summary.headToHead->count, summary.pairs.pentanomial, *sprtParameters);
    }
    return summary;
}

// Works on the text alone, without a campaign: whether the labels exist is left to checkGate.
Gate parseGate(std::string_view text) {
    Gate gate;
    gate.text = std::string(trim(text));
    if (gate.text == "sprt") {
        gate.metric = Metric::Sprt;
        return gate;
    }
    // Tried first, because a side's name in the value's place would be refused below as a bad
    // number.
    if (auto difference = parseDifferenceGate(gate.text)) return *difference;
    std::string_view rest = gate.text;
    // Popped from the end so that the label may contain blanks: "my bot win-rate >= 0.5" gives
    // "0.5", ">=" and "win-rate", and leaves "my bot".
    const std::string_view valueText = popWord(rest);
    const std::string_view operatorText = popWord(rest);
    const std::string_view metricText = popWord(rest);
    const std::string_view label = trim(rest);
    // A gate with fewer than four words runs out here, before its misplaced words can cause a
    // misleading message.
    if (label.empty()) bad(text, kGateForms);

    if (operatorText == ">=") {
        gate.comparison = Comparison::AtLeast;
    } else if (operatorText == "<=") {
        gate.comparison = Comparison::AtMost;
    } else {
        bad(text, "unknown comparison \"" + std::string(operatorText) + "\" (>=, <=); " + kGateForms);
    }
    if (metricText == "win-rate") {
        gate.metric = Metric::WinRate;
    } else if (metricText == "survival-rate") {
        gate.metric = Metric::SurvivalRate;
    } else if (metricText == "score-share") {
        gate.metric = Metric::ScoreShare;
    } else if (metricText == "elo") {
        gate.metric = Metric::Elo;
    } else {
        bad(text, "unknown metric \"" + std::string(metricText) + "\" (" + kMetrics + ")");
    }
    gate.value = numberOrBad(text, valueText);
    // Elo has no fixed range; the other metrics that get here are fractions.
    if (gate.metric != Metric::Elo && (gate.value < 0 || gate.value > 1)) {
        bad(text, std::string(metricName(gate.metric)) + " is a fraction: the value must be between 0 and 1");
    }
    gate.label = std::string(label);
    return gate;
}

// Throws GateError when the gate cannot be answered for this campaign, and otherwise returns
// nothing. It needs no battles, just the identity and whether SPRT parameters exist.
void checkGate(const Gate& gate, const CampaignIdentity& identity, bool haveSprtParameters) {
    if (gate.metric == Metric::Sprt || gate.metric == Metric::Elo) {
        if (identity.sides.size() != 2) {
            throw GateError("gate \"" + gate.text + "\" needs a campaign of exactly two sides, this one has " +
                            std::to_string(identity.sides.size()));
        }
    }
    if (gate.metric == Metric::Sprt) {
        if (!haveSprtParameters) throw GateError("gate \"sprt\" needs the SPRT's parameters (elo0, elo1, alpha, beta)");
        return;
    }
    for (const std::string* name : {&gate.label, &gate.other}) {
        // `other` is empty except in a score-share comparison. The pointers are compared so that
        // this allowance covers `other` and not an empty `label`.
        if (name->empty() && name == &gate.other) continue;
        if (!resolveLabel(identity, *name).empty()) continue;
        std::string labels;
        for (const Side& side : identity.sides) labels += (labels.empty() ? "" : ", ") + side.label;
        throw GateError("gate \"" + gate.text + "\" names no side of the campaign: \"" + *name +
                        "\" (sides: " + labels + ")");
    }
    if (gate.metric == Metric::ScoreShareDifference) {
        const std::string first = resolveLabel(identity, gate.label);
        const std::string second = resolveLabel(identity, gate.other);
        const bool compared = identity.sides.size() == 2 || identity.pairing == "versions";
        const auto& a = identity.sides[0].label;
        const auto& b = identity.sides[1].label;
        // Either order of the two sides will do, as evaluate turns the sign. Comparing a side with
        // itself is refused here too.
        if (!compared || !((first == a && second == b) || (first == b && second == a))) {
            throw GateError("gate \"" + gate.text +
                            "\" compares score shares on the same seeds: that needs the campaign's first two sides, "
                            "head to head or with --pairing versions");
        }
    }
}

Verdict evaluate(const Summary& summary, const std::vector<Gate>& gates, bool allowFailures) {
    Verdict verdict;
    verdict.failuresAllowed = allowFailures;
    verdict.failedBattles = static_cast<std::int64_t>(summary.failures.size());
    // A failed battle fails the verdict even when all gates hold, unless failures are allowed.
    // With no gates and no failures the verdict is a pass.
    bool passed = allowFailures || verdict.failedBattles == 0;
    for (const Gate& given : gates) {
        // Makes the dereferences below valid for a summary from summarize: two sides with SPRT
        // parameters mean a sequential test is there, and an accepted comparison means a share
        // difference is.
        checkGate(given, summary.identity, summary.sprtParameters.has_value());
        // The copy gets the full labels for the lookups, while the result keeps the gate as it was
        // written.
        Gate gate = given;
        if (gate.metric != Metric::Sprt) gate.label = resolveLabel(summary.identity, gate.label);
        if (!gate.other.empty()) gate.other = resolveLabel(summary.identity, gate.other);
        GateResult result;
        result.gate = given;
        if (gate.metric == Metric::Sprt) {
            const SprtResult& test = *summary.headToHead->sprt;
            result.measured = test.llr;
            // An undecided test fails the gate just as an accepted H0 does.
            result.holds = test.verdict == SprtVerdict::AcceptH1;
            const std::string llr = "LLR " + fixed(test.llr, 2);
            switch (test.verdict) {
                case SprtVerdict::AcceptH1:
                    result.detail = "H1 accepted: " + llr + " >= " + fixed(test.upper, 2);
                    break;
                case SprtVerdict::AcceptH0:
                    result.detail = "H0 accepted: " + llr + " <= " + fixed(test.lower, 2);
                    break;
                case SprtVerdict::Continue:
                    result.detail =
                        "no decision: " + llr + " between " + fixed(test.lower, 2) + " and " + fixed(test.upper, 2);
                    break;
            }
        } else {
            Interval interval;
            int decimals = 4;
            if (gate.metric == Metric::ScoreShareDifference) {
                // Negating an interval also swaps its ends: 0.01 to 0.05 for the first side is
                // -0.05 to -0.01 for the second. The Elo branch below does the same.
                const DifferenceEstimate& d = *summary.shareDifference;
                // The difference is the first side's less the second's.
                interval = gate.label == summary.identity.sides[0].label ? d.interval
                                                                         : Interval{-d.interval.high, -d.interval.low};
            } else if (gate.metric == Metric::Elo) {
                const HeadToHead& match = *summary.headToHead;
                const EloEstimate& elo = match.elo;
                // The Elo difference is the first side's; the second side's is its negation.
                interval = gate.label == match.first ? elo.interval : Interval{-elo.interval.high, -elo.interval.low};
                decimals = 1;
            } else {
                const SideStats& side = sideOf(summary, gate.label);
                interval = gate.metric == Metric::WinRate        ? side.winRateInterval
                           : gate.metric == Metric::SurvivalRate ? side.survivalRateInterval
                                                                 : side.scoreShareInterval;
            }
            // The end of the interval nearest to failing must meet the value. With 0.48 to 0.60
            // both ">= 0.5" and "<= 0.5" fail, since the data settles neither.
            if (gate.comparison == Comparison::AtLeast) {
                result.measured = interval.low;
                result.holds = interval.low >= gate.value;
                // The comparison uses the unrounded bound, so a bound of 0.49996 prints as "0.5000
                // < 0.5". The threshold is printed in its shortest exact form.
                result.detail = "low bound " + fixed(interval.low, decimals) + (result.holds ? " >= " : " < ") +
                                shortest(gate.value);
            } else {
                result.measured = interval.high;
                result.holds = interval.high <= gate.value;
                result.detail = "high bound " + fixed(interval.high, decimals) + (result.holds ? " <= " : " > ") +
                                shortest(gate.value);
            }
        }
        // No early exit: later gates are still evaluated after a failure, so the verdict has a
        // result for each of them.
        passed = passed && result.holds;
        verdict.gates.push_back(std::move(result));
    }
    verdict.passed = passed;
    return verdict;
}

}  // namespace battle_test::campaign

namespace battle_test::campaign {

const char* changeName(Change change) {
    switch (change) {
        case Change::Weaker:
            return "weaker";
        case Change::Stronger:
            return "stronger";
        case Change::NotWeaker:
            break;
    }
    return "not weaker";
}

// Positive numbers favour the first side, which is reported as the changed one against the second
// as its base. Up to three kinds of evidence are weighed, and any one of them can settle the
// direction.
std::optional<ChangeVerdict> changeVerdict(const Summary& summary) {
    if (!summary.shareDifference || summary.identity.sides.size() < 2) return std::nullopt;
    ChangeVerdict result;
    result.changed = summary.identity.sides[0].label;
    result.base = summary.identity.sides[1].label;
    bool weaker = false;
    bool stronger = false;
    std::vector<std::string> evidence;
    auto interval = [](const Interval& i, int decimals) {
        return "[" + fixed(i.low, decimals) + ", " + fixed(i.high, decimals) + "]";
    };
    // Without a finished pair the estimate carries no information, so it is left out of both the
    // decision and the text.
    if (summary.pairEstimate && summary.pairs.pentanomial.pairs() > 0) {
        const PairEstimate& e = *summary.pairEstimate;
        // The whole interval must lie on one side of zero: -12 to -3 counts as weaker, while -12
        // to 1 proves nothing.
        weaker = weaker || e.eloInterval.high < 0;
        stronger = stronger || e.eloInterval.low > 0;
        evidence.push_back("Elo " + fixed(e.elo, 1) + " " + interval(e.eloInterval, 1) + " over " +
                           std::to_string(summary.pairs.pentanomial.pairs()) + " pairs, LOS " + fixed(100 * e.los, 1) +
                           "%");
    }
    const DifferenceEstimate& d = *summary.shareDifference;
    // Available with --pairing versions as well, where more than two sides leave no Elo from
    // pairs.
    if (d.groups > 0) {
        weaker = weaker || d.interval.high < 0;
        stronger = stronger || d.interval.low > 0;
        evidence.push_back("score share " + fixed(d.mean, 3) + " " + interval(d.interval, 3) + " over " +
                           std::to_string(d.groups) + " seeds");
    }
    if (summary.headToHead && summary.headToHead->sprt && summary.sprtParameters) {
        const SprtResult& test = *summary.headToHead->sprt;
        const SprtParameters& p = *summary.sprtParameters;
        // An accepted hypothesis shows a direction only when neither bound lies on the other side
        // of zero. With elo0 = 0 and elo1 = 5, accepting H1 means stronger, but accepting H0 says
        // nothing about weaker. With -5 and 0 it is the reverse: H0 means weaker, and H1 just
        // rules that out.
        weaker = weaker || (test.verdict == SprtVerdict::AcceptH0 && p.elo0 <= 0 && p.elo1 <= 0);
        stronger = stronger || (test.verdict == SprtVerdict::AcceptH1 && p.elo1 >= 0 && p.elo0 >= 0);
        evidence.push_back(std::string("sequential test ") +
                           (test.verdict == SprtVerdict::AcceptH1   ? "accepted H1 (elo " + shortest(p.elo1) + ")"
                            : test.verdict == SprtVerdict::AcceptH0 ? "accepted H0 (elo " + shortest(p.elo0) + ")"
                                                                    : std::string("undecided")) +
                           ", LLR " + fixed(test.llr, 2) + " [" + fixed(test.lower, 2) + ", " + fixed(test.upper, 2) +
                           "]");
    }
    // Weaker wins when the kinds of evidence disagree, so a sign of loss is not hidden by a gain
    // elsewhere. NotWeaker is also the answer when nothing was proved, including when there is no
    // data.
    result.change = weaker ? Change::Weaker : stronger ? Change::Stronger : Change::NotWeaker;
    for (const std::string& part : evidence) result.evidence += (result.evidence.empty() ? "" : "; ") + part;
    if (result.evidence.empty()) result.evidence = "no paired battles yet";
    return result;
}

}  // namespace battle_test::campaign
