#include <battle_test/battle_result.hpp>
#include <battle_test/bot_compiler.hpp>
#include <battle_test/runner_process.hpp>
#include <battle_test/server_manager.hpp>
#include <battle_test/test_framework.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace battle_test {

BattleResult runBattle(const std::vector<std::string>& botDirs, std::int64_t numRounds, std::int64_t timeoutMs) {
    ensureServer();
    // The executables' paths are not needed here: the battle runner finds
    // each bot from its directory.
    (void)compileBots(botDirs);
    const std::string serverUrl = getServerUrl();
    const std::string output = runBattleRunner(serverUrl, botDirs, numRounds, timeoutMs);
    return parseServerOutput(output);
}

}  // namespace battle_test
