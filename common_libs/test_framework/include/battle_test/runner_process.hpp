// Runs the TestBattleRunner tool against a running server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace battle_test {

// Runs "java -cp <TR_BATTLE_RUNNER_DIR>:<TR_BATTLE_RUNNER> TestBattleRunner
// --server-url <url> --rounds <n> --bot-dirs <d1,d2,...>" and returns its
// output, each line followed by "\n". TimeoutError when it runs past
// `timeoutMs` (it is sent SIGTERM), IOError when it exits non-zero.
//
// With TR_RECORD_DIR naming a directory, the battle is recorded; the
// recording of a battle that fails or times out is kept in that directory
// with its replay page, and the error's message ends with a line
// "Battle recording: <file>.battle.gz (replay: <file>.html)"; a complete
// battle's recording is deleted. IOError when TR_RECORD_DIR is set and
// names no directory.
[[nodiscard]] std::string runBattleRunner(const std::string& serverUrl, const std::vector<std::string>& botDirs,
                                          std::int64_t numRounds, std::int64_t timeoutMs);

}  // namespace battle_test
