// The runner's text helpers: splitting a check's source text into operand
// texts, telling literal operands apart, and matching test filters.
#include "check_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using unit_runner::detail::filterMatches;
using unit_runner::detail::isLiteralOperand;
using unit_runner::detail::patternMatches;
using unit_runner::detail::splitOperands;

// One table row: an expression as written in source, the operator to split at, and both operand
// texts expected without the blanks around that operator. So "a<b" gives "a" and "b".
struct SplitCase {
    std::string expression;
    std::string op;
    std::string left;
    std::string right;
};

// The caller names the operator, and splitOperands must find which occurrence of it is the
// comparison. Neither the first nor the last will do: "std::numeric_limits<int>::max() < x" needs
// the last "<", while "x > std::vector<std::vector<int>>{}.size()" needs the first ">".
// Occurrences in brackets, in quoted text or in a longer token such as ">>" or "->" have to be
// passed over.
TEST(SplitOperands, SplitsAtTheComparisonAndOnlyThere) {
    const std::vector<SplitCase> cases = {
        {"a == b", "==", "a", "b"},
        {"r.bots == Texts{\"Vireo\", \"SittingDuck\"}", "==", "r.bots", "Texts{\"Vireo\", \"SittingDuck\"}"},
        {"x.size() >= 2", ">=", "x.size()", "2"},
        {"a<b", "<", "a", "b"},
        {"a <= b", "<=", "a", "b"},
        {"a != b", "!=", "a", "b"},
        // inside brackets of any kind
        {"f(a == b) == c", "==", "f(a == b)", "c"},
        {"m[a < b] < c", "<", "m[a < b]", "c"},
        {"T{a > b} > c", ">", "T{a > b}", "c"},
        {"std::max(score, 50) != 50", "!=", "std::max(score, 50)", "50"},
        {"[&] { return a == b; }() == true", "==", "[&] { return a == b; }()", "true"},
        // inside text and character literals
        {"name == \"a == b\"", "==", "name", "\"a == b\""},
        {"\"x \\\" == \" == s", "==", "\"x \\\" == \"", "s"},
        {"c == '='", "==", "c", "'='"},
        {"c == '\\''", "==", "c", "'\\''"},
        {"s == R\"(a == b)\"", "==", "s", "R\"(a == b)\""},
        {"s == u8\"==\"", "==", "s", "u8\"==\""},
        {"n == 1'000", "==", "n", "1'000"},
        // not part of a longer token
        {"(a <=> b) < 0", "<", "(a <=> b)", "0"},
        {"p->x < 3", "<", "p->x", "3"},
        {"a >> 2 > b", ">", "a >> 2", "b"},
        {"a << 2 < b", "<", "a << 2", "b"},
        {"x >= -1", ">=", "x", "-1"},
        {"x<-1", "<", "x", "-1"},
        // template argument lists
        {"std::numeric_limits<int>::max() < x", "<", "std::numeric_limits<int>::max()", "x"},
        {"x > std::vector<std::vector<int>>{}.size()", ">", "x", "std::vector<std::vector<int>>{}.size()"},
        {"f<int>() > x", ">", "f<int>()", "x"},
    };
    for (const SplitCase& c : cases) {
        const auto texts = splitOperands(c.expression, c.op);
        // EXPECT lets the loop go on after a mismatch, so the expression is streamed to tell which
        // row failed.
        EXPECT_EQ(texts.left, c.left) << c.expression;
        EXPECT_EQ(texts.right, c.right) << c.expression;
    }
}

// When no split is possible, fixed placeholder texts come back instead of an error or empty
// strings.
TEST(SplitOperands, AnOperatorThatIsNotInTheTextIsSaidSo) {
    // The comparison came out of another macro, so the text does not show it.
    const auto texts = splitOperands("SAME(a, b)", "==");
    EXPECT_EQ(texts.left, "left operand");
    EXPECT_EQ(texts.right, "right operand");
    // Here the operator is present but nothing stands before it, which also gives the placeholder
    // for the left side.
    EXPECT_EQ(splitOperands("== b", "==").left, "left operand");
    EXPECT_EQ(splitOperands("", "<").right, "right operand");
}

