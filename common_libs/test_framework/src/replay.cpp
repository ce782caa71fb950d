/*
 * Turns a gzip'd battle recording into a replay page that carries its own data. The recording is
 * decompressed whole and split into lines; a reader object takes the messages in order, gathers
 * bots, rounds and results as ready JSON text, and joins them at the end. That JSON, with a title
 * in front, is compressed again, written as base64 and put into the page template. A recording
 * that cannot be used at all throws ReplayError, while smaller faults become a list of problems
 * that is both shown in the page data and returned to the caller.
 */
#include <battle_test/replay.hpp>
#include "replay_template.hpp"
#include "whole_file.hpp"

#include <boost/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <zlib.h>

// The page's data, one JSON object:
//   {"title":"..",   (added by renderReplayPage)
//    "arena":[W,H],
//    "bots":[{"id":1,"name":"..","version":"..","color":"#rrggbb" or null},...],
//    "rounds":[{"round":R,"turns":[TURN,...]},...],
//    "results":[{"name":"..","rank":N,"score":N},...],   (the game's end, when recorded)
//    "problems":["..",...]}
// TURN = [turn, BOTS, BULLETS, EVENTS]
//   BOTS    = [[id,x,y,direction,gunDirection,radarDirection,radarSweep,energy],...]
//   BULLETS = [[ownerId,x,y,power,direction],...]
//   EVENTS  = [["death",victim] | ["hitBot",owner,victim,x,y,damage,energy] |
//              ["hitWall",owner,x,y] | ["hitBullet",owner,otherOwner,x,y] |
//              ["botWall",victim] | ["ram",bot,victim,x,y,rammed(0/1)] |
//              ["fired",owner,x,y,power] | ["scan",scanner,scanned], ...]
// Numbers are written with two decimals at most: a hundredth of a unit is
// below a pixel, and shorter numbers keep the page small.

namespace battle_test {

namespace {

namespace json = boost::json;

// Coordinates, angles, energies and powers beyond this are no battle's.
constexpr double kMaxMagnitude = 1e7;
// Arenas are at most this wide and high.
constexpr std::int64_t kMaxArena = 100000;
// Problems beyond this many are counted, not listed.
constexpr std::size_t kMaxProblems = 50;
// Names and versions are cut to this many bytes (at a UTF-8 boundary).
constexpr std::size_t kMaxNameBytes = 100;

// Decompresses in chunks until the stream ends or zlib reports an error. A fault after some output
// is only a problem, since the turns before it can still be shown; a fault before any output
// throws.
std::string inflateGzip(std::string_view bytes, std::vector<std::string>& problems) {
    if (bytes.empty()) throw ReplayError("the recording is empty");
    // The bytes are compared as unsigned, because a signed char holding 0x8b would be negative and
    // never equal it.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
        static_cast<unsigned char>(bytes[1]) != 0x8b) {
        throw ReplayError("the recording is not gzip data (a .battle.gz holds gzip'd JSON lines)");
    }
    z_stream z{};
    // 15 is the largest window zlib knows, and adding 16 makes it expect a gzip header and trailer
    // instead of its own format.
    if (inflateInit2(&z, 15 + 16) != Z_OK) throw ReplayError("zlib could not be set up");
    std::string out;
    std::array<char, 1 << 16> chunk{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));  // NOLINT: zlib's C interface
    z.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());  // NOLINT: zlib's C interface
        z.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&z, Z_NO_FLUSH);
        // avail_out is the room left over, so the difference is what this call wrote: 65536 -
        // 65000 gives 536 bytes. The last chunk is seldom full.
        out.append(chunk.data(), chunk.size() - z.avail_out);
        // Tested after each chunk, so the output passes the limit by one chunk at most, however
        // far a small file would expand. The stream is released before the throw.
        if (out.size() > kMaxRecordingBytes) {
            inflateEnd(&z);
            throw ReplayError("the recording decompresses to more than " + std::to_string(kMaxRecordingBytes >> 20) +
                              " MiB; refused");
        }
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // input used up before the stream's end
    }
    const bool ended = status == Z_STREAM_END;
    // Copied before inflateEnd gives up the stream's state.
    const std::string message = z.msg != nullptr ? z.msg : "";
    inflateEnd(&z);
    if (!ended && out.empty()) {
        throw ReplayError("the recording's gzip data is damaged" + (message.empty() ? "" : ": " + message));
    }
    if (!ended) {
        problems.push_back("the file ends in the middle of its gzip data (cut short?)" +
                           (message.empty() ? std::string() : ": " + message) + "; what came before is shown");
    }
    return out;
}

