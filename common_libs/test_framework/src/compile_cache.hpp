// Skipping a compile whose result is already there.
//
// After a successful compile, the inputs of that compile are written down
// beside the executable, in <bot dir>/out/.<bot>.compile-record: the command
// line and working directory, a digest of the whole environment, the
// compiler found on PATH, every file the compiler read (from its own build
// record, see below), the folders that hold them, the configuration files it
// looks for but did not find, the C compiler it linked with, and the
// executable it produced, each with its file identity (device, inode, mode,
// size, modification and change times; "absent" for a missing one). A later
// compile of the same bot is skipped only when every one of these is still
// the same; anything missing, unreadable or different means compile.
//
// The list of files read comes from nim's build record
// (<bot dir>/out/nimcache/<bot>.json), whose "depfiles" nim fills in when the
// bot's configuration defines nimBetterRun. Without that list (a bot without
// the define, a nimcache elsewhere, another compiler) nothing is recorded and
// the bot is compiled every time. With the define nim also skips a compile on
// its own when the files' contents are unchanged; so that a doubt of ours is
// never answered by that weaker check, nim's build record is removed before
// every compile that runs.
//
// Nothing is written outside the bot's out/ folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace battle_test::compile_cache {

// What a record needs from the moment just before the compile starts.
struct Pending {
    std::string absDir;
    std::string botName;
    // The record's leading lines (command, environment, compiler); empty
    // when the compile can't be recorded (compiler not found, odd paths).
    std::string key;
    // The file-system clock when the compile started, in nanoseconds: a
    // file changed at or after it may have been read before or after the
    // change, so the compile is not recorded.
    std::int64_t startNs = 0;
};

// True when the record of the last compile of `botName` in `absDir` holds:
// running "nim c src/<botName>.nim" there now would read the same inputs and
// the executable is still the one it produced.
[[nodiscard]] bool upToDate(const std::string& absDir, const std::string& botName);

// Just before a compile runs: removes the old record and nim's build record,
// and notes what the new record needs.
[[nodiscard]] Pending beforeCompile(const std::string& absDir, const std::string& botName);

// After a compile that succeeded: writes the record when nim's build record
// lists what the compile read and nothing changed while it ran; else none.
// Never throws: a compile that can't be recorded is simply done again.
void afterCompile(const Pending& pending) noexcept;

}  // namespace battle_test::compile_cache
