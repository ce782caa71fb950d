// Compiles bot directories with "nim c src/<bot>.nim", one after another.
#pragma once

#include <string>
#include <vector>

namespace battle_test {

// For each directory (made absolute and normalised) runs the compiler inside
// it with a 30-second limit and returns "<dir>/out/<bot>" per directory, in
// order. IOError when no source is found, OSError when a compile fails.
[[nodiscard]] std::vector<std::string> compileBots(const std::vector<std::string>& botDirs);

}  // namespace battle_test
