// Throughput and peak memory of parseServerOutput on a large generated
// battle-runner output, next to a plain per-line DOM parse with Boost.JSON.
#include <battle_test/battle_result.hpp>
#include "output_lines.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <string_view>

namespace {

// Heap accounting for the whole program: current and peak bytes in use.
std::size_t gCurrent = 0;
std::size_t gPeak = 0;

void noteAlloc(void* p) {
    if (p == nullptr) return;
    gCurrent += malloc_usable_size(p);
    if (gCurrent > gPeak) gPeak = gCurrent;
}

// 10,000 rounds of 8 bots, each round among turn and log lines (about 50 MB),
// or the same events without the log lines (about 3 MB: the JSON work alone).
std::string makeOutput(bool withLogLines) {
    constexpr int kRounds = 10000;
    constexpr int kBots = 8;
    std::string out;
    out.reserve(52u << 20);
    out += "Picked up JAVA_TOOL_OPTIONS: -Xss4m\n";
    out += "{\"event\":\"game_started\",\"bots\":[";
    for (int b = 0; b < kBots; ++b) out += (b ? ",\"Bot" : "\"Bot") + std::to_string(b) + "\"";
    out += "]}\n";
    for (int r = 1; r <= kRounds; ++r) {
        for (int t = 0; withLogLines && t < 40; ++t) {
            out += "2026-12-16 12:00:00.000 INFO  [battle] round " + std::to_string(r) + " turn " + std::to_string(t) +
                   ": 8 bots alive, 3 bullets in flight, nothing to report\n";
        }
        out += "{\"event\":\"round_ended\",\"round\":" + std::to_string(r) + ",\"results\":[";
        for (int b = 0; b < kBots; ++b) {
            out += std::string(b ? "," : "") + "{\"name\":\"Bot" + std::to_string(b) +
                   "\",\"score\":" + std::to_string((r * 37 + b * 11) % 300) + ",\"rank\":" + std::to_string(b + 1) +
                   ",\"survived\":" + (b == 0 ? "true" : "false") + "}";
        }
        out += "]}\n";
    }
    out += "{\"event\":\"battle_ended\",\"results\":[";
    for (int b = 0; b < kBots; ++b) {
        out += std::string(b ? "," : "") + "{\"name\":\"Bot" + std::to_string(b) +
               "\",\"totalScore\":" + std::to_string(1000 - b) + ",\"rank\":" + std::to_string(b + 1) +
               ",\"firstPlaces\":" + std::to_string(b == 0 ? kRounds : 0) + ",\"survivalCount\":0}";
    }
    out += "]}\n";
    return out;
}

const std::string& output(bool withLogLines) {
    static const std::string full = makeOutput(true);
    static const std::string eventsOnly = makeOutput(false);
    return withLogLines ? full : eventsOnly;
}

void BM_ParseServerOutput(benchmark::State& state) {
    const std::string& text = output(state.range(0) != 0);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = gCurrent;
        gPeak = gCurrent;
        auto result = battle_test::parseServerOutput(text);
        benchmark::DoNotOptimize(result);
        peak = std::max(peak, gPeak - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_heap_x_input"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

// The baseline: the same line splitting and trimming, then boost::json::parse
// (a DOM per line) on every event line, without reading anything out of it.
void BM_DomParsePerLine(benchmark::State& state) {
    const std::string_view text = output(state.range(0) != 0);
    boost::json::parse_options opts;
    opts.allow_comments = true;
    for (auto _ : state) {
        std::size_t objects = 0;
        battle_test::forEachTrimmedLine(text, [&](std::string_view line) {
            if (!line.empty() && line.front() == '{') objects += boost::json::parse(line, {}, opts).is_object() ? 1 : 0;
        });
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Argument: 1 = with log lines, 0 = events only.
BENCHMARK(BM_ParseServerOutput)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DomParsePerLine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The global operator new and delete sit on malloc and free so that
// malloc_usable_size can count what the parser holds.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);  // NOLINT(cppcoreguidelines-no-malloc)
    if (p == nullptr) throw std::bad_alloc();
    noteAlloc(p);
    return p;
}
// The pair above and below is malloc/free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (p != nullptr) gCurrent -= malloc_usable_size(p);
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc)
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
