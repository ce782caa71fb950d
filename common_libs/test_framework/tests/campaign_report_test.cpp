// The campaign's reports: the terminal table in full, the JSON object and
// the JUnit XML read back by parsers, and the same reports whatever order
// the battles were recorded in.
#include <battle_test/campaign_report.hpp>
#include <test_support/environment.hpp>
#include <test_support/xml_tree.hpp>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace battle_test::campaign {
namespace {

// Two sides, 8 battles planned of 1 round: "new" wins 0, 1, 3, loses 2 and
// 4, battle 5 fails on "old", battle 1 ran unseeded, 6 and 7 not played.
Ledger fixture() {
    Ledger ledger;
    // The second bot name carries markup characters and quotes, so a report that fails to escape
    // them no longer parses or compares equal.
    ledger.identity = {{{"new", "Vireo 1.1"}, {"old", "Vireo <1.0> & \"co\""}}, "all", 1, 8, 77, {}};
    auto add = [&](int index, std::int64_t newScore, std::int64_t oldScore) {
        BattleRecord battle{index, 500 + static_cast<std::uint64_t>(index), index != 1, {}, std::nullopt};
        // "old" is written with rank 2 even in battles 2 and 4, which it wins on score. The table
        // still credits it with 2 firsts and a 40% win rate, so both come from the scores and not
        // from this rank. "new" survives just the battles it wins, hence its 60% survival against
        // 100% for "old".
        battle.rounds.push_back(
            {1, {{"new", newScore, newScore > oldScore ? 1 : 2, newScore > oldScore}, {"old", oldScore, 2, true}}});
        ledger.battles.push_back(battle);
    };
    // The scores give means of 1020 / 5 = 204 for new and 880 / 5 = 176 for old. New's shares are
    // 0.75, 0.625, 0.333, 0.7 and 0.225, averaging 0.527, the table's 52.7%. Changing one score
    // moves most of the expected numbers.
    add(0, 300, 100);
    add(1, 250, 150);
    add(2, 100, 200);
    add(3, 280, 120);
    add(4, 90, 310);
    // With no rounds it adds to the 6 battles counted but not to the 5 behind each side's rates.
    // The line break in the reason tests the reports: the table and JUnit turn it into a space,
    // JSON keeps it.
    ledger.battles.push_back({5, 505, true, {}, FailureRecord{"old", "bot exited with status 1\nstack trace"}});
    return ledger;
}

std::vector<Gate> gates() { return {parseGate("new win-rate >= 0.2"), parseGate("old elo >= 0"), parseGate("sprt")}; }

TEST(CampaignReport, TableShowsSidesHeadToHeadGatesAndFailures) {
    // The Bernoulli model works on single battles. With Elo 10 the expected score is 0.5144
    // against 0.5, so 3 wins and 2 losses give 3 ln(1.0288) + 2 ln(0.9712) = 0.027, printed as
    // 0.03. The bounds are ln(0.95 / 0.05) = 2.94 and its negative, hence "continue".
    const Summary summary = summarize(fixture(), SprtParameters{0, 10, 0.05, 0.05, SprtModel::Bernoulli});
    const std::string table = renderTable(summary, evaluate(summary, gates(), false));
    // Some figures by hand: 3 of 5 is 400 log10(0.6 / 0.4) = +70.4 Elo, and the pairs' 3 points of
    // 4 are 400 log10(3) = +190.8. The share differences are 0.5 and 0.25 in the first pair,
    // -0.333 and 0.4 in the second; the pair means 0.375 and 0.0333 average 0.2042.
    const std::string expected =
        "Campaign: 2 sides (all), 8 battles of 1 round, seed 77\n"
        "6 battles counted (1 failed), 2 not played\n"
        "unseeded: 1 of 6 battles ran on a server that takes no seed (start positions not reproducible)\n"
        "\n"
        "side  bot                 battles  firsts  win rate [95%]        mean score  score share [95%]     "
        "survival [95%]          failures\n"
        "new   Vireo 1.1           5        3       60.0% [23.1%, 88.2%]  204.0       52.7% [32.2%, 73.1%]  "
        "60.0% [23.1%, 88.2%]    0\n"
        "old   Vireo <1.0> & \"co\"  5        2       40.0% [11.8%, 76.9%]  176.0       47.3% [26.9%, 67.8%]  "
        "100.0% [56.6%, 100.0%]  1\n"
        "\n"
        // Wilson 3 of 5 is [0.2307, 0.8824]: Elo -209.2 to +350.1.
        "Head to head: new vs old: 3 won, 0 drawn, 2 lost; Elo +70.4 [-209.2, +350.1]\n"
        // Battles 0-1 (new 2 of 2) and 2-3 (1 of 2) are whole pairs; 4 and 5 (failed) are not.
        "Pairs: 2 pairs (new's points 0, 1/2, 1, 3/2, 2: 0 0 1 0 1), 2 battles unpaired (not in the pair "
        "statistics); Elo +190.8 [-110.6, +inf], normalised Elo +210.7 [-129.8, +551.1], LOS 88.7%\n"
        "SPRT (battles, elo0 0, elo1 10, alpha 0.05, beta 0.05): LLR 0.03 (bounds -2.94, 2.94): continue\n"
        "Paired score share new - old: 0.2042 [-1.0000, 1.0000] over 2 seeds\n"
        "Change: new against old: not weaker (Elo 190.8 [-110.6, +inf] over 2 pairs, LOS 88.7%; score share 0.204 "
        "[-1.000, 1.000] over 2 seeds; sequential test undecided, LLR 0.03 [-2.94, 2.94])\n"
        "\n"
        "Gates:\n"
        "  PASS  new win-rate >= 0.2  low bound 0.2307 >= 0.2\n"
        "  FAIL  old elo >= 0         low bound -350.1 < 0\n"
        "  FAIL  sprt                 no decision: LLR 0.03 between -2.94 and 2.94\n"
        "  FAIL  no failed battles    1 failed battle\n"
        "\n"
        "Failed battles:\n"
        "  battle 5 (seed 505): old: bot exited with status 1 stack trace\n"
        "\n"
        "Verdict: FAIL\n";
    // Compares the whole text, so column widths and blank lines are part of what is fixed.
    EXPECT_EQ(table, expected);
}

TEST(CampaignReport, JsonIsOneObjectWithTheNumbersAndNullForInfiniteBounds) {
    // No model is named here, so the default applies, which the JSON reports as pentanomial: the
    // test then runs on pairs instead of single battles.
    const Summary summary = summarize(fixture(), SprtParameters{0, 10, 0.05, 0.05});
    const boost::json::value value = boost::json::parse(renderJson(summary, evaluate(summary, gates(), true)));
    const boost::json::object& object = value.as_object();
    EXPECT_EQ(object.at("campaign").at("seed").to_number<std::uint64_t>(), 77U);
    EXPECT_EQ(object.at("battles").at("counted").to_number<int>(), 6);
    // Battle 1 is the unseeded one.
    EXPECT_EQ(object.at("battles").at("unseeded").to_number<int>(), 1);
    EXPECT_TRUE(object.at("unseeded").as_bool());
    const boost::json::object& first = object.at("sides").at(0).as_object();
    EXPECT_EQ(first.at("label").as_string(), "new");
    EXPECT_DOUBLE_EQ(first.at("winRate").to_number<double>(), 0.6);
    EXPECT_NEAR(first.at("winRateInterval").at(0).to_number<double>(), 0.2307, 1e-4);
    const boost::json::object& match = object.at("headToHead").as_object();
    EXPECT_EQ(match.at("wins").to_number<int>(), 3);
    EXPECT_EQ(match.at("sprt").at("verdict").as_string(), "continue");
    EXPECT_EQ(match.at("sprt").at("model").as_string(), "pentanomial");
    // Pairs 0-1 (2 of 2 for new) and 2-3 (1 of 2); 4-5 hold a failed battle.
    const boost::json::object& pairs = match.at("pairs").as_object();
    EXPECT_EQ(pairs.at("pentanomial"), (boost::json::array{0, 0, 1, 0, 1}));
    EXPECT_NEAR(pairs.at("elo").to_number<double>(), 190.8, 0.05);
    EXPECT_NEAR(pairs.at("los").to_number<double>(), 0.8874, 5e-4);
    // Two whole pairs make 4 battles. The other 2 of the 6 counted are battle 4 and the failed
    // battle 5, which share a pair that cannot be scored.
    EXPECT_EQ(object.at("pairedBattles").to_number<int>(), 4);
    EXPECT_EQ(object.at("unpairedBattles").to_number<int>(), 2);
    EXPECT_EQ(object.at("scoreShareDifference").at("seeds").to_number<int>(), 2);
    EXPECT_EQ(object.at("change").at("verdict").as_string(), "not weaker");
    EXPECT_EQ(object.at("change").at("base").as_string(), "old");
    EXPECT_EQ(object.at("gates").at(2).at("gate").as_string(), "sprt");
    EXPECT_FALSE(object.at("gates").at(2).at("holds").as_bool());
    EXPECT_EQ(object.at("failures").at(0).at("label").as_string(), "old");
    // JSON carries the reason unchanged, line break included, unlike the table's one-line form.
    EXPECT_EQ(object.at("failures").at(0).at("reason").as_string(), "bot exited with status 1\nstack trace");
    EXPECT_TRUE(object.at("failuresAllowed").as_bool());
    // Allowing failures lifts just the rule about failed battles; the Elo and sprt gates still
    // fail the campaign.
    EXPECT_FALSE(object.at("passed").as_bool());

    // Wins only: the Elo and its high bound are infinite, written as null; the
    // low bound is Wilson's for 2 of 2 (0.342380), -113.386 Elo.
    Ledger won = fixture();
    // Leaves battles 0 and 1, both won by new, and drops the failed battle. They also form one
    // complete pair.
    won.battles.resize(2);
    const Summary allWon = summarize(won, std::nullopt);
    const boost::json::value wonValue = boost::json::parse(renderJson(allWon, evaluate(allWon, {}, false)));
    EXPECT_TRUE(wonValue.at("headToHead").at("elo").is_null());
    EXPECT_TRUE(wonValue.at("headToHead").at("eloInterval").at(1).is_null());
    EXPECT_NEAR(wonValue.at("headToHead").at("eloInterval").at(0).to_number<double>(), -113.386, 1e-3);
    // Without test parameters the member is absent, not null, so a reader must check for it first.
    EXPECT_FALSE(wonValue.at("headToHead").as_object().contains("sprt"));
    // One pair, won twice: not enough to call the first side stronger.
    EXPECT_EQ(wonValue.at("headToHead").at("pairs").at("pentanomial"), (boost::json::array{0, 0, 0, 0, 1}));
    EXPECT_EQ(wonValue.at("change").at("verdict").as_string(), "not weaker");
    // No gates and no failed battles leave nothing that could fail.
    EXPECT_TRUE(wonValue.at("passed").as_bool());
}

TEST(CampaignReport, JunitHasOneTestCasePerGateAndOneForFailedBattles) {
    Ledger ledger = fixture();
    ledger.identity.sides[0].label = "new <&> \xFF";  // markup and invalid UTF-8 in a name
    // The rounds name their sides by label, so they must be renamed along with the identity or
    // they would match no side. Battle 5 has no rounds and its failure names "old", so it needs no
    // change.
    for (BattleRecord& battle : ledger.battles) {
        for (RoundRecord& round : battle.rounds) round.sides[0].label = ledger.identity.sides[0].label;
    }
    const Summary summary = summarize(ledger, SprtParameters{0, 10, 0.05, 0.05, SprtModel::Bernoulli});
    // The gate uses the same raw bytes as the label, because it finds its side by that label. The
    // invalid byte is replaced when the report is written, not before.
    const std::vector<Gate> checked = {parseGate("new <&> \xFF win-rate >= 0.2"), parseGate("sprt")};
    const std::string document = renderJunitXml(summary, evaluate(summary, checked, false), "battle_campaign", 12.5);
    const test_support::XmlElement root = test_support::parseXml(document);
    // The outline is made from the parsed tree, so the markup in the label appears as plain text
    // again. The bytes EF BF BD are the UTF-8 replacement character standing in for the invalid
    // FF. Three test cases are two gates plus one for failed battles; sprt and the failed battle
    // make 2 failures.
    EXPECT_EQ(test_support::junitOutline(root),
              "testsuites name=\"battle_campaign\" tests=\"3\" failures=\"2\" errors=\"0\" skipped=\"0\"\n"
              "  testsuite name=\"battle_campaign\" tests=\"3\" failures=\"2\" errors=\"0\" skipped=\"0\"\n"
              "    properties\n"
              "      property name=\"pairs\" value=\"2 pairs (new <&> \xEF\xBF\xBD's points 0, 1/2, 1, 3/2, 2: 0 0 1 0 "
              "1), 2 battles unpaired (not in the pair statistics); Elo +190.8 [-110.6, +inf], normalised Elo +210.7 "
              "[-129.8, +551.1], LOS 88.7%\"\n"
              "      property name=\"sprt\" value=\"battles, elo0 0, elo1 10, alpha 0.05, beta 0.05: LLR 0.03 (bounds "
              "-2.94, 2.94): continue\"\n"
              "      property name=\"scoreShareDifference\" value=\"score share new <&> \xEF\xBF\xBD - old: 0.2042 "
              "[-1.0000, 1.0000] over 2 seeds\"\n"
              "      property name=\"change\" value=\"new <&> \xEF\xBF\xBD against old: not weaker (Elo 190.8 [-110.6, "
              "+inf] over 2 pairs, LOS 88.7%; score share 0.204 [-1.000, 1.000] over 2 seeds; sequential test "
              "undecided, LLR 0.03 [-2.94, 2.94])\"\n"
              "    testcase classname=\"battle_campaign\" name=\"new <&> \xEF\xBF\xBD win-rate >= 0.2\"\n"
              "    testcase classname=\"battle_campaign\" name=\"sprt\"\n"
              "      failure message=\"no decision: LLR 0.03 between -2.94 and 2.94\"\n"
              "        no decision: LLR 0.03 between -2.94 and 2.94\n"
              "    testcase classname=\"battle_campaign\" name=\"failed battles\"\n"
              "      failure message=\"1 failed battle\"\n"
              "        battle 5 (seed 505): old: bot exited with status 1 stack trace\n");
    // The duration handed in as 12.5 is written with three decimals.
    EXPECT_EQ(root.attribute("time"), "12.500");

    // Allowed failures: no test case for them.
    const std::string allowed = renderJunitXml(summary, evaluate(summary, checked, true), "battle_campaign", 0);
    const test_support::XmlElement allowedRoot = test_support::parseXml(allowed);
    const auto& suite = allowedRoot.children.at(0).children;
    // The suite also holds a properties element, so its children are counted by name. The two left
    // are the gates.
    EXPECT_EQ(std::count_if(suite.begin(), suite.end(),
                            [](const test_support::XmlElement& e) { return e.name == "testcase"; }),
              2);
}

TEST(CampaignReport, ReportsDoNotDependOnTheOrderBattlesWereRecorded) {
    Ledger ordered = fixture();
    Ledger shuffled = ordered;
    std::reverse(shuffled.battles.begin(), shuffled.battles.end());
    // After the reversal this gives 5, 1, 3, 2, 4, 0. Battles 0 and 1 now lie far apart, so
    // pairing by place in the list instead of by battle number would change the pair statistics.
    std::swap(shuffled.battles[1], shuffled.battles[4]);
    const SprtParameters parameters{-5, 5, 0.1, 0.1};
    const Summary a = summarize(ordered, parameters);
    const Summary b = summarize(shuffled, parameters);
    const Verdict verdictA = evaluate(a, gates(), false);
    const Verdict verdictB = evaluate(b, gates(), false);
    // Compared as text, so a number, row or failure that depends on the recorded order and reaches
    // the output makes the test fail.
    EXPECT_EQ(renderTable(a, verdictA), renderTable(b, verdictB));
    EXPECT_EQ(renderJson(a, verdictA), renderJson(b, verdictB));
    EXPECT_EQ(renderHtml(a, verdictA), renderHtml(b, verdictB));
}

TEST(CampaignReport, ReportFileIsReplacedWhole) {
    test_support::TempDir dir;
    const std::string path = dir / "report.html";
    writeReportFile(path, "first");
    writeReportFile(path, "second");
    EXPECT_EQ(test_support::readFile(path), "second");
    // The folder is not created on the way: a wrong path is reported as an error instead of
    // leaving a report in an unexpected place.
    EXPECT_THROW(writeReportFile(dir / "missing/report.html", "x"), IOError);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace battle_test::campaign
