// CPU cost of waiting on a silent child. The parent waits 5 s for a child
// that prints nothing; a wait that blocks in poll() costs next to no CPU, one
// that spins or sleeps in a loop shows up as a large share of the wall time.
//
//   ninja bench && ./bench/wait_bench
//
// Counters: cpu_percent = parent CPU (user + system, getrusage) / wall time.
#include <battle_test/errors.hpp>
#include <battle_test/runner_process.hpp>
#include <test_support/environment.hpp>
#include <test_support/processes.hpp>
#include "child_process.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using battle_test::ChildProcess;
using battle_test::ReadStatus;
using namespace std::chrono_literals;

constexpr auto kSilence = 5s;

// Measures `wait` only; the child is started before and cleaned up after.
template <typename Start, typename Wait>
void measure(benchmark::State& state, Start start, Wait wait) {
    std::chrono::duration<double> wallTotal{0};
    std::chrono::duration<double> cpuTotal{0};
    for (auto _ : state) {
        ChildProcess child = start();
        const auto cpu0 = test_support::processCpuTime();
        const auto wall0 = ChildProcess::Clock::now();
        wait(state, child);
        const auto wall = ChildProcess::Clock::now() - wall0;
        const auto cpu = test_support::processCpuTime() - cpu0;
        state.SetIterationTime(std::chrono::duration<double>(wall).count());
        wallTotal += wall;
        cpuTotal += cpu;
        state.PauseTiming();
        if (!child.exitCode()) child.terminate();
        child.waitForExit();
        state.ResumeTiming();
    }
    state.counters["cpu_percent"] = 100.0 * cpuTotal.count() / wallTotal.count();
    state.counters["cpu_ms"] = 1000.0 * cpuTotal.count() / static_cast<double>(state.iterations());
}

// readLine(line, deadline) on a child that stays silent past the deadline.
void BM_ReadLineDeadlineSilentChild(benchmark::State& state) {
    measure(
        state, [] { return ChildProcess::start("sleep", {"30"}); },
        [](benchmark::State& st, ChildProcess& child) {
            std::string line;
            if (child.readLine(line, ChildProcess::Clock::now() + kSilence) != ReadStatus::TimedOut) {
                st.SkipWithError("the silent child's output did not time out");
            }
        });
}
BENCHMARK(BM_ReadLineDeadlineSilentChild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// waitForExit on a child that is silent for 5 s and then ends.
void BM_WaitForExitSilentChild(benchmark::State& state) {
    measure(
        state, [] { return ChildProcess::start("sleep", {"5"}); },
        [](benchmark::State& st, ChildProcess& child) {
            if (child.waitForExit(ChildProcess::Clock::now() + 60s) != 0) st.SkipWithError("sleep did not exit with 0");
        });
}
BENCHMARK(BM_WaitForExitSilentChild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// runBattleRunner while the battle runner stays silent until the 5 s limit:
// the fake "java" of the tests plays a runner that prints nothing, and the
// call ends with its TimeoutError.
void BM_RunBattleRunnerSilentFiveSeconds(benchmark::State& state) {
    test_support::ScopedEnv env;
    env.putFakesFirstOnPath();
    env.set("FAKE_RUNNER_MODE", "silent");
    const test_support::TempDir traces;
    env.set("FAKE_STATE_DIR", traces.path());
    std::chrono::duration<double> wallTotal{0};
    std::chrono::duration<double> cpuTotal{0};
    for (auto _ : state) {
        const auto cpu0 = test_support::processCpuTime();
        const auto wall0 = ChildProcess::Clock::now();
        try {
            (void)battle_test::runBattleRunner("ws://localhost:1", {"d1", "d2"}, 1,
                                               std::chrono::milliseconds(kSilence).count());
            state.SkipWithError("the silent runner did not time out");
        } catch (const battle_test::TimeoutError&) {
        }
        const auto wall = ChildProcess::Clock::now() - wall0;
        state.SetIterationTime(std::chrono::duration<double>(wall).count());
        wallTotal += wall;
        cpuTotal += test_support::processCpuTime() - cpu0;
    }
    state.counters["cpu_percent"] = 100.0 * cpuTotal.count() / wallTotal.count();
    state.counters["cpu_ms"] = 1000.0 * cpuTotal.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunBattleRunnerSilentFiveSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
