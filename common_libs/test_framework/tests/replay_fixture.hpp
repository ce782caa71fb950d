// Recordings for the replay tests: observer messages as the server writes
// them, one per line, gzip'd as the runner's recorder does.
#pragma once

#include <battle_test/replay.hpp>

#include <string>
#include <vector>

namespace battle_test::replay_fixture {

// Builds a game recording as text, from single bot states up to a whole file. Bot positions become
// JSON objects inside a tick message; start, tick and end messages are collected by the caller in
// playing order, then joined one per line and compressed. Nothing here checks ids, turn numbers or
// order, so a test can also slip in a malformed line.
struct BotAt {
    int id;
    double x, y, direction, gunDirection, radarDirection, radarSweep, energy;
    std::string color;  // bodyColor; empty: none sent
};

// Fixed notation with six decimals, so 200 becomes "200.000000" and finer fractions are rounded
// away.
inline std::string num(double v) {
    std::string s = std::to_string(v);
    return s;
}

// Each session id is "s" plus the bot id, the same form botState() writes, so the two agree for a
// given id.
inline std::string gameStarted(const std::vector<std::pair<int, std::string>>& bots, int width = 800,
                               int height = 600) {
    std::string out = R"({"type":"GameStartedEventForObserver","gameSetup":{"gameType":"classic","arenaWidth":)" +
                      std::to_string(width) + R"(,"arenaHeight":)" + std::to_string(height) +
                      R"(,"numberOfRounds":1},"participants":[)";
    for (std::size_t i = 0; i < bots.size(); ++i) {
        if (i > 0) out += ",";
        // The name goes in as JSON text: quotes and backslashes escaped.
        std::string name;
        // Control characters pass through unescaped, so a name must not hold a newline: it would
        // split the message over two lines.
        for (const char c : bots[i].second) {
            if (c == '"' || c == '\\') name += '\\';
            name += c;
        }
        out += R"({"id":)" + std::to_string(bots[i].first) + R"(,"sessionId":"s)" + std::to_string(bots[i].first) +
               R"(","name":")" + name + R"(","version":"1.0","authors":["a"]})";
    }
    return out + "]}";
}

inline std::string botState(const BotAt& b) {
    std::string out = R"({"id":)" + std::to_string(b.id) + R"(,"sessionId":"s)" + std::to_string(b.id) +
                      R"(","energy":)" + num(b.energy) + R"(,"x":)" + num(b.x) + R"(,"y":)" + num(b.y) +
                      R"(,"direction":)" + num(b.direction) + R"(,"gunDirection":)" + num(b.gunDirection) +
                      R"(,"radarDirection":)" + num(b.radarDirection) + R"(,"radarSweep":)" + num(b.radarSweep) +
                      R"(,"speed":0,"turnRate":0,"gunTurnRate":0,"radarTurnRate":0,"gunHeat":0,"enemyCount":1)";
    // The colour is inserted without escaping.
    if (!b.color.empty()) out += R"(,"bodyColor":")" + b.color + "\"";
    return out + "}";
}

// `bullets` and `events` are pasted in as they are: comma-separated JSON objects without the outer
// brackets. Left empty, they give empty arrays.
inline std::string tick(int round, int turn, const std::vector<BotAt>& bots, const std::string& bullets = "",
                        const std::string& events = "") {
    std::string out = R"({"type":"TickEventForObserver","roundNumber":)" + std::to_string(round) + R"(,"turnNumber":)" +
                      std::to_string(turn) + R"(,"botStates":[)";
    for (std::size_t i = 0; i < bots.size(); ++i) out += (i > 0 ? "," : "") + botState(bots[i]);
    return out + R"(],"bulletStates":[)" + bullets + R"(],"events":[)" + events + "]}";
}

// The results are fixed to ids 1 and 2, whatever bots gameStarted() was given.
inline std::string gameEnded() {
    return R"({"type":"GameEndedEventForObserver","numberOfRounds":1,"results":[)"
           R"({"id":1,"name":"Alpha","version":"1.0","rank":1,"totalScore":120},)"
           R"({"id":2,"name":"Beta","version":"1.0","rank":2,"totalScore":40}]})";
}

inline std::string lines(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) out += m + "\n";
    return out;
}

inline std::string gz(const std::vector<std::string>& messages) { return gzipBytes(lines(messages)); }

}  // namespace battle_test::replay_fixture
