// A small unit-test runner: named suites and tests, test selection by
// command-line filters, non-fatal CHECKs that report their operands, a
// console report on standard output and a program exit status.
//
//   int main(int argc, char** argv) {
//       return unit_runner::runMain(argc, argv, [] {
//           unit_runner::suite("parser", [] {
//               unit_runner::test("reads one line", [] { CHECK(parse("x").size() == 1); });
//           });
//           return unit_runner::programResult();
//       });
//   }
//
// Settings, read from the environment once at start-up (init):
//   UT_COLOR            always | never | auto (default auto: colour only when
//                       standard output is a terminal)
//   UT_OUTPUT_LEVEL     all | failures | none (default all): which test result
//                       lines are printed; failure reports are always printed
//   UT_ABORT_ON_FAILURE 1 turns it on (anything else: off): the first failed
//                       check or escaping error prints its failure report and
//                       ends the program with status 1
// Values are matched without regard to case; an unknown value keeps the
// default and is named in a one-line warning on standard error.
//
// Test filters (one per command-line argument; none means every test runs):
// a test runs when any filter matches it. An empty filter matches every test.
// "suite::test" matches the suite name and the test name separately; a filter
// without "::" is matched against the test name only. In each pattern the
// first "*" stands for any run of characters; later ones are plain text.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <version>

// clang has __builtin_COLUMN (and, with libstdc++ 12, no <source_location>);
// g++ 12 has <source_location> but no __builtin_COLUMN.
#if defined(__has_builtin)
#if __has_builtin(__builtin_COLUMN)
#define UNIT_RUNNER_HAS_BUILTIN_COLUMN 1
#endif
#endif
#if !defined(UNIT_RUNNER_HAS_BUILTIN_COLUMN)
#include <source_location>
#endif

namespace unit_runner {

// Start-up: installs the fatal-signal handlers (SIGSEGV, SIGABRT, SIGFPE,
// SIGILL, SIGINT: stack trace and a one-line message on standard error, then
// the signal's default action), ignores SIGPIPE, reads the settings above and
// keeps argv[1..] as the test filters. runMain calls it; calling it again
// replaces the filters and reads the settings anew.
void init(int argc, char** argv);

// Prints the suite line, runs `body` at once, then closes the suite (also when
// an error escapes `body`, which then propagates). Suites may nest; calling it
// inside a test is an error (std::logic_error).
void suite(std::string_view name, const std::function<void()>& body);

// Runs `body` as one test when the filters select it (else does nothing at
// all), catches any error escaping it and prints the test's result line.
// Calling it inside another test is an error (std::logic_error).
void test(std::string_view name, const std::function<void()>& body);

// Adds a line to the current failure context: it is printed with the next
// failure report of this test, before that failure's own lines.
void checkpoint(std::string_view line);

// Marks the running test SKIPPED (a FAILED test stays FAILED); the body goes
// on, so return from it after calling this. Outside a test: std::logic_error.
void skip();

// 0, or 1 once a test ended FAILED (or a check outside any test failed).
[[nodiscard]] int programResult();

// Calls init, then runs `body`. An error escaping it (outside any test) is
// reported on standard error as "Error: unhandled exception: <message>
// [<kind>]" and gives 1; otherwise returns body's result.
int runMain(int argc, char** argv, const std::function<int()>& body);

// How a value is shown in an operand line. Specialize for your own types:
//   template <> struct unit_runner::ValueText<Point> {
//       static std::string render(const Point& p) { ... }
//   };
template <typename T>
struct ValueText;

namespace detail {

template <typename T>
concept HasValueText = requires(const T& value) {
    { ValueText<T>::render(value) } -> std::convertible_to<std::string>;
};

template <typename T>
concept CharPointer = (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>);

template <typename T>
concept CharArray = (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);

// Texts: std::string, std::string_view, char arrays and char pointers.
template <typename T>
concept TextLike = CharPointer<T> || CharArray<T> ||
    (std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<T> && !std::is_same_v<T, std::nullptr_t>);

template <typename T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

// Integer types compared by value rather than by the usual conversions, so
// that `size() == 1` and `-1 < 0u` give the arithmetically right answer.
template <typename T>
concept PlainInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
    !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

[[nodiscard]] std::string quoteListItem(std::string_view text);
[[nodiscard]] std::string renderPointer(const volatile void* pointer);

template <typename T>
[[nodiscard]] std::string textOf(const T& value) {
    if constexpr (CharPointer<T>) {
        return value == nullptr ? std::string("nullptr") : std::string(value);
    } else if constexpr (CharArray<T>) {
        return std::string(value);  // up to the first NUL, as the literal reads
    } else {
        return std::string(std::string_view(value));
    }
}

template <typename T>
[[nodiscard]] std::string renderValue(const T& value);

template <typename T>
[[nodiscard]] std::string renderListItem(const T& item) {
    if constexpr (HasValueText<T>) {
        return ValueText<T>::render(item);
    } else if constexpr (TextLike<T>) {
        return quoteListItem(textOf(item));
    } else if constexpr (std::is_same_v<T, char>) {
        return quoteListItem(std::string_view(&item, 1));
    } else {
        return renderValue(item);
    }
}

// The value as an operand line shows it: integers in decimal, booleans as
// true/false, texts unchanged (no quotes), lists as ["a", "b"].
template <typename T>
[[nodiscard]] std::string renderValue(const T& value) {
    if constexpr (HasValueText<T>) {
        return ValueText<T>::render(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return "nullptr";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            return std::to_string(static_cast<long long>(value));
        } else {
            return std::to_string(static_cast<unsigned long long>(value));
        }
    } else if constexpr (std::is_enum_v<T>) {
        return renderValue(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        std::array<char, 64> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        return std::string(buffer.data(), result.ptr);
    } else if constexpr (TextLike<T>) {
        return textOf(value);
    } else if constexpr (std::ranges::input_range<const T>) {
        std::string text = "[";
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                text += ", ";
            }
            first = false;
            text += renderListItem<std::remove_cvref_t<decltype(item)>>(item);
        }
        text += "]";
        return text;
    } else if constexpr (std::is_pointer_v<T>) {
        if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
            return value == nullptr ? "nullptr" : "<function>";
        } else {
            return renderPointer(static_cast<const volatile void*>(value));
        }
    } else if constexpr (Streamable<T>) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return "<value without a text form>";
    }
}

