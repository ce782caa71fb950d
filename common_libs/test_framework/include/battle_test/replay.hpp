// Replay pages: a recorded battle (.battle.gz, one observer message per line)
// turned into one self-contained HTML file that plays it in a browser.
//
// The recording is read here, not in the browser: each line is parsed, the
// values a replay draws are taken out and checked (finite, within bounds),
// and only those go into the page, as compact JSON, gzip'd and base64'd in
// a script element the browser decompresses (DecompressionStream). Base64
// holds no '<', so no recorded text can end the script element, and the
// page's code puts recorded text into the document as text only. What could
// not be read (a line that is no JSON, a value out of range, a missing
// member, a recording cut short) is skipped, and the page lists it.
#pragma once

#include <battle_test/errors.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test {

// A recording the page cannot be made from at all: empty, not gzip, no game
// start in its first readable line, or larger than kMaxRecordingBytes once
// decompressed. The message says which.
class ReplayError : public CatchableError {
public:
    using CatchableError::CatchableError;
    [[nodiscard]] const char* kind() const noexcept override { return "ReplayError"; }
};

// A recording decompresses to at most this many bytes (a 10,000-turn duel
// is about 10 MB); beyond it the input is refused, not read on.
inline constexpr std::size_t kMaxRecordingBytes = std::size_t{1} << 30;

// What a replay shows, as the page gets it, with what could not be read.
struct ReplayData {
    std::string json;                   // the page's data (compact JSON, see replay.cpp)
    std::vector<std::string> problems;  // one line each, in the order met
    int rounds = 0;                     // rounds with at least one turn
    int turns = 0;                      // turns over all rounds
};

// Reads a gzip'd recording. ReplayError as above.
[[nodiscard]] ReplayData readRecording(std::string_view gzipBytes);

// The page for `data`; `title` (e.g. the recording's file name) is shown as
// its title, carried in the data and set as text like every recorded text.
[[nodiscard]] std::string renderReplayPage(const ReplayData& data, std::string_view title);

// Reads the file `recording` and writes its page to `page` (replaced whole:
// written beside it, then renamed). ReplayError for a recording as above,
// IOError when a file cannot be read or written. Gives the data's problems.
std::vector<std::string> writeReplayPage(const std::string& recording, const std::string& page);

// gzip (deflate in the gzip wrapper) and base64, as the page's data needs
// them; exposed for the tests, which build recordings with them.
[[nodiscard]] std::string gzipBytes(std::string_view bytes);
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace battle_test
