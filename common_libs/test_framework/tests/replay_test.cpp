// Reading recordings into replay data: what a good recording gives, and
// what broken or hostile ones give (a clear error, or the readable part with
// the problems listed), and the page that carries the data.
#include <battle_test/replay.hpp>
#include "replay_fixture.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace battle_test {
namespace {

namespace json = boost::json;
using namespace replay_fixture;

// The values stand in the order of a bot's row in the replay: id, x, y, direction, gun direction,
// radar direction, radar sweep, energy. The colour comes last and goes to the bot list instead,
// where "#0a0" is expected as "#00aa00" and Beta's empty one as null.
const BotAt kAlpha{1, 100, 150, 0, 90, 45, 10, 100, "#0a0"};
const BotAt kBeta{2, 600, 450, 180, 270, 200, -20, 80.5, ""};

// Returns the events joined by commas but without enclosing brackets, for tick() to place. The
// last type is one the reader does not know: the test expects neither an entry nor a problem for
// it.
std::string eventsOfTurn2() {
    return R"({"type":"BulletHitBotEvent","turnNumber":2,"victimId":2,"damage":4.0,"energy":76.5,)"
           R"("bullet":{"bulletId":1,"ownerId":1,"power":1.0,"x":590.25,"y":445.5,"direction":30}},)"
           R"({"type":"BotHitWallEvent","turnNumber":2,"victimId":1},)"
           R"({"type":"BotDeathEvent","turnNumber":2,"victimId":2},)"
           R"({"type":"SomethingNew","turnNumber":2})";
}

// Builds two rounds with three ticks in all. Beta is left out of round 2, so that round's single
// turn must hold one bot row.
std::vector<std::string> goodGame() {
    BotAt a = kAlpha;
    BotAt b = kBeta;
    std::vector<std::string> m = {gameStarted({{1, "Alpha"}, {2, "Beta"}}, 1000, 700)};
    m.push_back(tick(1, 1, {a, b}));
    // a is changed between the two pushes, so turn 1 has Alpha at x 100 and turn 2 at x 105; the
    // expected row for turn 2 depends on this order.
    a.x += 5;
    m.push_back(tick(1, 2, {a, b}, R"({"bulletId":1,"ownerId":1,"power":1.5,"x":300.123,"y":200.987,"direction":30})",
                     eventsOfTurn2()));
    m.push_back(tick(2, 1, {a}));
    // This message must add neither a turn nor a problem: the game still counts 3 turns.
    m.emplace_back(R"({"type":"RoundEndedEventForObserver","roundNumber":2,"turnNumber":1,"results":[]})");
    m.push_back(gameEnded());
    return m;
}

// Throws when the replay's text is not valid JSON, which the broken-recording test relies on for
// its last check.
json::value dataOf(const ReplayData& d) { return json::parse(d.json); }

TEST(ReplayData, GoodRecordingGivesArenaBotsTurnsBulletsAndEvents) {
    const ReplayData d = readRecording(gz(goodGame()));
    // The streamed front() is evaluated just when the expectation fails, so it is not reached with
    // an empty list.
    EXPECT_TRUE(d.problems.empty()) << d.problems.front();
    EXPECT_EQ(d.rounds, 2);
    // Turns are counted over the whole game, 2 in round 1 plus 1 in round 2, and do not start
    // again with a round.
    EXPECT_EQ(d.turns, 3);
    const json::value v = dataOf(d);
    EXPECT_EQ(v.at("arena"), json::parse("[1000,700]"));
    EXPECT_EQ(v.at("bots"), json::parse(R"([{"id":1,"name":"Alpha","version":"1.0","color":"#00aa00"},)"
                                        R"({"id":2,"name":"Beta","version":"1.0","color":null}])"));
    const json::array& rounds = v.at("rounds").as_array();
    ASSERT_EQ(rounds.size(), 2U);
    EXPECT_EQ(rounds[0].at("round"), 1);
    EXPECT_EQ(rounds[1].at("round"), 2);
    // A turn is an array read by position: turn number, bot rows, bullet rows, events. Index 1 is
    // the second tick of round 1, the one with a bullet and events.
    const json::array& turn2 = rounds[0].at("turns").as_array()[1].as_array();
    EXPECT_EQ(turn2[0], 2);
    EXPECT_EQ(turn2[1], json::parse("[[1,105,150,0,90,45,10,100],[2,600,450,180,270,200,-20,80.5]]"));
    EXPECT_EQ(turn2[2], json::parse("[[1,300.12,200.99,1.5,30]]"));  // two decimals
    // The hitBot row flattens the nested event: owner 1, victim 2, the bullet's x and y, then
    // damage 4 and the victim's remaining energy 76.5.
    EXPECT_EQ(turn2[3], json::parse(R"([["hitBot",1,2,590.25,445.5,4,76.5],["botWall",1],["death",2]])"));
    EXPECT_EQ(rounds[1].at("turns").as_array()[0].as_array()[1].as_array().size(), 1U);
    EXPECT_EQ(v.at("results"),
              json::parse(R"([{"name":"Alpha","rank":1,"score":120},{"name":"Beta","rank":2,"score":40}])"));
}

// A recording cut at `fraction` of its gzip bytes.
std::string cut(const std::string& bytes, double fraction) {
    // The cast drops the fraction of a byte, so half of 101 bytes is 50. A fraction below 1 loses
    // the end of the gzip stream, as an interrupted write would.
    return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
}

// Gives turns + 2 messages: the start, one tick per turn and the game's end. Turn numbers begin at
// 1.
std::vector<std::string> manyTurns(int turns) {
    std::vector<std::string> m = {gameStarted({{1, "Alpha"}, {2, "Beta"}})};
    BotAt a = kAlpha;
    for (int t = 1; t <= turns; ++t) {
        // Alpha's x runs from 100 to 599 and falls back to 100 at turn 500, so neighbouring ticks
        // differ while the position stays small.
        a.x = 100 + t % 500;
        m.push_back(tick(1, t, {a, kBeta}));
    }
    m.push_back(gameEnded());
    return m;
}

// One input with its expected outcome. If error is set, problem and turns are not looked at; if
// both error and problem are nullptr, the recording must be read without a single problem, as with
// the name made of script text.
struct BrokenCase {
    const char* name;
    std::string bytes;
    const char* error;    // the ReplayError's message holds this; nullptr: a page is made
    const char* problem;  // else one problem holds this
    int turns;            // and this many turns are shown (-1: at least one)
};

TEST(ReplayData, BrokenAndHostileRecordingsGiveAClearErrorOrWhatCouldBeRead) {
    const std::string hostile = "</script><script>alert(1)</script><img src=x onerror=alert(2)>";
    BotAt huge = kAlpha;
    huge.x = 1e300;
    const std::string big = gzipBytes(lines(manyTurns(3000)));
    // The garbage case gives its length, 4 + 23 = 27 bytes, because a plain literal would end at
    // the zero byte. Cutting 20 characters before compressing leaves a whole gzip stream with an
    // unfinished last line, unlike the cut at half of the compressed bytes. The second-game case
    // holds two ticks but expects 1 turn: reading stops where the new game starts.
    const std::vector<BrokenCase> cases = {
        {"empty file", "", "the recording is empty", nullptr, 0},
        {"not gzip", "{\"type\":\"GameStartedEventForObserver\"}\n", "not gzip data", nullptr, 0},
        {"gzip magic, then garbage", std::string("\x1f\x8b\x08\x00garbage-garbage-garbage", 27), "damaged", nullptr, 0},
        {"gzip of nothing", gzipBytes(""), "no readable message", nullptr, 0},
        {"gzip of text", gzipBytes("hello\n"), "does not start with GameStartedEventForObserver", nullptr, 0},
        {"first message not a game start", gz({tick(1, 1, {kAlpha})}),
         "does not start with GameStartedEventForObserver", nullptr, 0},
        {"cut in the middle of the gzip data", cut(big, 0.5), nullptr, "ends in the middle of its gzip data", -1},
        {"cut after the last complete line", gzipBytes(lines(goodGame()).substr(0, lines(goodGame()).size() - 20)),
         nullptr, "cut short", 3},
        {"no game end (a failed battle)", gz({gameStarted({{1, "A"}}), tick(1, 1, {kAlpha})}), nullptr,
         "ends before the game's end", 1},
        {"aborted game", gz({gameStarted({{1, "A"}}), tick(1, 1, {kAlpha}), R"({"type":"GameAbortedEvent"})"}), nullptr,
         "aborted", 1},
        {"a line that is no JSON", gz({gameStarted({{1, "A"}}), "{not json", tick(1, 1, {kAlpha}), gameEnded()}),
         nullptr, "line 2 is not JSON", 1},
        {"a huge coordinate", gz({gameStarted({{1, "A"}}), tick(1, 1, {huge}), gameEnded()}), nullptr,
         "\"x\" is out of range", 1},
        {"a number beyond doubles (read as infinite)",
         gz({gameStarted({{1, "A"}}),
             R"({"type":"TickEventForObserver","roundNumber":1,"turnNumber":1e999,"botStates":[]})",
             tick(1, 2, {kAlpha}), gameEnded()}),
         nullptr, "a tick \"turnNumber\" is out of range", 1},
        {"a bot state without y",
         gz({gameStarted({{1, "A"}}),
             R"({"type":"TickEventForObserver","roundNumber":1,"turnNumber":1,"botStates":[{"id":1,"x":5,"direction":0,"gunDirection":0,"radarDirection":0,"radarSweep":0,"energy":1}]})",
             gameEnded()}),
         nullptr, "without a number \"y\"", 1},
        {"a tick without its turn",
         gz({gameStarted({{1, "A"}}), R"({"type":"TickEventForObserver","roundNumber":1})", gameEnded()}), nullptr,
         "without its round or turn", 0},
        {"an arena of absurd size", gz({gameStarted({{1, "A"}}, 1000000000, -5), tick(1, 1, {kAlpha}), gameEnded()}),
         nullptr, "arenaWidth", 1},
        {"a name of script text", gz({gameStarted({{1, hostile}}), tick(1, 1, {kAlpha}), gameEnded()}), nullptr,
         nullptr, 1},
        {"a bot not among the participants", gz({gameStarted({{7, "A"}}), tick(1, 1, {kAlpha}), gameEnded()}), nullptr,
         "bot 1 is not among the game's participants", 1},
        {"a second game in one file",
         gz({gameStarted({{1, "A"}}), tick(1, 1, {kAlpha}), gameStarted({{1, "A"}}), tick(1, 1, {kAlpha})}), nullptr,
         "starts a second game", 1},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error != nullptr) {
            try {
                (void)readRecording(c.bytes);
                ADD_FAILURE() << "no error";
            } catch (const ReplayError& e) {
                // Compares a part of the message, so the wording around it may change without
                // touching the table.
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        const ReplayData d = readRecording(c.bytes);
        if (c.problem != nullptr) {
            bool found = false;
            // The expected text may be in any of the problems, since one broken input can lead to
            // several.
            for (const std::string& p : d.problems) found = found || p.find(c.problem) != std::string::npos;
            EXPECT_TRUE(found) << "problems: " << json::serialize(json::value_from(d.problems));
            // The page's data must carry the same list in the same order, so that a viewer sees
            // what could not be read.
            EXPECT_EQ(dataOf(d).at("problems"), json::value_from(d.problems));
        } else {
            EXPECT_TRUE(d.problems.empty()) << d.problems.front();
        }
        if (c.turns >= 0) {
            // An exact count also shows that a bad line costs nothing else: the tick after "{not
            // json" is still read.
            EXPECT_EQ(d.turns, c.turns);
        } else {
            EXPECT_GT(d.turns, 0);
        }
        // Whatever came in, the page's data is JSON the page can read.
        EXPECT_NO_THROW((void)dataOf(d));
    }
}

// 80 unreadable lines give 50 problems in full and one closing line for the other 30, hence 51
// entries. Without a cap a long broken recording would fill the page with messages.
TEST(ReplayData, ProblemsAreCappedAndCounted) {
    std::vector<std::string> m = {gameStarted({{1, "A"}})};
    for (int i = 0; i < 80; ++i) m.emplace_back("{broken");
    m.push_back(gameEnded());
    const ReplayData d = readRecording(gz(m));
    ASSERT_EQ(d.problems.size(), 51U);
    EXPECT_EQ(d.problems.back(), "... and 30 more problems");
}

TEST(ReplayPage, RecordedTextNeverReachesTheMarkup) {
    const std::string hostile = "</script><script>alert(1)</script><!--";
    const ReplayData d = readRecording(gz({gameStarted({{1, hostile}}), tick(1, 1, {kAlpha}), gameEnded()}));
    EXPECT_NE(d.json.find("</script><script>alert(1)"), std::string::npos) << "the name is data, kept whole";
    // The title is a second way in for foreign text, apart from the bot name, so it gets markup of
    // its own with a different number in alert().
    const std::string page = renderReplayPage(d, "</title><script>alert(3)</script>");
    // The page's own two script elements and nothing else; no recorded text in it.
    const std::regex scripts("<script");
    // Counting every "<script" also catches an element added by the title or a name, whichever
    // attributes it has.
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), scripts), std::sregex_iterator()), 2);
    EXPECT_EQ(page.find("alert("), std::string::npos);
    // No fetch of anything: one file needing nothing else.
    for (const char* fetch : {"src=", "href=", "url(", "@import", "<link", "<img"}) {
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    }
    // The data: base64 between the data element's tags.
    const std::smatch match = [&] {
        std::smatch m;
        std::regex_search(
            page, m,
            std::regex(R"(<script id="replay-data" type="application/octet-stream">([A-Za-z0-9+/=]+)</script>)"));
        return m;
    }();
    ASSERT_FALSE(match.empty());
    // substr(1) drops the opening brace of d.json, so the title becomes the first member of the
    // same object: {"title":"...", followed by the rest. The comparison is byte for byte, so the
    // renderer must compress exactly as gzipBytes does here.
    EXPECT_EQ(match[1].str(),
              base64(gzipBytes("{\"title\":\"</title><script>alert(3)</script>\"," + d.json.substr(1))));
}

TEST(ReplayPage, Base64MatchesTheStandardAlphabetAndPadding) {
    // One, two and three input bytes give two, one and no "=" signs. The last case needs its
    // explicit length because of the zero byte; ff fe 00 splits into the 6-bit values 63, 63, 56,
    // 0, which are "//4A".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
}

TEST(ReplayPage, PageIsAtMostTwiceTheRecordingForALongBattle) {
    const std::string recording = gzipBytes(lines(manyTurns(10000)));
    const std::string page = renderReplayPage(readRecording(recording), "long");
    // Base64 turns 3 bytes into 4 characters, so even with no markup around it the compressed
    // replay data could be at most 1.5 times the recording's size.
    EXPECT_LE(page.size(), 2 * recording.size());
}

}  // namespace
}  // namespace battle_test