template <typename L, typename R>
[[nodiscard]] constexpr bool compareEqual(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_equal(left, right);
    } else {
        return static_cast<bool>(left == right);
    }
}

template <typename L, typename R>
[[nodiscard]] constexpr bool compareLess(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_less(left, right);
    } else {
        return static_cast<bool>(left < right);
    }
}

template <typename L, typename R>
[[nodiscard]] constexpr bool compareLessEqual(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_less_equal(left, right);
    } else {
        return static_cast<bool>(left <= right);
    }
}

template <typename L, typename R>
[[nodiscard]] constexpr bool compareGreater(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_greater(left, right);
    } else {
        return static_cast<bool>(left > right);
    }
}

template <typename L, typename R>
[[nodiscard]] constexpr bool compareGreaterEqual(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_greater_equal(left, right);
    } else {
        return static_cast<bool>(left >= right);
    }
}

template <typename>
inline constexpr bool kAlwaysFalse = false;

// Where a check stands in the test program's source.
struct SourcePos {
    const char* file;
    unsigned line;
    unsigned column;
};

#if !defined(UNIT_RUNNER_HAS_BUILTIN_COLUMN)
[[nodiscard]] constexpr SourcePos sourcePosOf(const std::source_location& location) {
    return {location.file_name(), static_cast<unsigned>(location.line()), static_cast<unsigned>(location.column())};
}
#endif

// A failed check: `expression` is the check's source text as written in the
// macro, `op` the comparison operator ("" for a single boolean value), and
// `left`/`right` the rendered operand values (`right` unused without `op`).
void reportFailedCheck(const SourcePos& pos, std::string_view expression, std::string_view op, const std::string& left,
                       const std::string& right);

// Both operands of a comparison, held for the one full-expression of the check
// (temporaries live until its end), so each is evaluated exactly once and the
// value reported is the value compared.
template <typename L, typename R>
struct BinaryExpr {
    const L& left;
    const R& right;
    const char* op;
    bool result;

