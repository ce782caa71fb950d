// Compiles bot directories with "nim c src/<bot>.nim", two at a time, and
// skips a bot whose previous compile is still valid.
#pragma once

#include <string>
#include <vector>

namespace battle_test {

// For each directory (made absolute and normalised) runs the compiler inside
// it with a 30-second limit and returns "<dir>/out/<bot>" per directory, in
// order. IOError when no source is found, OSError when a compile fails; when
// several fail, the error is that of the first in list order, and no
// directory after a failed pair is handled. The compiles that run go in
// pairs, side by side. A bot is not compiled when every input of its last
// successful compile (files the compiler read, its configuration, the
// compiler, the command, the environment) is unchanged and the executable is
// the one that compile produced: see the README for what is recorded in
// <dir>/out and what a bot's nim.cfg needs for it.
[[nodiscard]] std::vector<std::string> compileBots(const std::vector<std::string>& botDirs);

}  // namespace battle_test
