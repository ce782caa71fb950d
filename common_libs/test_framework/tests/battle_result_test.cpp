// The battle-runner output parser, as a table of outputs and the results or
// errors they must give.
#include <battle_test/battle_result.hpp>
#include <battle_test/errors.hpp>
#include <test_support/battle_fixture.hpp>
#include "json_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace battle_test {
namespace {

// A compact rendering of a whole result, so that a table row states all of it:
// bots[..] rounds[n:name/score/rank/T|F ..] results[name/total/rank/first/surv ..] winners[..]
std::string render(const BattleResult& r) {
    // Each list writes its brackets even when empty, so a missing part shows as [] in the expected
    // text. Nothing is escaped: a quote or newline inside a name reaches the text as it is, which
    // the row on decoded escapes relies on.
    std::ostringstream out;
    // Commas go between names only, and an empty name still keeps its place: the three names "",
    // "a" and "" come out as ,a, in the text.
    auto names = [&](const std::vector<std::string>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) out << (i ? "," : "") << list[i];
    };
    out << "bots[";
    names(r.bots);
    out << "] rounds[";
    for (std::size_t i = 0; i < r.rounds.size(); ++i) {
        // The number is the one stored in the round, not the loop index, and the colon is written
        // even when the round has no results: rounds 4 and 5 without entries give "4: 5:".
        out << (i ? " " : "") << r.rounds[i].round << ":";
        for (std::size_t j = 0; j < r.rounds[i].results.size(); ++j) {
            const auto& b = r.rounds[i].results[j];
            out << (j ? "," : "") << b.name << "/" << b.score << "/" << b.rank << "/" << (b.survived ? "T" : "F");
        }
    }
    out << "] results[";
    for (std::size_t i = 0; i < r.results.size(); ++i) {
        const auto& b = r.results[i];
        // Five fields here against four in a round entry: Vireo/100/1/1/1 is total 100, rank 1,
        // one first place and one survival.
        out << (i ? "," : "") << b.name << "/" << b.totalScore << "/" << b.rank << "/" << b.firstPlaces << "/"
            << b.survivalCount;
    }
    out << "] winners[";
    // Taken from the stored list and not worked out from the ranks above, so a result whose
    // winners disagree with its ranks shows up as a difference.
    names(r.winners);
    out << "]";
    return out.str();
}

// What render gives for a default BattleResult. Rows whose lines must all be skipped expect
// exactly this, and the last test checks it against a default object.
const std::string kEmpty = "bots[] rounds[] results[] winners[]";

// A std::string copy, since it is used both as a table row and as the input of the copy test at
// the end.
const std::string kFixture(test_support::kBattleFixture);

// Small builders for rows that only vary one member.
std::string round(const std::string& entry, const std::string& round = "\"round\":3") {
    // Both arguments are pasted in as raw JSON. An empty entry gives an empty results array, "1"
    // gives an element that is no object, and the second argument replaces the whole round member,
    // so a row can change its kind as well as its value.
    return "{\"event\":\"round_ended\"," + round + ",\"results\":[" + entry + "]}";
}
// The entries are raw JSON too, and a caller with several puts the commas between them itself.
std::string battle(const std::string& entries) { return "{\"event\":\"battle_ended\",\"results\":[" + entries + "]}"; }
std::string total(const std::string& name, const std::string& rank) {
    // The name must bring its own quotes, and the rank is a bare token so that a row can pass 1.0
    // as well as 1. With name "a" and rank 1 the entry renders as a/5/1/1/0.
    return "{\"name\":" + name + ",\"totalScore\":5,\"rank\":" + rank + ",\"firstPlaces\":1,\"survivalCount\":0}";
}

// One row of the table of outputs that must parse: a label for messages, the runner's text, and
// the full render of the result.
struct Accepted {
    const char* what;
    std::string output;
    std::string expected;
};