// A number written with at most two decimals, no trailing zeros.
void appendNumber(std::string& out, double value) {
    std::array<char, 64> buffer{};
    // Rounding can give negative zero: -0.001 becomes -0.0, which would be written as "-0". The
    // comparison with 0 below replaces it by plain 0.
    const double rounded = std::round(value * 100) / 100;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded == 0 ? 0.0 : rounded,
                                            std::chars_format::fixed, 2);
    // The point stops the removal of zeros, so whole numbers keep theirs: "12.50" becomes "12.5",
    // and "100.00" becomes "100." and then "100".
    std::string_view text(buffer.data(), error == std::errc() ? static_cast<std::size_t>(end - buffer.data()) : 0);
    while (text.size() > 1 && text.back() == '0') text.remove_suffix(1);
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    out += text.empty() ? "0" : text;
}

// Adds the quotes and escapes as well, so callers pass raw text.
void appendString(std::string& out, std::string_view text) { out += json::serialize(json::string_view(text)); }

// `text` cut to `limit` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // text[end] is the first byte to be dropped. If it continues a sequence (10xxxxxx), the cut
    // moves back to that sequence's first byte: with a limit of 100 and a two-byte character at 99
    // and 100, 99 bytes remain. The ellipsis then adds three bytes beyond the limit.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";  // an ellipsis
}

// One entry of the page's bot list, filled from the game start or, for a bot missing there, from
// the first usable state in a tick.
struct Bot {
    std::int64_t id = 0;
    std::string name;
    std::string version;
    std::string color;  // "#rrggbb", or empty for the page's own choice
};

// "#RGB" or "#RRGGBB" (any case) as "#rrggbb"; empty for anything else.
std::string normalColor(std::string_view text) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (text.size() == 4 && text[0] == '#' && hex(text[1]) && hex(text[2]) && hex(text[3])) {
        std::string out = "#";
        // Doubles each digit, so "#F0a" becomes "#ff00aa".
        for (std::size_t i = 1; i < 4; ++i) out.append(2, static_cast<char>(std::tolower(text[i])));
        return out;
    }
    if (text.size() == 7 && text[0] == '#') {
        std::string out = "#";
        for (std::size_t i = 1; i < 7; ++i) {
            if (!hex(text[i])) return {};
            out += static_cast<char>(std::tolower(text[i]));
        }
        return out;
    }
    return {};
}

// Collects one game from its messages. The state goes from not started to started to ended: before
// the start any fault throws, after it faults are noted and the line or item is skipped, and after
// the end messages are ignored. Lines must come in file order, and finish() is called once, after
// the last, since it adds to the problems and closes the open round.
class Reader {
public:
    explicit Reader(std::vector<std::string> problems) : problems_(std::move(problems)) {}

