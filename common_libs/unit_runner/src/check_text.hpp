// Reading a check's source text (as the preprocessor stringified it) back
// into its operands, and matching test filters.
#pragma once

#include <string>
#include <string_view>

namespace unit_runner::detail {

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

// Whether one filter selects the test, and whether one pattern matches a
// name, by the filter rules written at init() in unit_runner.hpp.
[[nodiscard]] bool patternMatches(std::string_view pattern, std::string_view text);
[[nodiscard]] bool filterMatches(std::string_view filter, std::string_view suiteName, std::string_view testName);

}  // namespace unit_runner::detail