// googletest finds this overload through the argument's namespace and prints the label; without it
// a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Accepted& row, std::ostream* os) { *os << row.what; }

class ParseAccepted : public testing::TestWithParam<Accepted> {};

// Compares the whole result and not only the member a row is about, so a stray round, total or
// winner fails the row as well.
TEST_P(ParseAccepted, GivesTheExpectedResult) {
    EXPECT_EQ(render(parseServerOutput(GetParam().output)), GetParam().expected) << GetParam().what;
}

// Thirty digits, past any 64-bit integer, so it can only survive as text.
const std::string kBig = "123456789012345678901234567890";
// Past the range of a double as well, whose largest value has 309 digits. A reader that went
// through floating point could not give these digits back.
const std::string k400Digits(400, '9');

// The rows go from which lines are read at all (the first byte after trimming must be an opening
// brace), through event matching and members of the wrong kind, to how several lines combine.
// Rounds and battle totals are appended, while bots are replaced. In the row on ties the ranks are
// 2, 1, 1.0 and 1; 1.0 is no integer and reads as 0, so the winners are b and d. With two
// battle-end lines the winners come from the whole list of totals, so a, ranked 1 in both, appears
// twice.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseAccepted,
    testing::Values(
        Accepted{"empty text", "", kEmpty}, Accepted{"blank lines and white space", "\n\r\n \t\v\f\r\r\n", kEmpty},
        Accepted{"log lines only", "INFO starting\nconnected to ws://localhost:1\n", kEmpty},
        Accepted{"the fixture", kFixture,
                 "bots[Vireo,SittingDuck] rounds[1:Vireo/100/1/T,SittingDuck/0/2/F] "
                 "results[Vireo/100/1/1/1,SittingDuck/0/2/0/0] winners[Vireo]"},
        Accepted{"CR LF line ends",
                 "{\"event\":\"game_started\",\"bots\":[\"a\"]}\r\n"
                 "{\"event\":\"game_started\",\"bots\":[\"b\"]}\r\n",
                 "bots[b] rounds[] results[] winners[]"},
        Accepted{"lone CR divides lines", "log\r{\"event\":\"game_started\",\"bots\":[\"a\"]}\rlog",
                 "bots[a] rounds[] results[] winners[]"},
        Accepted{"LF CR is two line ends",
                 "{\"event\":\"game_started\",\"bots\":[\"a\"]}\n\r{\"event\":\"game_started\",\"bots\":[\"b\"]}",
                 "bots[b] rounds[] results[] winners[]"},
        Accepted{"no line end after the last line", "{\"event\":\"game_started\",\"bots\":[\"a\"]}",
                 "bots[a] rounds[] results[] winners[]"},
        Accepted{"blanks and tabs around the object", " \t{\"event\":\"game_started\",\"bots\":[\"a\"]} \t\f\v\n",
                 "bots[a] rounds[] results[] winners[]"},
        Accepted{"a JSON array line is skipped", "[{\"event\":\"game_started\",\"bots\":[\"a\"]}]\n", kEmpty},
        Accepted{"JSON further along a log line is skipped", "INFO {\"event\":\"game_started\",\"bots\":[\"a\"]}\n",
                 kEmpty},
        Accepted{"a byte that is not trimmed (NBSP) hides the brace",
                 "\xC2\xA0{\"event\":\"game_started\",\"bots\":[\"a\"]}", kEmpty},
        Accepted{"block and line comments", "{\"event\"/*x*/:\"game_started\",\"bots\":[\"a\"/*y*/]} // end",
                 "bots[a] rounds[] results[] winners[]"},
        Accepted{"unknown event, other letter case, number, null, big integer",
                 "{\"event\":\"bot_died\"}\n{\"event\":\"Game_Started\",\"bots\":[\"x\"]}\n"
                 "{\"event\":7,\"bots\":[\"x\"]}\n{\"event\":null}\n{\"event\":" +
                     kBig + "}\n{\"event\":\"game_started \",\"bots\":[\"x\"]}",
                 kEmpty},
        Accepted{"extra members and member order do not matter",
                 "{\"bots\":[\"a\"],\"x\":{\"y\":[1,2]},\"event\":\"game_started\"}",
                 "bots[a] rounds[] results[] winners[]"},
        Accepted{"a later game_started replaces the bots",
                 "{\"event\":\"game_started\",\"bots\":[\"a\",\"b\"]}\n{\"event\":\"game_started\",\"bots\":[\"c\"]}",
                 "bots[c] rounds[] results[] winners[]"},
        Accepted{"bots as a string empties the list; a number inside reads as an empty name",
                 "{\"event\":\"game_started\",\"bots\":[\"a\"]}\n{\"event\":\"game_started\",\"bots\":\"a,b\"}\n",
                 kEmpty},
        Accepted{"elements of bots of other kinds",
                 "{\"event\":\"game_started\",\"bots\":[1,\"a\",null,true," + kBig + ",-" + kBig + ",1.5]}",
                 "bots[,a,,," + kBig + ",-" + kBig + ",] rounds[] results[] winners[]"},
        Accepted{"wrong kinds in a round entry read as defaults",
                 round("{\"name\":null,\"score\":12.5,\"rank\":\"1\",\"survived\":\"true\"}", "\"round\":\"2\""),
                 "bots[] rounds[0:/0/0/F] results[] winners[]"},
        Accepted{"digits as a string, 1e2 and 100.0 read as 0",
                 round("{\"name\":\"a\",\"score\":\"100\",\"rank\":1e2,\"survived\":1}") + "\n" +
                     round("{\"name\":\"b\",\"score\":100.0,\"rank\":-0,\"survived\":false}"),
                 "bots[] rounds[3:a/0/0/F 3:b/0/0/F] results[] winners[]"},
        Accepted{
            "64-bit limits are integers; one beyond reads as 0 (as a score) or as its digits (as a name)",
            round("{\"name\":9223372036854775808,\"score\":9223372036854775807,"
                  "\"rank\":-9223372036854775808,\"survived\":true}") +
                "\n" +
                round("{\"name\":-9223372036854775809,\"score\":-9223372036854775809,\"rank\":" + k400Digits +
                      ",\"survived\":true}") +
                "\n" +
                round("{\"name\":\"" + std::string("x") + "\",\"score\":1e400,\"rank\":-1E-400,\"survived\":true}"),
            "bots[] rounds[3:9223372036854775808/9223372036854775807/-9223372036854775808/T "
            "3:-9223372036854775809/0/0/T 3:x/0/0/T] results[] winners[]"},
        Accepted{"a 400-digit name keeps every digit", "{\"event\":\"game_started\",\"bots\":[" + k400Digits + "]}",
                 "bots[" + k400Digits + "] rounds[] results[] winners[]"},
        Accepted{"escapes are decoded", "{\"event\":\"game_started\",\"bots\":[\"a\\\"b\\\\c\\u00e9\\n\"]}",
                 "bots[a\"b\\c\xC3\xA9\n] rounds[] results[] winners[]"},
        Accepted{"results not an array: the round still counts, with no results",
                 "{\"event\":\"round_ended\",\"round\":4,\"results\":{\"name\":\"a\"}}\n"
                 "{\"event\":\"round_ended\",\"round\":5,\"results\":\"a\"}",
                 "bots[] rounds[4: 5:] results[] winners[]"},
        Accepted{"battle results not an array: nothing appended, winners recomputed",
                 battle(total("\"a\"", "1")) + "\n{\"event\":\"battle_ended\",\"results\":\"x\"}",
                 "bots[] rounds[] results[a/5/1/1/0] winners[a]"},
        Accepted{"rounds accumulate, numbers taken as reported",
                 round("", "\"round\":7") + "\n" + round("", "\"round\":7") + "\n" + round("", "\"round\":-2"),
                 "bots[] rounds[7: 7: -2:] results[] winners[]"},
        Accepted{"ties: every rank 1 is a winner, in order; 1.0 is not rank 1",
                 battle(total("\"a\"", "2") + "," + total("\"b\"", "1") + "," + total("\"c\"", "1.0") + "," +
                        total("\"d\"", "1")),
                 "bots[] rounds[] results[a/5/2/1/0,b/5/1/1/0,c/5/0/1/0,d/5/1/1/0] winners[b,d]"},
        Accepted{"two battle-end lines: both totals kept, a winner listed twice",
                 battle(total("\"a\"", "1")) + "\n" + battle(total("\"b\"", "0") + "," + total("\"a\"", "1")),
                 "bots[] rounds[] results[a/5/1/1/0,b/5/0/1/0,a/5/1/1/0] winners[a,a]"},
        Accepted{"no battle-end line: no results or winners whatever the rounds say",
                 round("{\"name\":\"a\",\"score\":1,\"rank\":1,\"survived\":true}"),
                 "bots[] rounds[3:a/1/1/T] results[] winners[]"},
        Accepted{"a key given twice: the later value counts",
                 "{\"event\":\"round_ended\",\"event\":\"game_started\",\"bots\":[\"a\"],\"bots\":[\"b\",\"c\"]}",
                 "bots[b,c] rounds[] results[] winners[]"},
        Accepted{"the later of two equal keys even when the first is an object",
                 "{\"event\":\"game_started\",\"bots\":{\"bots\":[\"x\"]},\"bots\":[\"y\"]}",
                 "bots[y] rounds[] results[] winners[]"}));