    // Checks that the text is a JSON object with a string "type", then passes it on by that type.
    // The first line given must be the game start; without it there is no battle to show, so the
    // same faults that are skipped later throw here.
    void line(std::string_view text, std::size_t lineNumber) {
        // Kept for where(), so that the helpers below can name the line without being handed it.
        line_ = lineNumber;
        json::error_code error;
        const json::value value = json::parse(text, error);
        if (error) {
            if (!started_) {
                throw ReplayError("the recording does not start with GameStartedEventForObserver (line " +
                                  std::to_string(lineNumber) + " is not JSON): not a battle recording");
            }
            problem("line " + std::to_string(lineNumber) + " is not JSON (" + error.message() + "); skipped");
            return;
        }
        // The if_ functions give null for a value of another kind, so a non-object, a missing type
        // and a type that is no string all end in the same branch.
        const json::object* message = value.if_object();
        const json::value* typeValue = message == nullptr ? nullptr : message->if_contains("type");
        const json::string* type = typeValue == nullptr ? nullptr : typeValue->if_string();
        if (type == nullptr) {
            if (!started_) {
                throw ReplayError("the recording does not start with GameStartedEventForObserver (line " +
                                  std::to_string(lineNumber) + " is no message): not a battle recording");
            }
            problem("line " + std::to_string(lineNumber) + " is no message (no \"type\"); skipped");
            return;
        }
        if (!started_) {
            if (*type != "GameStartedEventForObserver") {
                throw ReplayError("the recording does not start with GameStartedEventForObserver (line " +
                                  std::to_string(lineNumber) + " is " + cutUtf8(*type, kMaxNameBytes) +
                                  "): not a battle recording");
            }
            gameStarted(*message);
            return;
        }
        if (ended_) {
            // One note stands for however many messages follow the end.
            if (!afterEndNoted_) problem("messages after the game's end; skipped");
            afterEndNoted_ = true;
            return;
        }
        if (*type == "TickEventForObserver") {
            tick(*message);
        } else if (*type == "GameEndedEventForObserver") {
            gameEnded(*message);
        } else if (*type == "GameAbortedEvent") {
            // An abort counts as an end, so later messages are skipped; the extra flag lets
            // finish() tell it from a normal end.
            ended_ = true;
            aborted_ = true;
        } else if (*type == "GameStartedEventForObserver") {
            problem("line " + std::to_string(lineNumber) + " starts a second game; it and the rest are skipped");
            ended_ = true;
            // The problem above already covers the rest of the file, so the note about messages
            // after the end is held back.
            afterEndNoted_ = true;
        }
        // Round ends and anything else carry nothing the replay draws.
    }

    // Completes the problem list, closes the last round and joins the collected pieces into one
    // JSON object.
    ReplayData finish(bool startedAny) {
        if (!startedAny || !started_) throw ReplayError("the recording holds no readable message");
        if (aborted_) {
            problem("the game was aborted: the recording ends there");
        } else if (!ended_) {
            problem("the recording ends before the game's end (the battle failed, or the file was cut)");
        }
        // Added directly, since problem() would only count it once the list is full. It comes
        // after the last call of problem(), so the number is final: 53 problems give 50 entries
        // and "... and 3 more problems".
        if (droppedProblems_ > 0) problems_.push_back("... and " + std::to_string(droppedProblems_) + " more problems");
        // A round is otherwise closed by the first tick of the next one, which the last round does
        // not have.
        if (!round_.empty()) closeRound();

        ReplayData data;
        std::string& out = data.json;
        // The collected texts make up most of a long battle's output; the 4096 is room for the
        // arena, bots and problems, and the string still grows if that is too little.
        out.reserve(rounds_.size() + results_.size() + 4096);
        out += "{\"arena\":[";
        out += std::to_string(arenaWidth_) + "," + std::to_string(arenaHeight_) + "],\"bots\":[";
        bool first = true;
        // The map is ordered by id, so the bots come out in ascending id whatever their order in
        // the recording.
        for (const auto& [id, bot] : bots_) {
            out += first ? "" : ",";
            first = false;
            out += "{\"id\":" + std::to_string(id) + ",\"name\":";
            appendString(out, bot.name);
            out += ",\"version\":";
            appendString(out, bot.version);
            out += ",\"color\":";
            if (bot.color.empty()) {
                out += "null";
            } else {
                appendString(out, bot.color);
            }
            out += "}";
        }
        // Both texts already hold comma-separated objects, or nothing, so brackets alone make them
        // valid arrays.
        out += "],\"rounds\":[" + rounds_ + "],\"results\":[" + results_ + "],\"problems\":[";
        for (std::size_t i = 0; i < problems_.size(); ++i) {
            out += i == 0 ? "" : ",";
            appendString(out, problems_[i]);
        }
        out += "]}";
        data.problems = problems_;
        data.rounds = roundCount_;
        data.turns = turnCount_;
        return data;
    }

