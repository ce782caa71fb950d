// Where the library finds the battle platform: environment variables read at
// the moment of use, each with a compiled-in default under the build-time
// workspace and projects roots. A variable that is set, even to the empty
// text, overrides its default.
#pragma once

#include <string>

namespace battle_test {

// The roots are the program's, not the library's: each program defines them
// by battle_test_set_roots (CMake, BattleTestRoots.cmake), which compiles them
// into it as absolute paths.
[[nodiscard]] std::string workspaceRoot();  // holds the bot folders and tools/battle_runner
[[nodiscard]] std::string projectsRoot();   // holds the tank-royale checkout

[[nodiscard]] std::string serverJarPath();    // TR_SERVER_JAR
[[nodiscard]] std::string runnerJarPath();    // TR_BATTLE_RUNNER
[[nodiscard]] std::string battleRunnerDir();  // TR_BATTLE_RUNNER_DIR

// True when `path` names an existing regular file, symbolic links followed.
[[nodiscard]] bool isRegularFile(const std::string& path);

}  // namespace battle_test
