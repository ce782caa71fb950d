// A replay page as a browser shows it: headless Chromium opens the page at
// a round and turn named in its address; the bots must be drawn where the
// recording has them (body, nose and gun pixels), the turn and its events
// shown in the DOM, the next turn must change the picture, a bot name of
// script text must stay text, and the console must stay quiet.
#include <battle_test/replay.hpp>
#include <test_support/browser.hpp>
#include <test_support/environment.hpp>
#include "replay_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace battle_test {
namespace {

using namespace replay_fixture;
using test_support::near;
using test_support::Rgb;
using test_support::Screenshot;

const std::string kHostile =
    R"(</script><script>document.body.dataset.pwned="1"</script><img src=x onerror="document.body.dataset.pwned='2'">)";
const Rgb kAlphaColor{0x00, 0xc0, 0xff};
const Rgb kBetaColor{0xff, 0x80, 0x00};
const Rgb kNose{0xff, 0xff, 0xff};
const Rgb kGun{0x11, 0x11, 0x11};

BotAt alphaAt(int turn) { return {1, 200.0 + 10 * turn, 200, 0, 90, 45, 20, 100.0 - turn, "#00c0ff"}; }
BotAt betaAt(int turn) { return {2, 600, 420.0 - 5 * turn, 180, 270, 200, -20, 90, "#ff8000"}; }

// Twenty turns of a duel; turn 10 holds a hit and a wall hit; one line of
// the file is no JSON.
std::string recording() {
    std::vector<std::string> m = {gameStarted({{1, "Alpha"}, {2, kHostile}})};
    for (int t = 0; t <= 20; ++t) {
        std::string bullets;
        std::string events;
        if (t == 10) {
            bullets = R"({"bulletId":3,"ownerId":1,"power":3,"x":450,"y":300,"direction":10})";
            events = R"({"type":"BulletHitBotEvent","turnNumber":10,"victimId":2,"damage":4,"energy":80,)"
                     R"("bullet":{"bulletId":2,"ownerId":1,"power":1,"x":610,"y":360,"direction":0}},)"
                     R"({"type":"BotHitWallEvent","turnNumber":10,"victimId":1})";
        }
        m.push_back(tick(1, t, {alphaAt(t), betaAt(t)}, bullets, events));
        if (t == 1) m.emplace_back("{this line is broken");
    }
    m.push_back(gameEnded());
    return gzipBytes(lines(m));
}

struct Opened {
    std::string dom;
    Screenshot shot;
    int left = 0;
    int top = 0;
    double scale = 0;
    // The screen pixel of arena point (x, y) moved `distance` units towards `degrees`.
    [[nodiscard]] Rgb at(double x, double y, double degrees = 0, double distance = 0) const {
        const double a = degrees * std::numbers::pi / 180;
        const double ax = x + distance * std::cos(a);
        const double ay = y + distance * std::sin(a);
        return shot.at(left + static_cast<int>(std::lround(ax * scale)),
                       top + static_cast<int>(std::lround((600 - ay) * scale)));
    }
};

std::string attribute(const std::string& dom, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(dom, m, std::regex(pattern)) ? m[1].str() : std::string();
}

Opened open(const std::string& chromium, const test_support::TempDir& dir, const std::string& page,
            const std::string& fragment, const std::string& name) {
    const test_support::BrowserRun run = test_support::runChromium(chromium, "file://" + page + fragment, 1300, 900,
                                                                   dir / name, dir / (name + ".png"), true, 5000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Nothing on the console: no error, no uncaught exception, no log line.
    EXPECT_EQ(run.err.find(":CONSOLE"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Uncaught"), std::string::npos) << run.err;
    Opened o;
    o.dom = run.dom;
    o.shot = test_support::readPng(dir / (name + ".png"));
    o.left = std::stoi("0" + attribute(run.dom, R"re(<canvas id="arena"[^>]*data-left="([0-9]+)")re"));
    o.top = std::stoi("0" + attribute(run.dom, R"re(<canvas id="arena"[^>]*data-top="([0-9]+)")re"));
    const std::string scale = attribute(run.dom, R"re(<canvas id="arena"[^>]*data-scale="([0-9.]+)")re");
    o.scale = scale.empty() ? 0 : std::stod(scale);
    return o;
}

// The bot at its recorded place: its body colour beside the centre (away
// from the gun), the white nose 12 units ahead of the body's heading, the
// gun 20 units out along the gun's heading.
void expectBotDrawn(const Opened& o, const BotAt& b, const Rgb& color) {
    EXPECT_TRUE(near(o.at(b.x, b.y, b.gunDirection + 180, 10), color)) << "body of bot " << b.id;
    EXPECT_TRUE(near(o.at(b.x, b.y, b.direction, 12), kNose)) << "nose of bot " << b.id;
    EXPECT_TRUE(near(o.at(b.x, b.y, b.gunDirection, 20), kGun)) << "gun of bot " << b.id;
}

TEST(ReplayHtml, ChromiumDrawsTheNamedTurnShowsItsEventsAndStepsOn) {
    const std::string chromium = test_support::findChromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (scripts/install-deps.sh installs it)";
    test_support::TempDir dir;
    const std::string page = dir / "replay.html";
    test_support::writeFile(page, renderReplayPage(readRecording(recording()), "duel.battle.gz"));

    const Opened turn10 = open(chromium, dir, page, "#round=1&turn=10", "turn10");
    ASSERT_EQ(turn10.scale, 1.0) << "an 800x600 arena is drawn at full size";
    ASSERT_GT(turn10.left + turn10.top, 0) << turn10.dom.substr(0, 2000);
    EXPECT_NE(turn10.dom.find(R"(data-round="1")"), std::string::npos);
    EXPECT_NE(turn10.dom.find(R"(data-turn="10")"), std::string::npos);
    EXPECT_NE(turn10.dom.find(R"(<span id="where">Round 1, turn 10</span>)"), std::string::npos);
    // This turn's events, the recorded name shown as text.
    EXPECT_NE(turn10.dom.find(R"(<li class="event-hitBot">Alpha's bullet hit &lt;/script&gt;&lt;script&gt;)"),
              std::string::npos);
    EXPECT_NE(turn10.dom.find("energy left 80.0</li>"), std::string::npos);
    EXPECT_NE(turn10.dom.find(R"(<li class="event-botWall">Alpha hit a wall</li>)"), std::string::npos);
    // The script text of the name ran nowhere and made no element.
    EXPECT_EQ(turn10.dom.find("data-pwned"), std::string::npos);
    EXPECT_EQ(turn10.dom.find("<img"), std::string::npos);
    // What could not be read is listed.
    EXPECT_NE(turn10.dom.find("<li>line 4 is not JSON"), std::string::npos);

    expectBotDrawn(turn10, alphaAt(10), kAlphaColor);
    expectBotDrawn(turn10, betaAt(10), kBetaColor);
    // Where Alpha was at the start it is no longer drawn.
    EXPECT_FALSE(near(turn10.at(200, 200), kAlphaColor));
    // The bullet in flight, and the hit marked in red.
    EXPECT_FALSE(near(turn10.at(450, 300), {0x20, 0x26, 0x2c})) << "the bullet";
    EXPECT_TRUE(near(turn10.at(610, 360), {0xff, 0x30, 0x30}, 40)) << "the hit mark";

    // One turn on: Alpha 10 units further right, its nose where there was nothing.
    const Opened turn11 = open(chromium, dir, page, "#round=1&turn=11", "turn11");
    EXPECT_NE(turn11.dom.find(R"(data-turn="11")"), std::string::npos);
    expectBotDrawn(turn11, alphaAt(11), kAlphaColor);
    expectBotDrawn(turn11, betaAt(11), kBetaColor);
    EXPECT_FALSE(near(turn10.at(322, 200), kNose));
    EXPECT_FALSE(near(turn10.at(322, 200), kAlphaColor));
    EXPECT_TRUE(near(turn11.at(322, 200), kNose));
    EXPECT_NE(turn11.dom.find("<li>none</li>"), std::string::npos) << "turn 11 has no events";
}

}  // namespace
}  // namespace battle_test
