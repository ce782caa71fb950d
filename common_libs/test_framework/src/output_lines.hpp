// Division of battle-runner output into trimmed lines.
//
// A line ends at LF, at CR, or at CR LF (one line end); LF CR is two. The text
// after the last line end is a line too. Trimming removes tab, LF, VT, FF, CR
// and space from both ends; no other byte counts as white space.
#pragma once

#include <cstring>
#include <string_view>

namespace battle_test {

constexpr bool isLineSpace(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

constexpr std::string_view trimLine(std::string_view line) noexcept {
    while (!line.empty() && isLineSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isLineSpace(line.back())) line.remove_suffix(1);
    return line;
}

// Calls `onLine(trimmedLine)` for every line in order.
template <class OnLine>
void forEachTrimmedLine(std::string_view text, OnLine&& onLine) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // memchr for each terminator; the next CR is remembered, since most
    // outputs hold none and a fresh search per line would rescan the text.
    const char* nextCr = nullptr;
    const char* start = begin;
    while (true) {
        if (nextCr != end && nextCr < start) {
            const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(end - start));
            nextCr = cr != nullptr ? static_cast<const char*>(cr) : end;
        }
        const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(nextCr - start));
        const char* stop = lf != nullptr ? static_cast<const char*>(lf) : nextCr;
        onLine(trimLine(std::string_view(start, static_cast<std::size_t>(stop - start))));
        if (stop == end) return;
        start = stop + ((*stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
    }
}

}  // namespace battle_test
