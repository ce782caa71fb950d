// Number formatting shared by the campaign's verdict and reports.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace battle_test::campaign::detail {

// `value` with `decimals` digits after the point; "+inf" / "-inf" for the
// infinite Elo bounds.
inline std::string fixed(double value, int decimals) {
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    if (std::isnan(value)) return "nan";
    std::array<char, 400> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    std::string text = buffer.data();
    if (text.find_first_not_of("-0.") == std::string::npos) {
        if (text.front() == '-') text.erase(0, 1);  // no "-0.000"
    }
    return text;
}

// A threshold as given: the shortest form that reads back as the same number.
inline std::string shortest(double value) {
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    std::array<char, 64> buffer{};
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer.data(), buffer.size(), "%.*g", digits, value);
        if (std::strtod(buffer.data(), nullptr) == value) break;
    }
    return buffer.data();
}

}  // namespace battle_test::campaign::detail