    [[nodiscard]] bool started() const { return started_; }

    void cutLine(std::size_t lineNumber) {
        problem("line " + std::to_string(lineNumber) + " is cut short (no line end); skipped");
    }

private:
    // Keeps the first problems and counts the rest, so a recording with a fault in every tick does
    // not swell the page.
    void problem(std::string text) {
        if (problems_.size() < kMaxProblems) {
            problems_.push_back(std::move(text));
        } else {
            ++droppedProblems_;
        }
    }

    [[nodiscard]] std::string where() const { return "line " + std::to_string(line_); }

    // The member `key` of `o` as a finite number within bounds; nothing (and
    // a problem) otherwise.
    std::optional<double> number(const json::object& o, std::string_view key, std::string_view what) {
        const json::value* v = o.if_contains(key);
        if (v == nullptr || !v->is_number()) {
            problem(where() + ": " + std::string(what) + " without a number \"" + std::string(key) + "\"");
            return std::nullopt;
        }
        // Accepts whole and fractional literals alike. The bound that follows also keeps
        // appendNumber within its buffer and the cast in integer() within range.
        const double d = v->to_number<double>();
        if (!std::isfinite(d) || std::abs(d) > kMaxMagnitude) {
            problem(where() + ": " + std::string(what) + " \"" + std::string(key) + "\" is out of range");
            return std::nullopt;
        }
        return d;
    }

    // Judges the value, not its spelling: 3.0 is accepted as 3, while 3.5 is refused.
    std::optional<std::int64_t> integer(const json::object& o, std::string_view key, std::string_view what) {
        const std::optional<double> d = number(o, key, what);
        if (!d || std::floor(*d) != *d) {
            // When there is no value, number() has already noted why; the test avoids a second
            // problem for the same fault.
            if (d) problem(where() + ": " + std::string(what) + " \"" + std::string(key) + "\" is not a whole number");
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*d);
    }

    // A missing name or one of another kind gives an empty string without a problem; callers
    // choose what to show instead.
    std::string text(const json::object& o, std::string_view key) {
        const json::value* v = o.if_contains(key);
        if (v == nullptr || !v->is_string()) return {};
        const json::string& s = v->get_string();
        if (s.size() > kMaxNameBytes) problem(where() + ": a \"" + std::string(key) + "\" longer than 100 bytes, cut");
        return cutUtf8(s, kMaxNameBytes);
    }

    // From here on faults no longer throw, so a poor setup still gives a replay: unusable arena
    // sizes fall back to 800 by 600, and unlisted bots are added when a tick shows them.
    void gameStarted(const json::object& m) {
        started_ = true;
        // at() throws for a missing key, so it is called only after if_contains has found it.
        const json::object* setup = m.if_contains("gameSetup") ? m.at("gameSetup").if_object() : nullptr;
        const auto dimension = [&](std::string_view key) -> std::int64_t {
            const std::optional<std::int64_t> v =
                setup == nullptr ? std::nullopt : integer(*setup, key, "the game setup");
            if (!v || *v < 1 || *v > kMaxArena) {
                problem("the arena's " + std::string(key) + " is missing or unusable; " +
                        (key == "arenaWidth" ? "800" : "600") + " is assumed");
                return key == "arenaWidth" ? 800 : 600;
            }
            return *v;
        };
        arenaWidth_ = dimension("arenaWidth");
        arenaHeight_ = dimension("arenaHeight");
        const json::array* participants = m.if_contains("participants") ? m.at("participants").if_array() : nullptr;
        if (participants == nullptr) {
            problem("the game start lists no participants; bots are named by their ids");
            return;
        }
        for (const json::value& p : *participants) {
            const json::object* o = p.if_object();
            if (o == nullptr) {
                problem("a participant that is no object; skipped");
                continue;
            }
            const std::optional<std::int64_t> id = integer(*o, "id", "a participant");
            if (!id) continue;
            // An id listed twice keeps one entry, with the name and version of the later one.
            Bot& bot = bots_[*id];
            bot.id = *id;
            bot.name = text(*o, "name");
            bot.version = text(*o, "version");
            if (bot.name.empty()) bot.name = "bot " + std::to_string(*id);
        }
    }