// One row of the table of outputs that must fail, with the error's exact type and, where it is
// fixed, its text.
struct Rejected {
    const char* what;
    std::string output;
    // A pointer because std::type_info cannot be copied. The objects typeid refers to last until
    // the program ends, so the address stays valid in the stored row.
    const std::type_info* kind;
    std::string message;  // exact for our own kinds; empty: any message
};

void PrintTo(const Rejected& row, std::ostream* os) { *os << row.what; }

class ParseRejected : public testing::TestWithParam<Rejected> {};

// An exception outside the CatchableError family is not caught here; it reaches googletest, which
// by default reports it as a failure of this row.
TEST_P(ParseRejected, FailsWithTheExpectedError) {
    const auto& row = GetParam();
    try {
        (void)parseServerOutput(row.output);
        // Reached only when the parser accepted the output. It records the failure and names the
        // row.
        ADD_FAILURE() << row.what << ": no error";
    } catch (const CatchableError& e) {
        // Compares the exact type of the thrown object, not just whether it can be caught as the
        // base, so a KeyError where a JsonParsingError is due fails even though both land in this
        // handler.
        EXPECT_EQ(typeid(e), *row.kind) << row.what << ": " << e.kind() << ": " << e.what();
        if (!row.message.empty()) {
            EXPECT_EQ(std::string(e.what()), row.message) << row.what;
        }
    }
}

