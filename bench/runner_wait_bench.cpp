// CPU cost of runBattleRunner while the battle runner stays silent for 5 s:
// the fake "java" of the library's tests plays a runner that prints nothing,
// and the call ends with its 5000 ms time-out. Waiting must block, not spin.
//
//   ninja bench && ./bench/runner_wait_bench
//
// Counters: cpu_percent = this process's CPU (user + system) / wall time.
#include "errors.hpp"
#include "runner_process.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

void BM_RunBattleRunnerSilentFiveSeconds(benchmark::State& state) {
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(BENCH_DATA_DIR "/fakes:") + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("FAKE_RUNNER_MODE", "silent", 1);
    setenv("FAKE_STATE_DIR", "/tmp", 1);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpu0 = selfCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        try {
            (void)battle_test::runBattleRunner("ws://localhost:1", {"d1", "d2"}, 1, 5000);
            state.SkipWithError("the silent runner did not time out");
        } catch (const battle_test::TimeoutError&) {
        }
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(w);
        wall += w;
        cpu += selfCpuSeconds() - cpu0;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunBattleRunnerSilentFiveSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
