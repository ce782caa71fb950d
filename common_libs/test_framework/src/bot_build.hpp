// Compiling bot directories, two at a time, with the outcome kept rather than
// thrown: the battle orchestration lets the compiles run while the battle
// server comes up, and reports a failed server start before a failed compile.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace battle_test {

struct BotBuild {
    // "<absolute dir>/out/<bot>" per directory, in order, when every bot was built.
    std::vector<std::string> executables;
    // The failure compileBots raises: that of the first directory, in list
    // order, that failed. Directories after it were not handled.
    std::exception_ptr failure;
};

// Everything compileBots does, to the end of the last compile, without
// throwing. A bot whose previous compile is still valid (compile_cache.hpp)
// is not compiled again. The compiles that do run go in pairs, in list
// order: the two of a pair side by side, the next pair once both have
// succeeded; nothing after a failed pair is handled.
[[nodiscard]] BotBuild buildBots(const std::vector<std::string>& botDirs);

}  // namespace battle_test