// The whole text must be a literal, not merely start and end like one: "1" passes, "1 + 1" does
// not. One sign is allowed before a number, even with a blank after it, and adjacent string
// literals count as one text.
TEST(IsLiteralOperand, NumbersAndTextsButNotWordsOrExpressions) {
    const std::vector<std::string> literals = {
        "1",  "0",         "-41",  "+3",          "- 2",     "1'000",  "0x1F",       "1.5e-3f", ".5",  "10ms",
        "2u", "\"Vireo\"", "\"\"", "\"a\" \"b\"", "u8\"x\"", "L\"x\"", "R\"(raw)\"", "\"s\"s",  "'x'", "'\\''",
    };
    // Near misses: keywords with a fixed value, a sign with no number after it, empty text, and
    // literals that are indexed, wrapped in parentheses or passed to a constructor.
    const std::vector<std::string> operands = {
        "true",
        "false",
        "nullptr",
        "x",
        "-x",
        "1 + 1",
        "2 + 2",
        "f(1)",
        "Texts{\"Vireo\"}",
        "\"a\"[0]",
        "std::string(\"a\")",
        "-",
        "",
        "(1)",
        "1 - 1",
        "s.size()",
    };
    for (const std::string& text : literals) {
        EXPECT_TRUE(isLiteralOperand(text)) << text;
    }
    for (const std::string& text : operands) {
        EXPECT_FALSE(isLiteralOperand(text)) << text;
    }
}

struct PatternCase {
    std::string pattern;
    std::string text;
    bool matches;
};

// Without a "*" the pattern must equal the text, except that an empty pattern matches everything.
// Otherwise the parts before and after the first "*" must be the start and end of the text, which
// must be at least as long as both together. "ab*ba" needs 2 + 2 = 4 characters, so "abba" fits
// and "aba", with 3, does not.
TEST(PatternMatches, FirstStarOnlyAndTheLengthRule) {
    const std::vector<PatternCase> cases = {
        {"", "anything", true},
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"*", "", true},
        {"*", "abc", true},
        {"ab*", "ab", true},
        {"ab*", "abc", true},
        {"ab*", "a", false},
        {"*bc", "abc", true},
        {"*bc", "abd", false},
        {"a*c", "ac", true},
        {"a*c", "abbbc", true},
        {"a*c", "acb", false},
        // head and tail may not overlap: "aba" starts with "ab" and ends with "ba"
        {"ab*ba", "aba", false},
        {"ab*ba", "abba", true},
        // only the first "*" is special; the second must appear as written
        {"a*b*", "axb*", true},
        {"a*b*", "axbx", false},
        {"a**", "a*", true},
        {"a**", "ab", false},
    };
    for (const PatternCase& c : cases) {
        // The quotes keep an empty pattern or text visible in the failure message.
        EXPECT_EQ(patternMatches(c.pattern, c.text), c.matches) << '"' << c.pattern << "\" vs \"" << c.text << '"';
    }
}

// One filter tried against one test, which is identified by its suite name and its own name.
struct FilterCase {
    std::string filter;
    std::string suite;
    std::string test;
    bool matches;
};

// A filter with "::" is cut into a suite pattern and a test pattern, and both must match; an empty
// half accepts any name, so "::" alone selects everything. A test whose name equals the whole
// filter is accepted too: "x::y" selects the test "x::y" in suite "other", although the suite half
// "x" does not match.
TEST(FilterMatches, SuiteAndTestPartsAndTheTestNameAlone) {
    const std::vector<FilterCase> cases = {
        {"", "parseServerOutput", "parses a 1-round battle fixture", true},
        {"parses a 1-round battle fixture", "parseServerOutput", "parses a 1-round battle fixture", true},
        {"parseServerOutput::*", "parseServerOutput", "parses a 1-round battle fixture", true},
        {"parseServerOutput::*", "Vireo integration battles", "Vireo beats SittingDuck", false},
        {"Vireo*", "Vireo integration battles", "Vireo beats SittingDuck", true},
        {"Vireo*", "parseServerOutput", "parses a 1-round battle fixture", false},
        // a pattern without "::" never looks at the suite name
        {"parseServerOutput", "parseServerOutput", "parses a 1-round battle fixture", false},
        {"*", "any suite", "any test", true},
        {"::", "any suite", "any test", true},
        {"suite::", "suite", "any test", true},
        {"::test", "any suite", "test", true},
        {"::test", "any suite", "other", false},
        {"s*::t*", "suite", "test", true},
        {"s*::t*", "suite", "other", false},
        {"s*::t*", "other", "test", false},
        // split at the first "::"; the rest belongs to the test pattern
        {"a::b::c", "a", "b::c", true},
        // a test name holding "::" is still matched exactly
        {"x::y", "other", "x::y", true},
        {"no such test", "suite", "test", false},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(filterMatches(c.filter, c.suite, c.test), c.matches)
            << '"' << c.filter << "\" vs \"" << c.suite << "\"::\"" << c.test << '"';
    }
}

}  // namespace
