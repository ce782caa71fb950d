// The outcome of one battle, and the parser that reads it from the battle
// runner's JSON-lines output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test {

struct BotRoundResult {
    std::string name;
    std::int64_t score = 0;
    std::int64_t rank = 0;
    bool survived = false;
};

struct RoundResult {
    std::int64_t round = 0;
    std::vector<BotRoundResult> results;
};

struct BotBattleResult {
    std::string name;
    std::int64_t totalScore = 0;
    std::int64_t rank = 0;
    std::int64_t firstPlaces = 0;
    std::int64_t survivalCount = 0;
};

struct BattleResult {
    std::vector<std::string> bots;         // as announced by the last "game_started"
    std::vector<RoundResult> rounds;       // one per "round_ended", in arrival order
    std::vector<BotBattleResult> results;  // entries of every "battle_ended", in order
    std::vector<std::string> winners;      // names in `results` whose rank is exactly 1
};

// Reads the complete output of one battle-runner run.
//
// Lines end at LF, CR or CR LF; each line is trimmed of tab, LF, VT, FF, CR and
// space. Only lines whose first byte is then "{" are read, each as exactly one
// JSON object; everything else is skipped. Recognised events: "game_started",
// "round_ended", "battle_ended". Members of the wrong JSON kind read as the
// default of their field.
//
// Throws JsonParsingError for an event line that is not one well-formed JSON
// object, and KeyError("key not found: <key>") for a missing required member
// (also for "name" when a "results" element is not an object).
[[nodiscard]] BattleResult parseServerOutput(std::string_view output);

}  // namespace battle_test
