// Gates: their text, what they compare, and the verdict they give with the
// failed battles.
#include <battle_test/campaign_verdict.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace battle_test::campaign {
namespace {

// Each row parses one text and compares the whole Gate, field by field. Runs of blanks separate
// words and outer blanks are dropped: "  old   survival-rate <= 0.25 " still gives the label
// "old". The elo row shows that a negative bound is legal there.
TEST(CampaignGates, GateTextIsRead) {
    struct Case {
        std::string text;
        std::string label;
        Metric metric;
        Comparison comparison;
        double value;
    };
    // The one-word "sprt" row names no side and no number, so its label is empty and its
    // comparison and value are AtLeast and 0.
    const std::vector<Case> cases = {
        {"Vireo win-rate >= 0.9", "Vireo", Metric::WinRate, Comparison::AtLeast, 0.9},
        {"  old   survival-rate <= 0.25 ", "old", Metric::SurvivalRate, Comparison::AtMost, 0.25},
        {"new score-share >= 0.5", "new", Metric::ScoreShare, Comparison::AtLeast, 0.5},
        {"new elo >= -10", "new", Metric::Elo, Comparison::AtLeast, -10},
        // A label may hold blanks: the last three words are the rest.
        {"Vireo 1.1 win-rate >= 1", "Vireo 1.1", Metric::WinRate, Comparison::AtLeast, 1},
        {"sprt", "", Metric::Sprt, Comparison::AtLeast, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Gate gate = parseGate(c.text);
        EXPECT_EQ(gate.label, c.label);
        EXPECT_EQ(gate.metric, c.metric);
        EXPECT_EQ(gate.comparison, c.comparison);
        EXPECT_DOUBLE_EQ(gate.value, c.value);
    }
}

// A refused text must raise a GateError that both quotes the text and names the fault, so each row
// is checked for two fragments of the message.
TEST(CampaignGates, BadGateTextSaysWhatIsWrong) {
    // "win-rate >= 0.9" has just the three closing words, which leaves none for the label. "0.9x"
    // shows that trailing characters are refused, 90 that a win-rate is a fraction and not a
    // percentage, and "SPRT" that the keyword is lower case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "a gate reads"},
        {"win-rate >= 0.9", "a gate reads"},
        {"Vireo wins >= 0.9", "unknown metric \"wins\" (win-rate, survival-rate, score-share, elo)"},
        {"Vireo win-rate > 0.9", "unknown comparison \">\" (>=, <=)"},
        {"Vireo win-rate >= ninety", "\"ninety\" is not a number"},
        {"Vireo win-rate >= 0.9x", "\"0.9x\" is not a number"},
        {"Vireo win-rate >= 90", "between 0 and 1"},
        {"Vireo elo >= inf", "is not a number"},
        {"SPRT", "a gate reads"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        try {
            (void)parseGate(text);
            // Without this line a text accepted by mistake would pass unnoticed. ADD_FAILURE does
            // not return, so the rows after it still run.
            ADD_FAILURE() << "no GateError";
        } catch (const GateError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("bad gate \"" + text + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
        }
    }
}

// "new" comes first, so index 0 of the per-side lists in a summary is "new". Both sides share
// their second string, which leaves the label as what tells them apart.
CampaignIdentity twoSides() { return {{{"new", "Vireo 1.1"}, {"old", "Vireo 1.1"}}, "all", 1, 100, 3, {}}; }

// A ledger where "new" wins `wins` battles and loses `losses`, and `failures`
// battles fail on "old".
Ledger ledgerOf(int wins, int losses, int failures) {
    Ledger ledger;
    ledger.identity = twoSides();
    int index = 0;
    // Adds a battle of one game. "new" survives when it has the higher score, while "old" is
    // marked as surviving regardless; the survival-rate row further down relies on that.
    auto add = [&](std::int64_t newScore, std::int64_t oldScore) {
        ledger.battles.push_back({index,
                                  static_cast<std::uint64_t>(index),
                                  true,
                                  {{1, {{"new", newScore, 1, newScore > oldScore}, {"old", oldScore, 2, true}}}},
                                  std::nullopt});
        ++index;
    };
    // Indices run through wins, then losses, then failures: ledgerOf(3, 2, 1) gives wins 0 to 2,
    // losses 3 and 4, and the failure 5.
    for (int i = 0; i < wins; ++i) add(100, 20);
    for (int i = 0; i < losses; ++i) add(20, 100);
    for (int i = 0; i < failures; ++i) {
        // A failed battle has no games, and its FailureRecord takes the place of the std::nullopt
        // that a played battle holds.
        ledger.battles.push_back({index, 0, true, {}, FailureRecord{"old", "crashed"}});
        ++index;
    }
    return ledger;
}

std::vector<Gate> gates(const std::vector<std::string>& texts) {
    std::vector<Gate> result;
    result.reserve(texts.size());
    for (const std::string& text : texts) result.push_back(parseGate(text));
    return result;
}

// An at-least gate is held against the low bound of the interval and an at-most gate against the
// high bound. The observed rate is not enough: 18 of 20 is 0.9, yet ">= 0.7" fails because the low
// bound is 0.6990.
TEST(CampaignGates, GatesCompareTheIntervalBoundOnTheirSide) {
    // 18 of 20: Wilson [0.6989663548, 0.9721335188].
    const Summary summary = summarize(ledgerOf(18, 2, 0), SprtParameters{0, 10, 0.05, 0.05});
    struct Case {
        std::string text;
        bool holds;
        std::string detail;
    };
    // The win-rate of "old" mirrors that of "new": its high bound is 1 - 0.6990 = 0.3010. For the
    // score-share, a win gives "new" 100 of 120 points and a loss 20 of 120, so the mean is 0.7667
    // and the low bound lies below it at 0.6767.
    const std::vector<Case> cases = {
        {"new win-rate >= 0.69", true, "low bound 0.6990 >= 0.69"},
        {"new win-rate >= 0.7", false, "low bound 0.6990 < 0.7"},
        {"new win-rate <= 0.98", true, "high bound 0.9721 <= 0.98"},
        {"new win-rate <= 0.9", false, "high bound 0.9721 > 0.9"},
        {"old win-rate <= 0.31", true, "high bound 0.3010 <= 0.31"},
        // Elo of 18-0-2: interval [146.5, 612.7]; the other side sees it negated.
        {"new elo >= 100", true, "low bound 146."},
        {"old elo <= -100", true, "high bound -146."},
        {"old elo >= 0", false, "low bound -"},
        // "new" survives the 18 rounds it wins, "old" all 20.
        {"old survival-rate >= 0.8", true, "low bound 0.8389 >= 0.8"},
        {"new score-share >= 0.6", true, "low bound 0.6767 >= 0.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Verdict verdict = evaluate(summary, gates({c.text}), false);
        // An assertion, since the next lines read gates[0], which an empty list does not have.
        ASSERT_EQ(verdict.gates.size(), 1U);
        EXPECT_EQ(verdict.gates[0].holds, c.holds);
        EXPECT_EQ(verdict.passed, c.holds);
        EXPECT_NE(verdict.gates[0].detail.find(c.detail), std::string::npos) << verdict.gates[0].detail;
    }
    // One gate that fails is enough to fail the verdict, even beside one that holds.
    const Verdict both = evaluate(summary, gates({"new win-rate >= 0.69", "new win-rate >= 0.7"}), false);
    EXPECT_FALSE(both.passed);
    // With no gates and no failed battles there is nothing to fail, so the verdict passes.
    EXPECT_TRUE(evaluate(summary, {}, false).passed);
}

TEST(CampaignGates, SprtGateHoldsOnlyWhenH1IsAccepted) {
    const SprtParameters parameters{0, 50, 0.05, 0.05, SprtModel::Bernoulli};
    // LLR per win 0.0702, per loss -0.0738 for 0/50: 60-40 continues, 300-200 accepts H1, 40-60 reaches H0.
    struct Case {
        int wins, losses;
        bool holds;
        std::string detail;
    };
    // The bound in the first row is ln(0.95 / 0.05) = 2.94. Accepting H0 and reaching no decision
    // both make the gate fail; the detail text is what tells them apart.
    const std::vector<Case> cases = {
        {300, 200, true, "H1 accepted: LLR 9.23 >= 2.94"},
        {40, 60, false, "H0 accepted: LLR -"},
        {6, 4, false, "no decision: LLR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        const Verdict verdict = evaluate(summarize(ledgerOf(c.wins, c.losses, 0), parameters), gates({"sprt"}), false);
        EXPECT_EQ(verdict.gates[0].holds, c.holds);
        EXPECT_EQ(verdict.passed, c.holds);
        EXPECT_NE(verdict.gates[0].detail.find(c.detail), std::string::npos) << verdict.gates[0].detail;
    }
}

// The same summary is judged twice, and just the last argument of evaluate differs. The gate
// itself holds both times, so the failed battle alone decides.
TEST(CampaignGates, FailedBattlesFailTheVerdictUnlessAllowed) {
    const Summary summary = summarize(ledgerOf(10, 0, 1), std::nullopt);
    ASSERT_EQ(summary.failures.size(), 1U);
    EXPECT_EQ(summary.failures[0].failure.label, "old");
    EXPECT_FALSE(evaluate(summary, gates({"new win-rate >= 0.5"}), false).passed);
    const Verdict allowed = evaluate(summary, gates({"new win-rate >= 0.5"}), true);
    EXPECT_TRUE(allowed.passed);
    // Allowing failures changes the verdict, not the count: the failed battle is still reported.
    EXPECT_EQ(allowed.failedBattles, 1);
    // The failed battle is in no rate: 10 of 10 battles won.
    EXPECT_DOUBLE_EQ(summary.sides[0].winRate, 1.0);
    EXPECT_EQ(summary.battles, 11);
}

TEST(CampaignGates, GatesThatCannotApplyAreRefused) {
    const CampaignIdentity three{{{"a", "A"}, {"b", "B"}, {"c", "C"}}, "gauntlet", 1, 10, 0, {}};
    // checkGate needs no battles, just the sides and whether SPRT parameters exist. The
    // three-sided "sprt" row has the parameters, so its refusal can come from nothing but the
    // number of sides.
    const std::vector<std::tuple<std::string, CampaignIdentity, bool, std::string>> cases = {
        {"nobody win-rate >= 0.5", twoSides(), true, "names no side of the campaign: \"nobody\" (sides: new, old)"},
        {"a elo >= 0", three, true, "needs a campaign of exactly two sides, this one has 3"},
        {"sprt", three, true, "exactly two sides"},
        {"sprt", twoSides(), false, "needs the SPRT's parameters"},
    };
    for (const auto& [text, identity, haveSprt, fragment] : cases) {
        SCOPED_TRACE(text);
        try {
            checkGate(parseGate(text), identity, haveSprt);
            ADD_FAILURE() << "no GateError";
        } catch (const GateError& error) {
            EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
        }
    }
    // evaluate refuses as well: an SPRT gate on a summary made without parameters throws instead
    // of giving a failed verdict.
    EXPECT_THROW((void)evaluate(summarize(ledgerOf(1, 1, 0), std::nullopt), gates({"sprt"}), false), GateError);
}

// The ledger is reversed so that the failed battle, index 5, comes first. The summary must be
// ordered by battle index, not by position in the ledger.
TEST(CampaignGates, SummaryListsFollowBattleIndex) {
    Ledger ledger = ledgerOf(3, 2, 1);
    std::reverse(ledger.battles.begin(), ledger.battles.end());
    const Summary summary = summarize(ledger, SprtParameters{});
    // Six entries for five played battles: the failed one has its own point in the list, though it
    // adds no game.
    ASSERT_EQ(summary.llr.size(), 6U);
    for (std::size_t i = 0; i < summary.llr.size(); ++i) EXPECT_EQ(summary.llr[i].battle, static_cast<int>(i));
    // Five scores, as the failed battle has none.
    EXPECT_EQ(summary.battleScores[0], (std::vector<std::int64_t>{100, 100, 100, 20, 20}));
    EXPECT_EQ(summary.llr.back().games, 5);  // the failed battle adds no game
    EXPECT_EQ(summary.headToHead->count, (WinDrawLoss{3, 0, 2}));
}

}  // namespace
}  // namespace battle_test::campaign
