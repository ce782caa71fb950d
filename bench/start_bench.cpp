// Cost of starting a child: ChildProcess::start of `true` up to its reaped
// end, against posix_spawnp of the same program with the same pipes, closed
// descriptors, default dispositions and empty mask (posix_spawn can set no
// parent-death signal, hence the fork and exec the library uses). Wall time
// per start.
//
//   ninja bench && ./bench/start_bench
#include "child_process.hpp"
#include "unique_fd.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using battle_test::ChildProcess;

void BM_ChildProcessStartTrue(benchmark::State& state) {
    for (auto _ : state) {
        ChildProcess child = ChildProcess::start("true", {});
        if (child.waitForExit() != 0) state.SkipWithError("true did not exit with 0");
    }
}
BENCHMARK(BM_ChildProcessStartTrue)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_PosixSpawnTrue(benchmark::State& state) {
    std::array<char, 5> name = {'t', 'r', 'u', 'e', '\0'};
    std::array<char*, 2> argv = {name.data(), nullptr};
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    for (auto _ : state) {
        battle_test::Pipe input = battle_test::openPipe();
        battle_test::Pipe output = battle_test::openPipe();
        posix_spawn_file_actions_t actions{};
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input.readEnd.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attr{};
        posix_spawnattr_init(&attr);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = -1;
        const int error = ::posix_spawnp(&pid, "true", &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (error != 0 || ::waitpid(pid, &status, 0) != pid || status != 0) state.SkipWithError("true did not run");
    }
}
BENCHMARK(BM_PosixSpawnTrue)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace
