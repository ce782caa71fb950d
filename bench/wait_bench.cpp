// CPU cost of waiting on a silent child. The parent waits 5 s for a child
// that prints nothing; a wait that blocks in poll() costs next to no CPU, one
// that spins or sleeps in a loop shows up as a large share of the wall time.
//
//   ninja bench && ./bench/wait_bench
//
// Counters: cpu_percent = parent CPU (user + system, getrusage) / wall time.
#include "child_process.hpp"
#include <battle_test/errors.hpp>
#include <battle_test/runner_process.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

using battle_test::ChildProcess;
using battle_test::ReadStatus;
using namespace std::chrono_literals;

constexpr auto kSilence = 5s;

std::chrono::microseconds selfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Measures `wait` only; the child is started before and cleaned up after.
template <typename Start, typename Wait>
void measure(benchmark::State& state, Start start, Wait wait) {
    std::chrono::duration<double> wallTotal{0};
    std::chrono::duration<double> cpuTotal{0};
    for (auto _ : state) {
        ChildProcess child = start();
        const auto cpu0 = selfCpu();
        const auto wall0 = ChildProcess::Clock::now();
        wait(state, child);
        const auto wall = ChildProcess::Clock::now() - wall0;
        const auto cpu = selfCpu() - cpu0;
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
// the fake "java" of the library's tests plays a runner that prints nothing,
// and the call ends with its TimeoutError.
void BM_RunBattleRunnerSilentFiveSeconds(benchmark::State& state) {
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(BENCH_DATA_DIR "/fakes:") + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("FAKE_RUNNER_MODE", "silent", 1);
    setenv("FAKE_STATE_DIR", "/tmp", 1);
    std::chrono::duration<double> wallTotal{0};
    std::chrono::duration<double> cpuTotal{0};
    for (auto _ : state) {
        const auto cpu0 = selfCpu();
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
        cpuTotal += selfCpu() - cpu0;
    }
    state.counters["cpu_percent"] = 100.0 * cpuTotal.count() / wallTotal.count();
    state.counters["cpu_ms"] = 1000.0 * cpuTotal.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunBattleRunnerSilentFiveSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
