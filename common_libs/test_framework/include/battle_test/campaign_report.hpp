// A campaign's reports, all made from the same summary and verdict: a table
// for the terminal, one JSON object, JUnit XML (one test case per gate) and
// a self-contained HTML page. Every list in them is in battle-index order, so
// merged shards report what one machine reports.
#pragma once

#include <battle_test/campaign_recordings.hpp>
#include <battle_test/campaign_verdict.hpp>

#include <map>
#include <string>
#include <string_view>

namespace battle_test::campaign {

// Plain text, lines ending in LF: the campaign, a row per side, the head to
// head with Elo and SPRT, the gates with PASS/FAIL, the failed battles
// naming the side, "unseeded" when battles ran without a seed, and the
// verdict's last line.
[[nodiscard]] std::string renderTable(const Summary& summary, const Verdict& verdict);

// One JSON object (no line end). Infinite Elo bounds are written as null.
[[nodiscard]] std::string renderJson(const Summary& summary, const Verdict& verdict);

// A JUnit XML document: one test suite named `suiteName`, one test case per
// gate, plus "failed battles" when failed battles are not allowed. `seconds`
// is the campaign's time (the suite's time attribute). A failed battle with
// a page in `replayPages` (battle index to path) names it.
[[nodiscard]] std::string renderJunitXml(const Summary& summary, const Verdict& verdict, std::string_view suiteName,
                                         double seconds, const std::map<int, std::string>& replayPages = {});

// One HTML page needing nothing else (no network; inline CSS, SVG and
// script): win-rate bars with their intervals, score distributions, the
// LLR over battles with its bounds, the failed battles, and the kept
// battles' replays (`replays`: a link each, and their size), when there are.
[[nodiscard]] std::string renderHtml(const Summary& summary, const Verdict& verdict,
                                     const std::vector<ReplayLink>& replays = {});

// Makes `content` the file at `path` in one step (a temporary file in the
// same folder, synced, renamed over it). Throws IOError when it fails.
void writeReportFile(const std::string& path, std::string_view content);

}  // namespace battle_test::campaign
