// How the library starts the battle platform's programs, shared by the
// one-battle path (server manager, battle runner) and battle campaigns, so
// that both run the same command lines against the same platform.
#pragma once

#include "child_process.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace battle_test {

// The text a server prints, as part of a line, once it serves.
inline constexpr const char* kServerReadinessMarker = "Starting server on port";

// "java -jar <jarPath> --port <port> --enable-initial-position", getting
// SIGTERM when this process ends (its normal stop).
[[nodiscard]] ChildProcess startServerProcess(const std::string& jarPath, std::int64_t port);

// "java -cp <TR_BATTLE_RUNNER_DIR>:<TR_BATTLE_RUNNER> TestBattleRunner
// --server-url <url> --rounds <n> --bot-dirs <d1,d2,...>", getting SIGTERM
// when this process ends (the tool stops the bots it booted on SIGTERM).
[[nodiscard]] ChildProcess startBattleRunnerProcess(const std::string& serverUrl,
                                                    const std::vector<std::string>& botDirs, std::int64_t numRounds);

// The class a campaign's long-lived battle runner is started from; the
// campaign uses it when the battle-runner folder holds it.
inline constexpr const char* kCampaignRunnerClass = "CampaignBattleRunner";

// Whether TR_BATTLE_RUNNER_DIR holds CampaignBattleRunner.class. A folder of
// a TestBattleRunner alone (a user's own, or the tests' fakes) does not.
[[nodiscard]] bool campaignRunnerAvailable();

// "java <options> -cp <TR_BATTLE_RUNNER_DIR>:<TR_BATTLE_RUNNER>
// CampaignBattleRunner --server-url <url>": plays one battle per request
// line on its standard input (see tools/battle_runner/CampaignBattleRunner.java)
// until that input ends; SIGTERM when this process ends, as for the above.
[[nodiscard]] ChildProcess startCampaignRunnerProcess(const std::string& serverUrl);

// The message of the IOError for a battle runner that exited with `exitCode`.
[[nodiscard]] std::string battleRunnerExitMessage(int exitCode, const std::string& output);

}  // namespace battle_test
