// Reading a large campaign ledger and making its reports: 100,000 rounds
// (20,000 battles of 5 rounds, two sides), as a long campaign or the merge
// of its shards leaves them.
#include <battle_test/campaign_report.hpp>
#include <battle_test/campaign_results.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace battle_test::campaign;

// Must stay even: the ledger is written two battles at a time, so an odd count would add a battle
// whose index equals kBattles.
constexpr int kBattles = 20000;
constexpr int kRounds = 5;

// The names "new" and "old" appear again in each round's results and in the win-rate gate, so a
// rename has to reach all three.
CampaignIdentity identity() { return {{{"new", "Vireo 1.1"}, {"old", "Vireo 1.0"}}, "all", kRounds, kBattles, 11, {}}; }

// The ledger file, written once per process, in the order battles finish
// on two workers (pairs swapped).
const std::string& ledgerPath() {
    // Built on the first call and kept; both benchmarks make that call before their timed loop, so
    // the writing is not measured.
    static const std::string path = [] {
        // The process id keeps two benchmark runs at the same time from sharing one file.
        std::string file =
            std::filesystem::temp_directory_path() / ("campaign_bench." + std::to_string(::getpid()) + ".jsonl");
        std::string text = headerLine(identity());
        for (int pair = 0; pair < kBattles; pair += 2) {
            for (const int index : {pair + 1, pair}) {
                BattleRecord battle{index, 7919U * static_cast<std::uint64_t>(index), true, {}, std::nullopt};
                for (int round = 1; round <= kRounds; ++round) {
                    // Fixed arithmetic instead of random numbers, so each run gets the same
                    // rounds. Over ten consecutive battles a given round goes to "new" six times:
                    // battle 0 gives 7 in round 1, a loss, and 4 in round 2, a win.
                    const bool newWins = (index * 31 + round * 7) % 10 < 6;
                    // Ranges from 0 to 89, so a loser scores at most 159 and a winner at least
                    // 240: scores always agree with ranks.
                    const std::int64_t spread = (index * 13 + round) % 90;
                    battle.rounds.push_back(
                        {round,
                         {{"new", newWins ? 250 + spread : 60 + spread, newWins ? 1 : 2, newWins},
                          {"old", newWins ? 70 + spread : 240 + spread, newWins ? 2 : 1, !newWins}}});
                }
                text += battleLines(battle);
            }
        }
        std::FILE* out = std::fopen(file.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        return file;
    }();
    return path;
}

// The file goes when the program ends.
struct RemoveLedger {
    RemoveLedger() = default;
    RemoveLedger(const RemoveLedger&) = delete;
    RemoveLedger& operator=(const RemoveLedger&) = delete;
    RemoveLedger(RemoveLedger&&) = delete;
    RemoveLedger& operator=(RemoveLedger&&) = delete;
    ~RemoveLedger() { std::filesystem::remove(ledgerPath()); }
} removeLedger;

void BM_ReadLedger(benchmark::State& state) {
    const std::string& path = ledgerPath();
    for (auto _ : state) benchmark::DoNotOptimize(readLedger(path));
    // Items are rounds, 100,000 per iteration.
    state.SetItemsProcessed(state.iterations() * kBattles * kRounds);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadLedger)->Unit(benchmark::kMillisecond);

void BM_SummaryAndReports(benchmark::State& state) {
    // Read once, outside the loop, so that parsing the ledger does not count towards the reports.
    const Ledger ledger = readLedger(ledgerPath());
    const std::vector<Gate> gates = {parseGate("new win-rate >= 0.5"), parseGate("sprt")};
    for (auto _ : state) {
        // Summarised anew in each iteration; the three reports then share that one summary and
        // verdict.
        const Summary summary = summarize(ledger, SprtParameters{0, 10, 0.05, 0.05});
        const Verdict verdict = evaluate(summary, gates, false);
        benchmark::DoNotOptimize(renderTable(summary, verdict));
        benchmark::DoNotOptimize(renderJson(summary, verdict));
        benchmark::DoNotOptimize(renderHtml(summary, verdict));
    }
    state.SetItemsProcessed(state.iterations() * kBattles * kRounds);
}
BENCHMARK(BM_SummaryAndReports)->Unit(benchmark::kMillisecond);

}  // namespace