// Ends in a newline so that it can be put before or after a bad line. Rows using it show that one
// bad line fails the whole call, whatever the good lines around it gave.
const std::string kGood = "{\"event\":\"game_started\",\"bots\":[\"a\"]}\n";

// The rows on missing keys also fix the order in which members are read. The battle entry with
// only a name and a rank lacks three members, and the error must name totalScore, the first of
// them. An element that is no object counts as one without members, so it fails on name. The NUL
// row passes its length, 13 bytes of object, the NUL and two more braces making 16, because a
// string built from the bare literal would stop at the NUL. The last row lacks event too, yet the
// syntax error wins: a line is parsed whole before any key is looked up.
INSTANTIATE_TEST_SUITE_P(
    Errors, ParseRejected,
    testing::Values(
        Rejected{"an empty object", "{}", &typeid(KeyError), "key not found: event"},
        Rejected{"an object without event", kGood + "{\"bots\":[\"a\"]}", &typeid(KeyError), "key not found: event"},
        Rejected{"event in other letter case is not the key", "{\"Event\":\"game_started\"}", &typeid(KeyError),
                 "key not found: event"},
        Rejected{"game_started without bots", "{\"event\":\"game_started\"}", &typeid(KeyError), "key not found: bots"},
        Rejected{"round_ended without round, even without results", "{\"event\":\"round_ended\"}", &typeid(KeyError),
                 "key not found: round"},
        Rejected{"round_ended without results", "{\"event\":\"round_ended\",\"round\":1}", &typeid(KeyError),
                 "key not found: results"},
        Rejected{"round entry: name first", round("{\"score\":1}"), &typeid(KeyError), "key not found: name"},
        Rejected{"round entry: score", round("{\"name\":\"a\",\"rank\":1,\"survived\":true}"), &typeid(KeyError),
                 "key not found: score"},
        Rejected{"round entry: rank", round("{\"name\":\"a\",\"score\":1,\"survived\":true}"), &typeid(KeyError),
                 "key not found: rank"},
        Rejected{"round entry: survived", round("{\"name\":\"a\",\"score\":1,\"rank\":1}"), &typeid(KeyError),
                 "key not found: survived"},
        Rejected{"battle_ended without results", "{\"event\":\"battle_ended\"}", &typeid(KeyError),
                 "key not found: results"},
        Rejected{"battle entry: name", battle("{\"totalScore\":1}"), &typeid(KeyError), "key not found: name"},
        Rejected{"battle entry: totalScore", battle("{\"name\":\"a\",\"rank\":1}"), &typeid(KeyError),
                 "key not found: totalScore"},
        Rejected{"battle entry: rank", battle("{\"name\":\"a\",\"totalScore\":1}"), &typeid(KeyError),
                 "key not found: rank"},
        Rejected{"battle entry: firstPlaces", battle("{\"name\":\"a\",\"totalScore\":1,\"rank\":1}"), &typeid(KeyError),
                 "key not found: firstPlaces"},
        Rejected{"battle entry: survivalCount",
                 battle("{\"name\":\"a\",\"totalScore\":1,\"rank\":1,\"firstPlaces\":0}"), &typeid(KeyError),
                 "key not found: survivalCount"},
        Rejected{"a results element that is a number", round("1"), &typeid(KeyError), "key not found: name"},
        Rejected{"a results element that is a string", battle("\"a\""), &typeid(KeyError), "key not found: name"},
        Rejected{"a results element that is an array", round("[{\"name\":\"a\"}]"), &typeid(KeyError),
                 "key not found: name"},
        Rejected{"a results element that is null", battle("null"), &typeid(KeyError), "key not found: name"},
        Rejected{"a later entry fails after good ones", battle(total("\"a\"", "1") + ",{\"name\":\"b\"}"),
                 &typeid(KeyError), "key not found: totalScore"},
        Rejected{"not well-formed", kGood + "{\"event\":", &typeid(JsonParsingError), ""},
        Rejected{"a brace opening a log line", kGood + "{not json}\n" + kGood, &typeid(JsonParsingError), ""},
        Rejected{"a second value after the object", "{\"event\":\"x\"} {}", &typeid(JsonParsingError), ""},
        Rejected{"a second value hidden behind a NUL byte", std::string("{\"event\":\"x\"}\0{}", 16),
                 &typeid(JsonParsingError), ""},
        Rejected{"an unterminated block comment", "{\"event\":\"x\"} /* never closed", &typeid(JsonParsingError), ""},
        Rejected{"a trailing comma", "{\"event\":\"x\",}", &typeid(JsonParsingError), ""},
        Rejected{"invalid UTF-8 inside a string", "{\"event\":\"\xFF\"}", &typeid(JsonParsingError), ""},
        Rejected{"nesting too deep for the reader",
                 "{\"event\":" + std::string(100000, '[') + std::string(100000, ']') + "}", &typeid(JsonParsingError),
                 ""},
        Rejected{"the parse error comes first, even before a missing key", "{\"a\":1,}", &typeid(JsonParsingError),
                 ""}));