    template <typename T>
    void operator&&(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: write two CHECKs instead of &&");
    }
    template <typename T>
    void operator||(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: put the || expression in parentheses");
    }
    template <typename T>
    void operator==(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: chained comparisons are not supported");
    }
    template <typename T>
    void operator!=(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: chained comparisons are not supported");
    }
};

// The left operand, captured by `Decomposer{} <= left` (<= binds tighter than
// == and != and, being left-associative, takes the left operand of < <= > >=).
template <typename L>
struct LeftOperand {
    const L& value;

    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator==(const R& right) const {
        return {value, right, "==", compareEqual(value, right)};
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator!=(const R& right) const {
        return {value, right, "!=", !compareEqual(value, right)};
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator<(const R& right) const {
        return {value, right, "<", compareLess(value, right)};
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator<=(const R& right) const {
        return {value, right, "<=", compareLessEqual(value, right)};
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator>(const R& right) const {
        return {value, right, ">", compareGreater(value, right)};
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator>=(const R& right) const {
        return {value, right, ">=", compareGreaterEqual(value, right)};
    }
    template <typename T>
    void operator&&(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: write two CHECKs instead of &&");
    }
    template <typename T>
    void operator||(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: put the || expression in parentheses");
    }
};

struct Decomposer {
    template <typename L>
    [[nodiscard]] friend LeftOperand<L> operator<=(Decomposer, const L& left) {
        return {left};
    }
};

template <typename L>
void evaluateCheck(const SourcePos& pos, const LeftOperand<L>& operand, std::string_view expression) {
    if (!static_cast<bool>(operand.value)) {
        reportFailedCheck(pos, expression, "", renderValue(operand.value), std::string());
    }
}

template <typename L, typename R>
void evaluateCheck(const SourcePos& pos, const BinaryExpr<L, R>& expr, std::string_view expression) {
    if (!expr.result) {
        reportFailedCheck(pos, expression, expr.op, renderValue(expr.left), renderValue(expr.right));
    }
}

// Exposed for the runner's own unit tests.
struct OperandTexts {
    std::string left;
    std::string right;
};
// Splits a comparison's source text into its two operands' texts at `op`
// (bracket depth 0, outside literals, a whole token). When the operator is not
// in the text (it came from another macro), the texts say so.
[[nodiscard]] OperandTexts splitOperands(std::string_view expression, std::string_view op);
// True for a literal number (a sign allowed) or literal text (string or
// character literal, concatenations and suffixes included).
[[nodiscard]] bool isLiteralOperand(std::string_view sourceText);
[[nodiscard]] bool patternMatches(std::string_view pattern, std::string_view text);
[[nodiscard]] bool filterMatches(std::string_view filter, std::string_view suiteName, std::string_view testName);

}  // namespace detail
}  // namespace unit_runner

// The check's position is taken where CHECK is written: CHECK is an
// object-like macro so that its own expansion point is the macro name (a
// function-like macro gives clang the closing parenthesis), and it then
// takes its argument list through UNIT_RUNNER_CHECK_ARGS.
#if defined(UNIT_RUNNER_HAS_BUILTIN_COLUMN)
#define UNIT_RUNNER_HERE (::unit_runner::detail::SourcePos{__builtin_FILE(), __builtin_LINE(), __builtin_COLUMN()})
#else
#define UNIT_RUNNER_HERE ::unit_runner::detail::sourcePosOf(std::source_location::current())
#endif

// `Decomposer{} <= a == b` reads as intended but draws -Wparentheses.
#define UNIT_RUNNER_SUPPRESS_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")
#define UNIT_RUNNER_SUPPRESS_END _Pragma("GCC diagnostic pop")

// A non-fatal check of one comparison (==, !=, <, <=, >, >=) or of a single
// boolean value: CHECK(r.bots.size() == 2); CHECK(alive);
#define CHECK                      \
    do {                           \
        UNIT_RUNNER_SUPPRESS_BEGIN \
        ::unit_runner::detail::evaluateCheck(UNIT_RUNNER_HERE, UNIT_RUNNER_CHECK_ARGS

#define UNIT_RUNNER_CHECK_ARGS(...)                                    \
    ::unit_runner::detail::Decomposer{} <= __VA_ARGS__, #__VA_ARGS__); \
    UNIT_RUNNER_SUPPRESS_END                                           \
    }                                                                  \
    while (false)
