// A campaign's summary (the statistics of a ledger) and its verdict: gates,
// written as text on the command line, checked against the summary.
//
// Gate text: "<label> <metric> <op> <value>", "<label> score-share <op>
// <other label> [+|- <value>]" or "sprt".
//   metric: win-rate, survival-rate, score-share (values in [0, 1]) or elo
//           (the side's Elo difference to the other of two sides);
//   op:     ">=" holds when the 95% interval's low bound is at least the
//           value, "<=" when its high bound is at most the value.
//   score-share against another label: the difference of the two sides'
//           score shares on the same seeds (campaign_pairs.hpp), for the
//           first two sides of a campaign that compares them; ">=" holds
//           when the difference's low bound is at least the value (e.g.
//           "new score-share >= base - 0.02": no more than 0.02 lost);
//   sprt:   holds when the sequential test accepted H1; fails when it
//           accepted H0, and also when it still continues at the end (the
//           campaign did not show the difference it was run to show).
// A label names the side of that label, or else the one side whose label
// is it followed by " (...)" ("base" for "base (1a2b3c4)").
// Failed battles fail the verdict unless they are allowed.
#pragma once

#include <battle_test/campaign_pairs.hpp>
#include <battle_test/campaign_results.hpp>
#include <battle_test/campaign_stats.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test::campaign {

// A failed battle as the report lists it.
struct FailedBattle {
    int battle = 0;
    std::uint64_t seed = 0;
    FailureRecord failure;
};

// Everything the reports show about a ledger. Lists by battle index.
struct Summary {
    CampaignIdentity identity;
    std::int64_t battles = 0;  // counted, failed ones included
    std::int64_t unseededBattles = 0;
    std::vector<int> incomplete;  // cut-off battles ignored (to be played again)
    int tornLines = 0;
    std::vector<SideStats> sides;          // campaign order
    std::optional<HeadToHead> headToHead;  // its sprt: the test the parameters name
    std::optional<SprtParameters> sprtParameters;
    // Pairs: the battles that share a seed, counted together.
    PairTally pairs;
    std::optional<PairEstimate> pairEstimate;           // two sides
    std::optional<DifferenceEstimate> shareDifference;  // first side's score share less the second's
    std::vector<LlrPoint> llr;                          // empty without SPRT parameters or two sides
    std::vector<FailedBattle> failures;
    // Per side (campaign order), its total score in each battle it played.
    std::vector<std::vector<std::int64_t>> battleScores;
};

[[nodiscard]] Summary summarize(const Ledger& ledger, const std::optional<SprtParameters>& sprtParameters);

// Bad gate text, or a gate that cannot apply to the campaign.
class GateError : public CatchableError {
public:
    using CatchableError::CatchableError;
    [[nodiscard]] const char* kind() const noexcept override { return "GateError"; }
};

enum class Metric { WinRate, SurvivalRate, ScoreShare, Elo, Sprt, ScoreShareDifference };
enum class Comparison { AtLeast, AtMost };

struct Gate {
    std::string text;   // as given, for reports
    std::string label;  // empty for sprt
    std::string other;  // ScoreShareDifference: the side compared with
    Metric metric = Metric::WinRate;
    Comparison comparison = Comparison::AtLeast;
    double value = 0;
};

// Throws GateError with a message that quotes the text and says what is wrong.
[[nodiscard]] Gate parseGate(std::string_view text);
// Throws GateError when the gate cannot apply: unknown label, elo or sprt
// without exactly two sides, sprt without SPRT parameters.
void checkGate(const Gate& gate, const CampaignIdentity& identity, bool haveSprtParameters);

struct GateResult {
    Gate gate;
    bool holds = false;
    // What was compared: the interval bound (or the LLR for sprt), and a
    // sentence for people, e.g. "low bound 0.912 >= 0.9".
    double measured = 0;
    std::string detail;
};

struct Verdict {
    std::vector<GateResult> gates;
    std::int64_t failedBattles = 0;
    bool failuresAllowed = false;
    bool passed = false;  // every gate holds, and no failed battle unless allowed
};

// Throws GateError as checkGate does.
[[nodiscard]] Verdict evaluate(const Summary& summary, const std::vector<Gate>& gates, bool allowFailures);

// "Did the change make it weaker?": the first side (the new version) read
// against the second (the version it changes), for a campaign that compares
// them (two sides, or the "versions" pairing). Weaker when the 95% interval
// of the pairs' Elo difference or of the score-share difference lies below
// 0, or the sequential test accepted an H0 at or below 0 Elo; stronger when
// one of those intervals lies above 0 (and nothing says weaker), or the test
// accepted an H1 at or above 0 Elo; else not weaker (no evidence either
// way). `evidence` gives the numbers behind it.
enum class Change { Weaker, NotWeaker, Stronger };
[[nodiscard]] const char* changeName(Change change);  // "weaker", "not weaker", "stronger"
struct ChangeVerdict {
    std::string changed;  // the first side's label
    std::string base;     // the second's
    Change change = Change::NotWeaker;
    std::string evidence;
};
[[nodiscard]] std::optional<ChangeVerdict> changeVerdict(const Summary& summary);

}  // namespace battle_test::campaign
