// What CHECK expands to: capturing both operands of one comparison, comparing
// them, and showing their values in a failure report. Not for direct use:
// write CHECK (unit_runner/unit_runner.hpp).
#pragma once

#include <array>
#include <charconv>
#include <compare>
#include <concepts>
#include <cstddef>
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

// The customization point for how a value is shown (unit_runner.hpp).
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

// The comparisons CHECK takes.
enum class Comparison { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

[[nodiscard]] constexpr const char* operatorText(Comparison comparison) {
    constexpr std::array<const char*, 6> kTexts = {"==", "!=", "<", "<=", ">", ">="};
    return kTexts.at(static_cast<std::size_t>(comparison));
}

// A plain integer compared by its value, whatever its signedness.
template <typename T>
struct ByValue {
    T value;
};

template <typename A, typename B>
[[nodiscard]] constexpr bool operator==(ByValue<A> a, ByValue<B> b) {
    return std::cmp_equal(a.value, b.value);
}

template <typename A, typename B>
[[nodiscard]] constexpr std::strong_ordering operator<=>(ByValue<A> a, ByValue<B> b) {
    if (std::cmp_less(a.value, b.value)) {
        return std::strong_ordering::less;
    }
    return std::cmp_equal(a.value, b.value) ? std::strong_ordering::equal : std::strong_ordering::greater;
}

// Values compare through their own operators, != as the negation of ==; two
// plain integers compare by value.
template <Comparison C, typename L, typename R>
[[nodiscard]] constexpr bool compare(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return compare<C>(ByValue<L>{left}, ByValue<R>{right});
    } else if constexpr (C == Comparison::Equal) {
        return static_cast<bool>(left == right);
    } else if constexpr (C == Comparison::NotEqual) {
        return !static_cast<bool>(left == right);
    } else if constexpr (C == Comparison::Less) {
        return static_cast<bool>(left < right);
    } else if constexpr (C == Comparison::LessEqual) {
        return static_cast<bool>(left <= right);
    } else if constexpr (C == Comparison::Greater) {
        return static_cast<bool>(left > right);
    } else {
        return static_cast<bool>(left >= right);
    }
}

template <typename>
inline constexpr bool kAlwaysFalse = false;

// A CHECK takes one comparison: && and || between captured operands are
// refused at compile time with a hint.
struct OneComparisonOnly {
    template <typename T>
    void operator&&(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: write two CHECKs instead of &&");
    }
    template <typename T>
    void operator||(const T&) const {
        static_assert(kAlwaysFalse<T>, "CHECK takes one comparison: put the || expression in parentheses");
    }
};

// Both operands of a comparison, held for the one full-expression of the check
// (temporaries live until its end), so each is evaluated exactly once and the
// value reported is the value compared.
template <typename L, typename R>
struct BinaryExpr : OneComparisonOnly {
    const L& left;
    const R& right;
    const char* op;
    bool result;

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
struct LeftOperand : OneComparisonOnly {
    const L& value;

    template <Comparison C, typename R>
    [[nodiscard]] BinaryExpr<L, R> comparedTo(const R& right) const {
        return {{}, value, right, operatorText(C), compare<C>(value, right)};
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator==(const R& right) const {
        return comparedTo<Comparison::Equal>(right);
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator!=(const R& right) const {
        return comparedTo<Comparison::NotEqual>(right);
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator<(const R& right) const {
        return comparedTo<Comparison::Less>(right);
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator<=(const R& right) const {
        return comparedTo<Comparison::LessEqual>(right);
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator>(const R& right) const {
        return comparedTo<Comparison::Greater>(right);
    }
    template <typename R>
    [[nodiscard]] BinaryExpr<L, R> operator>=(const R& right) const {
        return comparedTo<Comparison::GreaterEqual>(right);
    }
};

struct Decomposer {
    template <typename L>
    [[nodiscard]] friend LeftOperand<L> operator<=(Decomposer, const L& left) {
        return {{}, left};
    }
};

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

}  // namespace detail
}  // namespace unit_runner

#if defined(UNIT_RUNNER_HAS_BUILTIN_COLUMN)
#define UNIT_RUNNER_HERE (::unit_runner::detail::SourcePos{__builtin_FILE(), __builtin_LINE(), __builtin_COLUMN()})
#else
#define UNIT_RUNNER_HERE ::unit_runner::detail::sourcePosOf(std::source_location::current())
#endif

// `Decomposer{} <= a == b` reads as intended but draws -Wparentheses.
#define UNIT_RUNNER_SUPPRESS_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")
#define UNIT_RUNNER_SUPPRESS_END _Pragma("GCC diagnostic pop")

// The rest of CHECK (unit_runner.hpp), from its argument list on.
#define UNIT_RUNNER_CHECK_ARGS(...)                                    \
    ::unit_runner::detail::Decomposer{} <= __VA_ARGS__, #__VA_ARGS__); \
    UNIT_RUNNER_SUPPRESS_END                                           \
    }                                                                  \
    while (false)