    // Marks the end even when there are no results to read; the page then gets an empty list.
    void gameEnded(const json::object& m) {
        ended_ = true;
        const json::array* results = m.if_contains("results") ? m.at("results").if_array() : nullptr;
        if (results == nullptr) return;
        for (const json::value& r : *results) {
            const json::object* o = r.if_object();
            if (o == nullptr) continue;
            // Both values are read before either is tested, so an entry that lacks both reports
            // both. Such an entry is left out.
            const std::optional<std::int64_t> rank = integer(*o, "rank", "a result");
            const std::optional<double> score = number(*o, "totalScore", "a result");
            if (!rank || !score) continue;
            // The comma goes in front of every entry but the first, so skipped entries leave no
            // stray commas.
            results_ += results_.empty() ? "{\"name\":" : ",{\"name\":";
            appendString(results_, text(*o, "name"));
            results_ += ",\"rank\":" + std::to_string(*rank) + ",\"score\":";
            appendNumber(results_, *score);
            results_ += "}";
        }
    }

    // Wraps the collected turns under the number in roundNumber_, so it must run before that field
    // changes. Clearing round_ marks that no round is open.
    void closeRound() {
        if (!rounds_.empty()) rounds_ += ",";
        rounds_ += "{\"round\":" + std::to_string(roundNumber_) + ",\"turns\":[" + round_ + "]}";
        round_.clear();
        ++roundCount_;
    }

    // Appends [x,y,...] of `keys` from `o`; false (nothing appended) when one is unusable.
    bool numbers(std::string& out, const json::object& o, std::initializer_list<std::string_view> keys,
                 std::string_view what) {
        // Built aside, so a bad third key does not leave two values in `out`. Each number brings
        // its own comma, as callers have already written an element: "[3" with x 1.5 and y 2
        // becomes "[3,1.5,2".
        std::string part;
        for (const std::string_view key : keys) {
            const std::optional<double> v = number(o, key, what);
            if (!v) return false;
            part += ",";
            appendNumber(part, *v);
        }
        out += part;
        return true;
    }