// Tests the reader directly, for distinctions the rendered results can show only in part, and
// parses twice with one object.
TEST(JsonReader, KeepsLiteralsApartAndReusesItsStorage) {
    JsonReader reader;
    // In order: 2 to the power 64, 2 to the power 63 (one more than the largest signed 64-bit
    // value), a number too large for a double, a negative zero and a fraction.
    const JsonRef big = reader.parse("[18446744073709551616, 9223372036854775808, 1e400, -0, 0.5]");
    // Stops the test on a wrong size, since the checks below index up to 4.
    ASSERT_EQ(big.size(), 5u);
    EXPECT_EQ(big[0].kind(), JsonKind::BigInteger);
    EXPECT_EQ(big[0].asText(), "18446744073709551616");
    // This value would fit an unsigned 64-bit integer, but the signed range decides, so it is a
    // BigInteger like the one before.
    EXPECT_EQ(big[1].kind(), JsonKind::BigInteger);
    // No clamping to the limit and no wrapping: an integer out of range reads as 0, as the score
    // and rank in the row on 64-bit limits do.
    EXPECT_EQ(big[1].asInteger(), 0);
    EXPECT_EQ(big[2].kind(), JsonKind::Number);
    // Only integers too big for 64 bits give their digits as text. Other numbers give an empty
    // string, which is why 1.5 in a list of bots becomes an empty name.
    EXPECT_EQ(big[2].asText(), "");
    // The minus sign does not make it a floating-point number; only a fraction or an exponent
    // does, as in the entries on either side.
    EXPECT_EQ(big[3].kind(), JsonKind::Integer);
    EXPECT_EQ(big[4].kind(), JsonKind::Number);

    // A second parse starts clean: no member of the first is found.
    const JsonRef second = reader.parse("{\"k\":{\"inner\":true}}");
    // A lookup covers the object's own members only: inner is there, but one level down, inside k.
    EXPECT_FALSE(second.find("inner"));
    // Must hold before the next lines, which dereference the result of this lookup.
    ASSERT_TRUE(second.find("k"));
    EXPECT_TRUE(second.find("k")->find("inner")->asBool());
    // Nor does a lookup go outward: k belongs to the enclosing object, not to the one it holds.
    EXPECT_FALSE(second.find("k")->find("k"));
}

