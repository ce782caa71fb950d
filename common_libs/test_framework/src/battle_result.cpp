/*
 * Turns a battle runner's text output into a BattleResult. Each trimmed line that opens with '{'
 * is parsed as one JSON event, and the event's name picks the reader that adds its part to the one
 * result passed along by reference. Other lines and other event names leave the result as it is,
 * but a missing member raises KeyError instead of being given a default.
 */
#include <battle_test/battle_result.hpp>
#include <battle_test/errors.hpp>
#include "json_reader.hpp"
#include "output_lines.hpp"

namespace battle_test {

namespace {

// A required member. An element that is not an object holds no members, so
// looking one up in it fails the same way.
JsonRef member(const JsonRef& object, std::string_view key) {
    if (auto value = object.find(key)) return *value;
    throw KeyError("key not found: " + std::string(key));
}

void readGameStarted(const JsonRef& event, BattleResult& result) {
    const JsonRef bots = member(event, "bots");
    std::vector<std::string> names;
    names.reserve(bots.size());
    for (std::size_t i = 0; i < bots.size(); ++i) names.push_back(bots[i].asText());
    // Replaces rather than appends: after two game_started lines the names are those of the
    // second, while rounds from both games stay.
    result.bots = std::move(names);
}

void readRoundEnded(const JsonRef& event, BattleResult& result) {
    RoundResult round;
    round.round = member(event, "round").asInteger();
    const JsonRef entries = member(event, "results");
    round.results.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JsonRef entry = entries[i];
        BotRoundResult bot;
        bot.name = member(entry, "name").asText();
        bot.score = member(entry, "score").asInteger();
        bot.rank = member(entry, "rank").asInteger();
        bot.survived = member(entry, "survived").asBool();
        round.results.push_back(std::move(bot));
    }
    // Rounds stay in line order, and their numbers are not compared; the campaign's runnerRecord
    // checks how many there are.
    result.rounds.push_back(std::move(round));
}

void readBattleEnded(const JsonRef& event, BattleResult& result) {
    const JsonRef entries = member(event, "results");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JsonRef entry = entries[i];
        BotBattleResult bot;
        bot.name = member(entry, "name").asText();
        bot.totalScore = member(entry, "totalScore").asInteger();
        bot.rank = member(entry, "rank").asInteger();
        bot.firstPlaces = member(entry, "firstPlaces").asInteger();
        bot.survivalCount = member(entry, "survivalCount").asInteger();
        result.results.push_back(std::move(bot));
    }
    // Always from every total read so far: two battle-end lines both count.
    result.winners.clear();
    // Ties share the win: ranks 1, 1, 3 give two winners. A bot ranked first in two battle-end
    // lines is listed twice.
    for (const auto& bot : result.results) {
        if (bot.rank == 1) result.winners.push_back(bot.name);
    }
}

void readEventLine(JsonReader& reader, std::string_view line, BattleResult& result) {
    const JsonRef event = reader.parse(line);
    // A number or null reads as "", which names no event; a big integer's
    // digits never do either.
    const std::string text = member(event, "event").asText();
    if (text == "game_started") {
        readGameStarted(event, result);
    } else if (text == "round_ended") {
        readRoundEnded(event, result);
    } else if (text == "battle_ended") {
        readBattleEnded(event, result);
    }
}

}  // namespace

BattleResult parseServerOutput(std::string_view output) {
    BattleResult result;
    JsonReader reader;
    forEachTrimmedLine(output, [&](std::string_view line) {
        // The empty test must come first, as front() on an empty view is undefined. A log line
        // that merely starts with '{' is parsed too.
        if (!line.empty() && line.front() == '{') readEventLine(reader, line, result);
    });
    return result;
}

}  // namespace battle_test
