// One call that runs a whole battle: server, compile, battle runner, parse.
#pragma once

#include <battle_test/battle_result.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace battle_test {

// ensureServer, compileBots(botDirs), getServerUrl, runBattleRunner, then
// parseServerOutput, with the compiles run while the server comes up: the
// errors are those of the steps in that order (a server that did not start
// before a failed compile). Any error passes through unchanged; `timeoutMs`
// bounds the battle runner alone.
[[nodiscard]] BattleResult runBattle(const std::vector<std::string>& botDirs, std::int64_t numRounds,
                                     std::int64_t timeoutMs);

}  // namespace battle_test
