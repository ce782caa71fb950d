// How operand values are shown, and how the checks compare.
#include <unit_runner/unit_runner.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Has no text form of its own; it is shown through the ValueText specialisation below.
struct Point {
    int x;
    int y;
};

// The one-byte underlying type matters: the value must be shown as the number 2, not as the
// character with that code.
enum class Colour : std::uint8_t { Red = 2 };

// Has neither a ValueText specialisation nor an output operator, so it gets the fallback text.
struct Opaque {};

}  // namespace

// A specialisation can't be declared inside the unnamed namespace, which is why that is closed
// here and reopened after it. It must also come before the first use that would instantiate
// ValueText<Point>.
template <>
struct unit_runner::ValueText<Point> {
    static std::string render(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }
};

namespace {

using unit_runner::detail::renderValue;

TEST(RenderValue, ScalarsAsTheReportShowsThem) {
    EXPECT_EQ(renderValue(0), "0");
    EXPECT_EQ(renderValue(-41), "-41");
    EXPECT_EQ(renderValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(renderValue(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(renderValue(std::size_t{7}), "7");
    EXPECT_EQ(renderValue(std::int8_t{-3}), "-3");  // a small integer, not a character
    EXPECT_EQ(renderValue(true), "true");
    EXPECT_EQ(renderValue(false), "false");
    EXPECT_EQ(renderValue('x'), "x");
    EXPECT_EQ(renderValue(Colour::Red), "2");
    EXPECT_EQ(renderValue(1.5), "1.5");
    EXPECT_EQ(renderValue(nullptr), "nullptr");
    EXPECT_EQ(renderValue(static_cast<const int*>(nullptr)), "nullptr");
    EXPECT_EQ(renderValue(Point{1, -2}), "(1, -2)");
    EXPECT_EQ(renderValue(Opaque{}), "<value without a text form>");
}

TEST(RenderValue, TextsUnquoted) {
    const char* pointer = "Vireo";
    const char* none = nullptr;
    EXPECT_EQ(renderValue(std::string("Sitting \"Duck\"")), "Sitting \"Duck\"");
    EXPECT_EQ(renderValue(std::string_view("Vireo")), "Vireo");
    EXPECT_EQ(renderValue("Vireo"), "Vireo");
    EXPECT_EQ(renderValue(pointer), "Vireo");
    // A null character pointer must be recognised before it is read as text.
    EXPECT_EQ(renderValue(none), "nullptr");
    EXPECT_EQ(renderValue(std::string()), "");
}

TEST(RenderValue, ListsBracketedWithQuotedEscapedTexts) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(renderValue(Texts{}), "[]");
    EXPECT_EQ(renderValue(Texts{"Vireo"}), "[\"Vireo\"]");
    EXPECT_EQ(renderValue(Texts{"Vireo", "SittingDuck"}), "[\"Vireo\", \"SittingDuck\"]");
    // Quotes and escapes keep elements apart: the empty string, which shows as nothing on its own,
    // is visible as "" in a list.
    EXPECT_EQ(renderValue(Texts{"say \"hi\"", "a\\b", ""}), R"(["say \"hi\"", "a\\b", ""])");
    EXPECT_EQ(renderValue(std::vector<std::string_view>{"x"}), "[\"x\"]");
    EXPECT_EQ(renderValue(std::vector<int>{1, -2, 3}), "[1, -2, 3]");
    EXPECT_EQ(renderValue(std::array<bool, 2>{true, false}), "[true, false]");
    // Elements are rendered by the list rules again, so inner lists get their own brackets and
    // quotes.
    EXPECT_EQ(renderValue(std::vector<Texts>{{"a"}, {}}), "[[\"a\"], []]");
    EXPECT_EQ(renderValue(std::vector<Point>{{1, 2}}), "[(1, 2)]");
}

// One check's comparison as CHECK builds it.
template <typename L, typename R>
bool holds(const L& left, const R& right, std::string_view op) {
    // `<=` binds tighter than `==` and groups from the left with the other relational operators,
    // so in `Decomposer{} <= a == b` the left operand is captured before the comparison is
    // applied.
    const auto operand = unit_runner::detail::Decomposer{} <= left;
    if (op == "==") return (operand == right).result;
    if (op == "!=") return (operand != right).result;
    if (op == "<") return (operand < right).result;
    if (op == "<=") return (operand <= right).result;
    if (op == ">") return (operand > right).result;
    return (operand >= right).result;
}

TEST(Decomposer, ComparesIntegersByValueAcrossSignedness) {
    const std::size_t zero = 0;
    // The built-in comparison would convert -1 to the largest std::size_t and call it greater than
    // 0. Likewise -1 == UINT_MAX would be true below.
    EXPECT_TRUE(holds(-1, zero, "<"));
    EXPECT_FALSE(holds(-1, zero, ">"));
    EXPECT_FALSE(holds(-1, std::numeric_limits<unsigned>::max(), "=="));
    EXPECT_TRUE(holds(zero, 0, "=="));
    EXPECT_TRUE(holds(zero, 0, "<="));
    EXPECT_TRUE(holds(zero, 0, ">="));
    EXPECT_TRUE(holds(zero, 1, "!="));
}

TEST(Decomposer, ComparesOtherTypesWithTheirOwnOperators) {
    using Texts = std::vector<std::string>;
    EXPECT_TRUE(holds(Texts{"Vireo", "SittingDuck"}, Texts{"Vireo", "SittingDuck"}, "=="));
    EXPECT_FALSE(holds(Texts{"SittingDuck", "Vireo"}, Texts{"Vireo", "SittingDuck"}, "=="));
    EXPECT_TRUE(holds(std::string("Vireo"), "Vireo", "=="));
    EXPECT_TRUE(holds(std::string("a"), std::string("b"), "<"));
    // bool and floating-point operands can't go through std::cmp_less and its relatives, which
    // accept only integer types that are neither bool nor characters.
    EXPECT_TRUE(holds(false, true, "!="));
    EXPECT_TRUE(holds(1.5, 2, "<"));
}

}  // namespace