    // Builds the whole turn in a local string and adds it to the open round at the end. Bad bots,
    // bullets and events drop out one by one; only a missing round or turn number drops the tick.
    void tick(const json::object& m) {
        const std::optional<std::int64_t> round = integer(m, "roundNumber", "a tick");
        const std::optional<std::int64_t> turn = integer(m, "turnNumber", "a tick");
        if (!round || !turn) {
            problem(where() + ": a tick without its round or turn; skipped");
            return;
        }
        // Must precede the assignment below, or the finished turns would get the new round's
        // number. With ticks of rounds 1, 1 and 2, the third closes round 1; the very first tick
        // finds nothing to close.
        if (!round_.empty() && *round != roundNumber_) closeRound();
        roundNumber_ = *round;

        std::string t = "[" + std::to_string(*turn) + ",[";
        // The length with an empty list. While it is unchanged no element has been written, so the
        // next needs no comma; the bullets and events below use it the same way.
        std::size_t before = t.size();
        if (const json::array* states = m.if_contains("botStates") ? m.at("botStates").if_array() : nullptr) {
            for (const json::value& s : *states) {
                const json::object* o = s.if_object();
                const std::optional<std::int64_t> id = o == nullptr ? std::nullopt : integer(*o, "id", "a bot state");
                if (!id) continue;
                std::string b = "[" + std::to_string(*id);
                // The order of the keys is the order of the array's fields, which the page reads
                // by position.
                if (!numbers(b, *o, {"x", "y", "direction", "gunDirection", "radarDirection", "radarSweep", "energy"},
                             "a bot state")) {
                    continue;
                }
                // Comes after the checks, so a state that is not drawn adds no bot and sets no
                // colour.
                noteBot(*id, *o);
                t += t.size() == before ? "" : ",";
                t += b + "]";
            }
        } else {
            // The turn is still written, with an empty list, so the count of turns holds. Missing
            // bullets or events are taken as none, without a problem.
            problem(where() + ": a tick without botStates");
        }
        t += "],[";
        before = t.size();
        if (const json::array* bullets = m.if_contains("bulletStates") ? m.at("bulletStates").if_array() : nullptr) {
            for (const json::value& s : *bullets) {
                const json::object* o = s.if_object();
                if (o == nullptr) continue;
                const std::optional<std::int64_t> owner = integer(*o, "ownerId", "a bullet");
                if (!owner) continue;
                std::string b = "[" + std::to_string(*owner);
                if (!numbers(b, *o, {"x", "y", "power", "direction"}, "a bullet")) continue;
                t += t.size() == before ? "" : ",";
                t += b + "]";
            }
        }
        t += "],[";
        before = t.size();
        if (const json::array* events = m.if_contains("events") ? m.at("events").if_array() : nullptr) {
            for (const json::value& e : *events) {
                std::string text;
                if (const json::object* o = e.if_object()) text = event(*o);
                if (text.empty()) continue;
                t += t.size() == before ? "" : ",";
                t += text;
            }
        }
        t += "]]";
        round_ += round_.empty() ? "" : ",";
        round_ += t;
        // Counts over all rounds, not within the current one.
        ++turnCount_;
    }

    // The first tick that shows a bot not in the game start adds it; a
    // valid body colour of a bot is kept from the first tick that has one.
    void noteBot(std::int64_t id, const json::object& state) {
        // Leaves a known bot untouched and tells whether the id was new, in one lookup.
        auto [it, added] = bots_.try_emplace(id);
        if (added) {
            it->second.id = id;
            it->second.name = "bot " + std::to_string(id);
            problem(where() + ": bot " + std::to_string(id) + " is not among the game's participants");
        }
        // normalColor gives an empty text for an unusable colour, so the next tick with this bot
        // tries again; once set, the colour stays.
        if (it->second.color.empty()) {
            if (const json::value* c = state.if_contains("bodyColor"); c != nullptr && c->is_string()) {
                it->second.color = normalColor(c->get_string());
            }
        }
    }

