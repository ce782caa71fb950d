#include <battle_test/battle_result.hpp>
#include <battle_test/runner_process.hpp>
#include <battle_test/server_manager.hpp>
#include <battle_test/test_framework.hpp>
#include "bot_build.hpp"
#include "server_startup.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace battle_test {

BattleResult runBattle(const std::vector<std::string>& botDirs, std::int64_t numRounds, std::int64_t timeoutMs) {
    // The bots are compiled while the server comes up. A server that fails
    // to start is still the error reported, before any compile's; then the
    // first failed compile in list order. The executables' paths are not
    // needed here: the battle runner finds each bot from its directory.
    startServer();
    const BotBuild build = buildBots(botDirs);
    awaitServer();
    if (build.failure) std::rethrow_exception(build.failure);
    const std::string serverUrl = getServerUrl();
    const std::string output = runBattleRunner(serverUrl, botDirs, numRounds, timeoutMs);
    return parseServerOutput(output);
}

}  // namespace battle_test
