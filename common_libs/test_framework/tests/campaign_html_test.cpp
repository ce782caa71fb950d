// The HTML report as a browser draws it: headless Chromium loads the page,
// its serialised DOM and a screenshot are read back, and the win-rate bars,
// their intervals, the LLR line and the failed battles are checked where
// they were drawn.
#include <battle_test/campaign_report.hpp>
#include <test_support/browser.hpp>
#include <test_support/environment.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace battle_test::campaign {
namespace {

using test_support::near;
using test_support::Rgb;
using test_support::Screenshot;

// The longest horizontal run of pixels of `colour` in the screenshot.
int longestRun(const Screenshot& shot, const Rgb& colour) {
    int best = 0;
    for (int y = 0; y < shot.height; ++y) {
        int run = 0;
        for (int x = 0; x < shot.width; ++x) {
            run = near(shot.at(x, y), colour) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

std::size_t count(const std::string& text, const std::regex& pattern) {
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// Two sides over 40 battles of one round: "new" wins 30, "old" 10; battles 7
// and 23 fail on "old".
Ledger fixture() {
    Ledger ledger;
    ledger.identity = {{{"new", "Vireo 1.1"}, {"old", "Vireo 1.0"}}, "all", 1, 42, 5, {}};
    int played = 0;
    for (int index = 0; index < 42; ++index) {
        if (index == 7 || index == 23) {
            ledger.battles.push_back(
                {index, 9, true, {}, FailureRecord{"old", "bot exited with status " + std::to_string(index)}});
            continue;
        }
        const bool newWins = played++ % 4 != 3;
        const std::int64_t newScore = newWins ? 200 + 5 * std::int64_t{index} : 80;
        const std::int64_t oldScore = newWins ? 60 : 210 + std::int64_t{index};
        ledger.battles.push_back(
            {index,
             1000 + static_cast<std::uint64_t>(index),
             true,
             {{1, {{"new", newScore, newWins ? 1 : 2, true}, {"old", oldScore, newWins ? 2 : 1, !newWins}}}},
             std::nullopt});
    }
    return ledger;
}

TEST(CampaignHtml, ChromiumDrawsBarsIntervalsLlrAndFailedBattles) {
    const std::string chromium = test_support::findChromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (scripts/install-deps.sh installs it)";
    const Summary summary = summarize(fixture(), SprtParameters{0, 50, 0.05, 0.05});
    ASSERT_EQ(summary.sides[0].tally.battles, 40);
    ASSERT_DOUBLE_EQ(summary.sides[0].winRate, 0.75);
    const std::string page = renderHtml(summary, evaluate(summary, {parseGate("new win-rate >= 0.6")}, false));

    // One file needing nothing else: no link, script source, style import or image to fetch.
    for (const char* fetch : {"src=", "href=", "url(", "@import", "<link", "<img"}) {
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    }

    test_support::TempDir dir;
    const std::string file = dir / "report.html";
    test_support::writeFile(file, page);
    const test_support::BrowserRun run =
        test_support::runChromium(chromium, "file://" + file, 900, 1700, dir.path(), dir / "shot.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& dom = run.dom;

    // What the browser built from the page.
    EXPECT_EQ(
        count(dom, std::regex(R"(<rect class="win-bar" data-side="new" data-rate="0\.750000"[^>]* width="390\.0")")),
        1U);
    EXPECT_EQ(
        count(dom, std::regex(R"(<rect class="win-bar" data-side="old" data-rate="0\.250000"[^>]* width="130\.0")")),
        1U);
    EXPECT_EQ(count(dom, std::regex(R"(<g class="win-interval")")), 2U);
    EXPECT_EQ(count(dom, std::regex(R"(<rect class="score-bin")")), 40U);  // 20 bins per side
    EXPECT_EQ(count(dom, std::regex(R"(<line class="llr-bound")")), 2U);
    std::smatch points;
    ASSERT_TRUE(
        std::regex_search(dom, points, std::regex(R"re(<polyline id="llr-line" data-points="42" points="([^"]*)")re")));
    EXPECT_EQ(count(points[1].str(), std::regex(R"(-?[0-9.]+,-?[0-9.]+)")), 43U);  // the start and one per battle
    EXPECT_EQ(count(dom, std::regex(R"re(<tr class="failed-battle" data-battle="(7|23)")re")), 2U);
    EXPECT_NE(dom.find("bot exited with status 23"), std::string::npos);
    EXPECT_NE(dom.find(R"(<span id="verdict" class="verdict fail">FAIL</span>)"), std::string::npos);

    // What was drawn: each win-rate bar is the longest run of its colour,
    // as wide as its rate of the 520-pixel scale.
    const Screenshot shot = test_support::readPng(dir / "shot.png");
    EXPECT_EQ(shot.width, 900);
    EXPECT_NEAR(longestRun(shot, {0x1f, 0x77, 0xb4}), 390, 2);
    EXPECT_NEAR(longestRun(shot, {0xd6, 0x27, 0x28}), 130, 2);
    // The whiskers: Wilson's 30 of 40 is [0.5980, 0.8577], 135 pixels.
    EXPECT_NEAR(longestRun(shot, {0x11, 0x11, 0x11}), static_cast<int>((0.8577 - 0.5980) * 520), 3);
    // The verdict badge is drawn in the failing colour.
    EXPECT_GT(longestRun(shot, {0xc6, 0x28, 0x28}), 20);
}

}  // namespace
}  // namespace battle_test::campaign