    // One event as the page's array; empty for an event the page does not show or cannot read.
    std::string event(const json::object& o) {
        const json::value* typeValue = o.if_contains("type");
        if (typeValue == nullptr || !typeValue->is_string()) return {};
        // A view into the event, which outlives this call; it also serves as the name of the item
        // in problem texts.
        const std::string_view type = typeValue->get_string();
        // Unlike numbers(), this appends as it goes and may leave a partial list behind, so after
        // a false the callers throw `out` away by returning an empty text.
        const auto ints = [&](std::string& out, std::initializer_list<std::string_view> keys,
                              const json::object& from) {
            for (const std::string_view key : keys) {
                const std::optional<std::int64_t> v = integer(from, key, type);
                if (!v) return false;
                out += "," + std::to_string(*v);
            }
            return true;
        };
        const json::object* bullet = o.if_contains("bullet") ? o.at("bullet").if_object() : nullptr;
        std::string out;
        if (type == "BotDeathEvent") {
            out = "[\"death\"";
            if (!ints(out, {"victimId"}, o)) return {};
        } else if (type == "BotHitWallEvent") {
            out = "[\"botWall\"";
            if (!ints(out, {"victimId"}, o)) return {};
        } else if (type == "BotHitBotEvent") {
            out = "[\"ram\"";
            // The || stops at the first unusable field, so one event reports one such problem.
            if (!ints(out, {"botId", "victimId"}, o) || !numbers(out, o, {"x", "y"}, type)) return {};
            const json::value* rammed = o.if_contains("rammed");
            // A missing flag, or one that is no boolean, counts as 0.
            out += rammed != nullptr && rammed->is_bool() && rammed->get_bool() ? ",1" : ",0";
        } else if (type == "ScannedBotEvent") {
            out = "[\"scan\"";
            if (!ints(out, {"scannedByBotId", "scannedBotId"}, o)) return {};
        } else if (type == "BulletFiredEvent" || type == "BulletHitWallEvent" || type == "BulletHitBotEvent") {
            // The three bullet events read their position from the bullet, so without one there is
            // nothing to draw.
            if (bullet == nullptr) {
                problem(where() + ": " + std::string(type) + " without its bullet; skipped");
                return {};
            }
            if (type == "BulletFiredEvent") {
                out = "[\"fired\"";
                if (!ints(out, {"ownerId"}, *bullet) || !numbers(out, *bullet, {"x", "y", "power"}, type)) return {};
            } else if (type == "BulletHitWallEvent") {
                out = "[\"hitWall\"";
                if (!ints(out, {"ownerId"}, *bullet) || !numbers(out, *bullet, {"x", "y"}, type)) return {};
            } else {
                out = "[\"hitBot\"";
                // The fields come from two objects: owner and position from the bullet, victim,
                // damage and energy from the event. The calls alternate between them to keep the
                // order the page expects.
                if (!ints(out, {"ownerId"}, *bullet) || !ints(out, {"victimId"}, o) ||
                    !numbers(out, *bullet, {"x", "y"}, type) || !numbers(out, o, {"damage", "energy"}, type)) {
                    return {};
                }
            }
        } else if (type == "BulletHitBulletEvent") {
            const json::object* other = o.if_contains("hitBullet") ? o.at("hitBullet").if_object() : nullptr;
            if (bullet == nullptr || other == nullptr) {
                problem(where() + ": BulletHitBulletEvent without its bullets; skipped");
                return {};
            }
            out = "[\"hitBullet\"";
            // Both owners are written, but only the first bullet's position, which marks the place
            // of the collision.
            if (!ints(out, {"ownerId"}, *bullet) || !ints(out, {"ownerId"}, *other) ||
                !numbers(out, *bullet, {"x", "y"}, type)) {
                return {};
            }
        } else {
            // Other types are normal in a recording, so they are left out without a problem.
            return {};
        }
        return out + "]";
    }

    std::vector<std::string> problems_;
    // How many problems came after the list was full.
    std::size_t droppedProblems_ = 0;
    std::size_t line_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool aborted_ = false;
    bool afterEndNoted_ = false;
    std::int64_t arenaWidth_ = 800;
    std::int64_t arenaHeight_ = 600;
    std::map<std::int64_t, Bot> bots_;
    std::string rounds_;  // the finished rounds, comma-separated
    std::string round_;   // the turns of the round being read
    // Belongs to the turns in round_ and has no meaning while that is empty.
    std::int64_t roundNumber_ = 0;
    std::string results_;
    int roundCount_ = 0;
    int turnCount_ = 0;
};

// Replaces the first occurrence and does not look at the inserted text again; without the marker
// the text stays as it is.
void replaceOnce(std::string& text, std::string_view marker, std::string_view with) {
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), with);
}

}  // namespace