TEST(BattleResult, CopiesAreDeepAndDefaultsEmpty) {
    const BattleResult empty;
    EXPECT_EQ(render(empty), kEmpty);
    // Declared without braces, so the zeros checked below must come from the type itself and not
    // from value-initialization at this spot.
    const BotBattleResult bot;
    EXPECT_EQ(bot.name, "");
    EXPECT_EQ(bot.totalScore + bot.rank + bot.firstPlaces + bot.survivalCount, 0);

    const BattleResult original = parseServerOutput(kFixture);
    BattleResult copy = original;
    // Appended at the end, so index 0 on the next line is still the round that came from the
    // fixture.
    copy.rounds.push_back(RoundResult{});
    // A change three levels down, in a string inside an entry inside a round; a copy that shared
    // its rounds or their entries would let it show in the original.
    copy.rounds[0].results[0].name = "Changed";
    copy.bots[0] = "Changed";
    // Checked against the written-out text, the same as in the fixture row of the table, so the
    // original must still hold everything that was parsed.
    EXPECT_EQ(render(original),
              "bots[Vireo,SittingDuck] rounds[1:Vireo/100/1/T,SittingDuck/0/2/F] "
              "results[Vireo/100/1/1/1,SittingDuck/0/2/0/0] winners[Vireo]");
}

}  // namespace
}  // namespace battle_test
