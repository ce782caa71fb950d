// How the library starts the battle platform's programs, shared by the
// one-battle path (server manager, battle runner) and battle campaigns, so
// that both run the same command lines against the same platform.
#pragma once

#include "child_process.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace battle_test {

// The text a server prints, as part of a line, once it serves.
inline constexpr const char* kServerReadinessMarker = "Starting server on port";

// The JVM options of the processes a campaign starts for itself: its
// workers' servers and long-lived battle runners. Both are started once per
// worker and serve many short battles, so their JIT's work is mostly
// compiling: measured over 40 one-round battles on one worker, C1 alone
// (no C2) took the runner's processor time from about 9.5 s to 6.8 s and the
// server's from about 10.5 s to 4.2 s (the serial collector with it; a
// 20-round battle's wall time stayed the same), which leaves the cores to
// the other worker's battles. The one-battle path keeps the plain command
// lines.
inline constexpr std::array<const char*, 2> kCampaignJvmOptions = {"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC"};

// "java <jvmOptions> -jar <jarPath> --port <port> --enable-initial-position",
// getting SIGTERM when this process ends (its normal stop).
[[nodiscard]] ChildProcess startServerProcess(const std::string& jarPath, std::int64_t port,
                                              std::span<const char* const> jvmOptions = {});

// "java -cp <TR_BATTLE_RUNNER_DIR>:<TR_BATTLE_RUNNER> TestBattleRunner
// --server-url <url> --rounds <n> --bot-dirs <d1,d2,...>", getting SIGTERM
// when this process ends (the tool stops the bots it booted on SIGTERM).
// Its TR_RECORD_DIR is `recordDir` (the tool records every game there), or
// unset when that is empty: the tool records only where it is told to.
[[nodiscard]] ChildProcess startBattleRunnerProcess(const std::string& serverUrl,
                                                    const std::vector<std::string>& botDirs, std::int64_t numRounds,
                                                    const std::string& recordDir = {});

// The class a campaign's long-lived battle runner is started from; the
// campaign uses it when the battle-runner folder holds it.
inline constexpr const char* kCampaignRunnerClass = "CampaignBattleRunner";

// Whether TR_BATTLE_RUNNER_DIR holds CampaignBattleRunner.class. A folder of
// a TestBattleRunner alone (a user's own, or the tests' fakes) does not.
[[nodiscard]] bool campaignRunnerAvailable();

// "java <kCampaignJvmOptions> -cp <TR_BATTLE_RUNNER_DIR>:<TR_BATTLE_RUNNER>
// CampaignBattleRunner --server-url <url>": plays one battle per request
// line on its standard input (see tools/battle_runner/CampaignBattleRunner.java)
// until that input ends; SIGTERM when this process ends, as for the above.
// TR_RECORD_DIR as above.
[[nodiscard]] ChildProcess startCampaignRunnerProcess(const std::string& serverUrl, const std::string& recordDir = {});

// The message of the IOError for a battle runner that exited with `exitCode`.
[[nodiscard]] std::string battleRunnerExitMessage(int exitCode, const std::string& output);

}  // namespace battle_test