// Splits the decompressed text at line feeds and hands the lines over one by one. Blank lines are
// skipped but counted, so the numbers in messages match the file.
ReplayData readRecording(std::string_view gzip) {
    std::vector<std::string> problems;
    const std::string text = inflateGzip(gzip, problems);
    // The reader takes over the list, so a note about damaged gzip data stands first, before those
    // about lines.
    Reader reader(std::move(problems));
    std::size_t lineNumber = 0;
    std::size_t from = 0;
    bool any = false;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        ++lineNumber;
        if (end == std::string::npos) {
            // A recording's every line ends with a line feed: this one was cut.
            if (reader.started()) reader.cutLine(lineNumber);
            break;
        }
        const std::string_view line(text.data() + from, end - from);
        from = end + 1;
        if (line.empty()) continue;
        any = true;
        reader.line(line, lineNumber);
    }
    // Text without any usable line gets its own message; a recording that decompresses to nothing
    // is refused by finish() instead.
    if (!any && !text.empty()) throw ReplayError("the recording holds no complete line");
    return reader.finish(any);
}

// Compresses in a single call, which works because the output buffer is sized for the worst case
// beforehand.
std::string gzipBytes(std::string_view bytes) {
    z_stream z{};
    // Level 9 and memory level 9 trade time and memory for size. As in inflateGzip, 15 + 16
    // selects the largest window and a gzip wrapper.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw ReplayError("zlib could not be set up");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));  // NOLINT: zlib's C interface
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());  // NOLINT: zlib's C interface
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    // Cuts the buffer from the bound to the bytes really written; the total must be read while the
    // stream still exists.
    out.resize(z.total_out);
    deflateEnd(&z);
    // Tested after deflateEnd, so the stream is released on failure too.
    if (status != Z_STREAM_END) throw ReplayError("zlib could not compress the page's data");
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes gives four characters: for 4 bytes, 6 / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form one 24-bit number that is read as four 6-bit indexes. "Man" is
        // 0x4D616E, which gives 19, 22, 5 and 46: "TWFu".
        const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18U];
        out += kAlphabet[(n >> 12U) & 63U];
        out += kAlphabet[(n >> 6U) & 63U];
        out += kAlphabet[n & 63U];
    }
    // One or two bytes are left. The missing ones count as zero bits and "=" fills the group to
    // four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
        out += kAlphabet[n >> 18U];
        out += kAlphabet[(n >> 12U) & 63U];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6U) & 63U] : '=';
        out += '=';
    }
    return out;
}

std::string renderReplayPage(const ReplayData& data, std::string_view title) {
    // The title travels in the data, as every other text of the page does.
    std::string json = "{\"title\":";
    appendString(json, title);
    json += ",";
    // Starts at index 1 to leave out the opening brace, so the title becomes the first member of
    // the same object. data.json must therefore be an object with at least one member, as finish()
    // builds it.
    json.append(data.json, 1);
    std::string page(detail::kReplayTemplate);
    // Compression keeps the page small, and base64 has no quotes or angle brackets, so no bot name
    // or title can break the markup around the data.
    replaceOnce(page, "@DATA@", base64(gzipBytes(json)));
    return page;
}

// Reads the recording, renders the page and only then replaces the file, so a recording that is
// refused leaves an existing page as it was. The returned problems are those of a recording that
// could still be shown.
std::vector<std::string> writeReplayPage(const std::string& recording, const std::string& page) {
    std::ifstream in(recording, std::ios::binary);
    if (!in) throw IOError(recording + ": cannot open");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw IOError(recording + ": cannot read");
    ReplayData data;
    try {
        data = readRecording(bytes.str());
    } catch (const ReplayError& e) {
        // Puts the path in front, since the reading functions know only the bytes and not where
        // they came from.
        throw ReplayError(recording + ": " + e.what());
    }
    // The title is the file name without its folders: "runs/a.battle.gz" gives "a.battle.gz", and
    // a path without a slash is used whole.
    const std::size_t slash = recording.find_last_of('/');
    detail::replaceWholeFile(
        page, renderReplayPage(data, slash == std::string::npos ? recording : recording.substr(slash + 1)));
    return data.problems;
}

}  // namespace battle_test
