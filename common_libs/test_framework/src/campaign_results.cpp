/*
 * Keeps a campaign's battle results as a text ledger: a JSON header line with the campaign's
 * identity, then one line per round or per failed battle. Reading, merging and reopening for
 * append all pass through one text parser, which counts a battle only once all its rounds or a
 * failure line are present. The append writer locks the file, cuts a torn tail, checks that the
 * file belongs to the same campaign and then adds whole battles, synced one at a time. Records are
 * checked before they are written, and violations surface as LedgerError.
 */
#include <battle_test/campaign_results.hpp>
#include "unique_fd.hpp"
#include "whole_file.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace json = boost::json;

namespace battle_test::campaign {

namespace {

// Written into each header and compared for equality on reading, so changing it makes existing
// ledgers unreadable to this code.
constexpr std::int64_t kFormat = 1;

// Being noreturn lets the typed accessors below end in a call to fail without a return statement
// after it.
[[noreturn]] void fail(const std::string& where, const std::string& what) { throw LedgerError(where + ": " + what); }

std::string describeSides(const std::vector<Side>& sides) {
    std::string text;
    for (const Side& side : sides) {
        if (!text.empty()) text += ", ";
        text += side.label + " (" + side.bot + ")";
    }
    return text;
}

// The first member in which two identities differ, as "its X is A, this
// campaign's is B"; empty when they are equal.
std::string identityDifference(const CampaignIdentity& file, const CampaignIdentity& wanted,
                               const std::string& wantedName) {
    // Takes both values as text already, so numbers are converted by the caller; the member name
    // "sides" alone selects the plural verb.
    auto differs = [&](const std::string& member, const std::string& a, const std::string& b) {
        return "its " + member + " " + (member == "sides" ? "are " : "is ") + a + ", " + wantedName + "'s " +
               (member == "sides" ? "are " : "is ") + b;
    };
    // The sides are compared as a sequence, so the same sides in another order count as a
    // difference. Builds are left out here on purpose of the comparison: buildDifference handles
    // them, because a ledger may lack them.
    if (file.sides != wanted.sides) return differs("sides", describeSides(file.sides), describeSides(wanted.sides));
    if (file.pairing != wanted.pairing) return differs("pairing", file.pairing, wanted.pairing);
    if (file.roundsPerBattle != wanted.roundsPerBattle) {
        return differs("rounds per battle", std::to_string(file.roundsPerBattle),
                       std::to_string(wanted.roundsPerBattle));
    }
    if (file.battles != wanted.battles) {
        return differs("battle count", std::to_string(file.battles), std::to_string(wanted.battles));
    }
    if (file.seed != wanted.seed) return differs("seed", std::to_string(file.seed), std::to_string(wanted.seed));
    return {};
}

// Typed member access that names what is wrong.
const json::value& member(const json::object& object, std::string_view key, const std::string& where) {
    const json::value* value = object.if_contains(key);
    if (value == nullptr) fail(where, "missing \"" + std::string(key) + "\"");
    // The reference points into the parsed document, so it is valid only as long as that document
    // lives; in readText that is one pass of the loop.
    return *value;
}

// Boost.JSON stores a parsed integer as int64 when it fits and as uint64 above that, so both kinds
// are looked at. A number written as 5.0 is a double and is refused.
std::int64_t integerMember(const json::object& object, std::string_view key, const std::string& where) {
    const json::value& value = member(object, key, where);
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(value.get_uint64());
    }
    fail(where, "\"" + std::string(key) + "\" is not an integer");
}

// Needed for seeds, which may use the full 64 bits: 7 arrives as int64 and is converted,
// 18446744073709551615 arrives as uint64 and is returned as it is, and -1 is refused.
std::uint64_t unsignedMember(const json::object& object, std::string_view key, const std::string& where) {
    const json::value& value = member(object, key, where);
    if (value.is_uint64()) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0) return static_cast<std::uint64_t>(value.get_int64());
    fail(where, "\"" + std::string(key) + "\" is not an unsigned integer");
}

std::string stringMember(const json::object& object, std::string_view key, const std::string& where) {
    const json::value& value = member(object, key, where);
    if (!value.is_string()) fail(where, "\"" + std::string(key) + "\" is not a string");
    return std::string(value.get_string());
}

bool boolMember(const json::object& object, std::string_view key, const std::string& where) {
    const json::value& value = member(object, key, where);
    if (!value.is_bool()) fail(where, "\"" + std::string(key) + "\" is not true or false");
    return value.get_bool();
}

const json::object& objectMember(const json::object& object, std::string_view key, const std::string& where) {
    const json::value& value = member(object, key, where);
    if (!value.is_object()) fail(where, "\"" + std::string(key) + "\" is not an object");
    return value.get_object();
}

const json::array& arrayMember(const json::object& object, std::string_view key, const std::string& where) {
    const json::value& value = member(object, key, where);
    if (!value.is_array()) fail(where, "\"" + std::string(key) + "\" is not an array");
    return value.get_array();
}

// Returns the first problem as text instead of throwing, so that parseHeader can put the file and
// line in front while checkIdentity throws the bare text. An empty result means the identity is
// valid.
std::string identityProblem(const CampaignIdentity& identity) {
    if (identity.sides.size() < 2) return "a campaign needs at least two sides";
    std::set<std::string> labels;
    for (const Side& side : identity.sides) {
        if (side.label.empty()) return "a side has an empty label";
        if (!labels.insert(side.label).second) return "the label \"" + side.label + "\" names two sides";
    }
    if (identity.pairing != "all" && identity.pairing != "gauntlet" && identity.pairing != "versions") {
        return "unknown pairing \"" + identity.pairing + "\" (all, gauntlet, versions)";
    }
    if (identity.roundsPerBattle < 1) return "rounds per battle must be at least 1";
    if (identity.battles < 1) return "battles must be at least 1";
    // Builds are optional, but when present they run parallel to the sides: the same count and the
    // same label at each index.
    if (!identity.builds.empty()) {
        if (identity.builds.size() != identity.sides.size()) return "builds must name every side once";
        for (std::size_t i = 0; i < identity.builds.size(); ++i) {
            if (identity.builds[i].label != identity.sides[i].label) return "builds must follow the sides' order";
        }
    }
    return {};
}

// A header without "builds" is valid and leaves identity.builds empty. The sides must be parsed
// first, since each build is checked against the side at the same index.
void parseBuilds(const json::object& campaign, CampaignIdentity& identity, const std::string& where) {
    if (campaign.if_contains("builds") == nullptr) return;
    const json::array& builds = arrayMember(campaign, "builds", where);
    if (builds.size() != identity.sides.size()) fail(where, "\"builds\" must name every side once");
    for (std::size_t i = 0; i < builds.size(); ++i) {
        if (!builds[i].is_object()) fail(where, "a build is not an object");
        const json::object& build = builds[i].get_object();
        SideBuild side{stringMember(build, "label", where), stringMember(build, "executable", where),
                       stringMember(build, "config", where)};
        if (side.label != identity.sides[i].label) fail(where, "\"builds\" must follow the sides' order");
        identity.builds.push_back(std::move(side));
    }
}

CampaignIdentity parseHeader(const json::value& value, const std::string& where) {
    if (!value.is_object() || value.get_object().if_contains("campaign") == nullptr) {
        fail(where, "not a campaign ledger (the first line is no campaign header)");
    }
    const json::object& campaign = objectMember(value.get_object(), "campaign", where);
    // The format is checked before the other members, so a ledger of another format is reported as
    // such and not as one with a missing or mistyped member.
    if (integerMember(campaign, "format", where) != kFormat) {
        fail(where, "ledger format " + std::to_string(integerMember(campaign, "format", where)) +
                        " is not the one this program reads (" + std::to_string(kFormat) + ")");
    }
    CampaignIdentity identity;
    for (const json::value& entry : arrayMember(campaign, "sides", where)) {
        if (!entry.is_object()) fail(where, "a side is not an object");
        identity.sides.push_back(
            {stringMember(entry.get_object(), "label", where), stringMember(entry.get_object(), "bot", where)});
    }
    identity.pairing = stringMember(campaign, "pairing", where);
    const std::int64_t rounds = integerMember(campaign, "rounds", where);
    const std::int64_t battles = integerMember(campaign, "battles", where);
    // The range is checked on the 64-bit values, before the casts below; 2147483648 would not fit
    // the int members.
    if (rounds < 1 || rounds > INT32_MAX || battles < 1 || battles > INT32_MAX) {
        fail(where, "rounds and battles must be between 1 and " + std::to_string(INT32_MAX));
    }
    identity.roundsPerBattle = static_cast<int>(rounds);
    identity.battles = static_cast<int>(battles);
    identity.seed = unsignedMember(campaign, "seed", where);
    // Runs while identity.builds is still empty, so it covers only sides, pairing and counts.
    // parseBuilds then makes its own count and order checks, relying on the side labels being
    // unique.
    if (std::string problem = identityProblem(identity); !problem.empty()) fail(where, problem);
    parseBuilds(campaign, identity, where);
    return identity;
}

bool knownLabel(const CampaignIdentity& identity, const std::string& label) {
    return std::any_of(identity.sides.begin(), identity.sides.end(),
                       [&](const Side& side) { return side.label == label; });
}

// What is wrong with a round's sides; empty when nothing.
std::string roundProblem(const CampaignIdentity& identity, const RoundRecord& round) {
    if (round.round < 1 || round.round > identity.roundsPerBattle) {
        return "round " + std::to_string(round.round) + " is outside 1.." + std::to_string(identity.roundsPerBattle);
    }
    // A round may hold fewer sides than the campaign: with sides A, B and C, a round of A and C
    // passes. The loop below only requires that each label is known and appears once.
    if (round.sides.size() < 2) return "a round needs at least two sides";
    std::set<std::string> seen;
    for (const SideRound& side : round.sides) {
        if (!knownLabel(identity, side.label)) return "unknown side \"" + side.label + "\"";
        if (!seen.insert(side.label).second) return "side \"" + side.label + "\" twice in one round";
    }
    return {};
}

// A round line or a failure line, read.
struct Line {
    int battle = 0;
    std::uint64_t seed = 0;
    // Stays true unless the line carries "unseeded": true, the form battleLines writes.
    bool seeded = true;
    // parseRecord fills exactly one of round and failure, and readText tells the two kinds of line
    // apart by that.
    std::optional<RoundRecord> round;
    std::optional<FailureRecord> failure;
};

// Checks one line by itself against the campaign's identity. Whether it fits the lines before it,
// in round order, seed and sides, is decided in readText.
Line parseRecord(const json::value& value, const CampaignIdentity& identity, const std::string& where) {
    if (!value.is_object()) fail(where, "not a JSON object");
    const json::object& object = value.get_object();
    Line line;
    const std::int64_t battle = integerMember(object, "battle", where);
    // Battles are numbered from 0, so a campaign of 10 accepts 0 to 9. The check comes before the
    // narrowing cast to int.
    if (battle < 0 || battle >= identity.battles) {
        fail(where, "battle " + std::to_string(battle) + " is outside 0.." + std::to_string(identity.battles - 1));
    }
    line.battle = static_cast<int>(battle);
    line.seed = unsignedMember(object, "seed", where);
    if (object.if_contains("unseeded") != nullptr) line.seeded = !boolMember(object, "unseeded", where);
    // A line with "failure" is read as a failure whatever else it holds: the function returns
    // before looking at "round" or "sides".
    if (object.if_contains("failure") != nullptr) {
        const json::object& failure = objectMember(object, "failure", where);
        FailureRecord record{stringMember(failure, "label", where), stringMember(failure, "reason", where)};
        // An empty label is accepted and means that the failure is tied to no side; any other
        // label must belong to the campaign.
        if (!record.label.empty() && !knownLabel(identity, record.label)) {
            fail(where, "unknown side \"" + record.label + "\"");
        }
        line.failure = std::move(record);
        return line;
    }
    RoundRecord round;
    const std::int64_t number = integerMember(object, "round", where);
    // Zero marks a number out of range, so the cast only sees values that fit an int. With 3
    // rounds per battle, 4 becomes 0 and the message below still quotes the original 4.
    round.round = number < 1 || number > identity.roundsPerBattle ? 0 : static_cast<int>(number);
    if (round.round == 0) {
        fail(where, "round " + std::to_string(number) + " is outside 1.." + std::to_string(identity.roundsPerBattle));
    }
    for (const json::value& entry : arrayMember(object, "sides", where)) {
        if (!entry.is_object()) fail(where, "a side is not an object");
        const json::object& side = entry.get_object();
        round.sides.push_back({stringMember(side, "label", where), integerMember(side, "score", where),
                               integerMember(side, "rank", where), boolMember(side, "survived", where)});
    }
    if (std::string problem = roundProblem(identity, round); !problem.empty()) fail(where, problem);
    line.round = std::move(round);
    return line;
}

// Sorted, so that comparing two rounds ignores the order in which their sides are listed.
std::vector<std::string> labelsOf(const RoundRecord& round) {
    std::vector<std::string> labels;
    labels.reserve(round.sides.size());
    for (const SideRound& side : round.sides) labels.push_back(side.label);
    std::sort(labels.begin(), labels.end());
    return labels;
}

// Reads ledger text. `name` is the file's name for messages.
struct TextReading {
    Ledger ledger;
    std::size_t completeLength = 0;  // bytes up to the end of the last complete line
};

// Rounds gather in pending and a battle moves to counted when its last round arrives. With 3
// rounds per battle, rounds 1 and 2 of battle 0 followed by rounds 1 to 3 of battle 1 give one
// counted battle, 1, and one incomplete battle, 0. Lines of different battles may interleave, but
// the rounds within a battle must come in order.
TextReading readText(std::string_view text, const std::string& name) {
    TextReading result;
    const std::size_t lastEnd = text.rfind('\n');
    // Text after the last newline is a torn line: it is tallied but never parsed. For "a\nbc" the
    // last newline is at 1, the complete length is 2 of 4 bytes, and "bc" is the torn part.
    result.completeLength = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (result.completeLength < text.size()) result.ledger.tornLines = 1;

    // Each line is parsed into a buffer of its own (a line of a few sides
    // fits; more goes to the heap): no allocation per value.
    std::array<unsigned char, 4096> buffer{};
    json::parse_options options;
    // Ordered by battle index, which is what puts the resulting battles and incomplete lists in
    // ascending order.
    std::map<int, BattleRecord> counted;
    std::map<int, BattleRecord> pending;  // battles whose rounds are not all there yet
    bool haveHeader = false;
    std::size_t start = 0;
    std::int64_t lineNumber = 0;
    while (start < result.completeLength) {
        const std::size_t end = text.find('\n', start);
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Blank lines are skipped after lineNumber has advanced, so messages still give the line's
        // true position in the file.
        if (raw.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        const std::string where = name + ":" + std::to_string(lineNumber);
        json::error_code error;
        // Created anew for each line over the same buffer, so whatever outlives the iteration must
        // be copied out of value, as the string accessors do. It is declared before value because
        // value must be destroyed first.
        json::monotonic_resource memory(buffer.data(), buffer.size());
        const json::value value = json::parse(raw, error, &memory, options);
        if (error) fail(where, "malformed JSON (" + error.message() + ")");
        // The first line that is not blank must be the header; each later one is read as a record
        // against the identity found here.
        if (!haveHeader) {
            result.ledger.identity = parseHeader(value, where);
            haveHeader = true;
            continue;
        }
        const CampaignIdentity& identity = result.ledger.identity;
        Line line = parseRecord(value, identity, where);
        // A counted battle is closed: another round for it, even a round 1, or a second failure is
        // an error and not a restart.
        if (counted.count(line.battle) != 0) fail(where, "battle " + std::to_string(line.battle) + " counted twice");
        // A failure settles the battle at once. Rounds gathered so far are dropped, and the battle
        // is counted with no rounds and the failure record.
        if (line.failure) {
            pending.erase(line.battle);
            counted[line.battle] = BattleRecord{line.battle, line.seed, line.seeded, {}, std::move(line.failure)};
            continue;
        }
        RoundRecord& round = *line.round;
        auto found = pending.find(line.battle);
        if (round.round == 1) {
            // A first round starts the battle (again, after a cut).
            BattleRecord battle{line.battle, line.seed, line.seeded, {}, std::nullopt};
            // Assigning over an existing entry discards the rounds of an earlier attempt. Lines
            // for rounds 1, 2, 1, 2, 3 of one battle therefore end as a single battle with the
            // last three rounds.
            found = pending.insert_or_assign(line.battle, std::move(battle)).first;
        } else if (found == pending.end() || static_cast<int>(found->second.rounds.size()) + 1 != round.round) {
            // A round other than the first must be one past those held: with rounds 1 and 2
            // pending, 3 continues the battle, while 4 or a second 2 ends up here. So does a later
            // round of a battle that has no first round.
            fail(where, "round " + std::to_string(round.round) + " of battle " + std::to_string(line.battle) +
                            " does not follow the battle's previous round");
        } else if (found->second.seed != line.seed) {
            fail(where, "battle " + std::to_string(line.battle) + " has two seeds");
        } else if (labelsOf(found->second.rounds.front()) != labelsOf(round)) {
            fail(where, "battle " + std::to_string(line.battle) + " changes its sides between rounds");
        }
        found->second.rounds.push_back(std::move(round));
        if (static_cast<int>(found->second.rounds.size()) == identity.roundsPerBattle) {
            // Moves the map node across without copying the record. The insertion cannot collide,
            // because a battle already in counted was refused above. With one round per battle
            // this happens on the battle's first line.
            counted.insert(pending.extract(found));
        }
    }
    // Reached for empty text, for blank lines only, and when the header itself is the torn line.
    if (!haveHeader) fail(name, "not a campaign ledger (no campaign header)");
    result.ledger.battles.reserve(counted.size());
    for (auto& [index, battle] : counted) result.ledger.battles.push_back(std::move(battle));
    // What is still pending has at least one round but not all of them; its rounds are dropped and
    // only the index is reported.
    for (const auto& [index, battle] : pending) result.ledger.incomplete.push_back(index);
    return result;
}

// An empty file yields an empty string without an error, since only the input stream is checked
// after the copy. LedgerWriter relies on that for a file it has just created. Binary mode keeps
// offsets in the text equal to offsets in the file, which the cut of a torn line depends on.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LedgerError(path + ": cannot open (" + std::strerror(errno) + ")");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw LedgerError(path + ": cannot read");
    return std::move(content).str();
}

// The keys must stay the same as those parseRecord asks for.
json::object sideRoundJson(const SideRound& side) {
    return {{"label", side.label}, {"score", side.score}, {"rank", side.rank}, {"survived", side.survived}};
}

// The writing side's counterpart of the checks in parseRecord and readText, so that a bad battle
// is refused before it reaches a file. An empty result means that it may be written.
std::string battleProblem(const CampaignIdentity& identity, const BattleRecord& battle) {
    if (battle.battle < 0 || battle.battle >= identity.battles) {
        return "battle " + std::to_string(battle.battle) + " is outside 0.." + std::to_string(identity.battles - 1);
    }
    // Rounds are not examined for a failed battle, because battleLines writes only its failure
    // line.
    if (battle.failure) {
        if (!battle.failure->label.empty() && !knownLabel(identity, battle.failure->label)) {
            return "unknown side \"" + battle.failure->label + "\"";
        }
        return {};
    }
    if (static_cast<int>(battle.rounds.size()) != identity.roundsPerBattle) {
        return "battle " + std::to_string(battle.battle) + " has " + std::to_string(battle.rounds.size()) +
               " rounds, the campaign " + std::to_string(identity.roundsPerBattle);
    }
    for (std::size_t i = 0; i < battle.rounds.size(); ++i) {
        // Position i must hold round i + 1, because readText accepts a battle's rounds only in
        // that order.
        if (battle.rounds[i].round != static_cast<int>(i) + 1) return "rounds are not numbered 1, 2, ...";
        if (std::string problem = roundProblem(identity, battle.rounds[i]); !problem.empty()) return problem;
        if (labelsOf(battle.rounds[i]) != labelsOf(battle.rounds.front())) return "sides change between rounds";
    }
    return {};
}

// Loops because write may take only part of the text or be interrupted by a signal. When it
// throws, a first part may already be in the file; append cuts that off again.
void writeAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw LedgerError(path + ": cannot write (" + std::strerror(errno) + ")");
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

// Compares the recorded digests side by side and returns the first difference as text, the
// executable before the configuration. If either identity has no builds the result is empty: there
// is nothing to compare, so a ledger without builds is accepted.
std::string buildDifference(const CampaignIdentity& file, const CampaignIdentity& wanted, const std::string& fileName,
                            const std::string& wantedName) {
    if (file.builds.empty() || wanted.builds.empty()) return {};
    // Only the first 12 characters go into the message, though the comparison uses the full
    // digests.
    auto brief = [](const std::string& digest) { return digest.substr(0, 12); };
    for (const SideBuild& now : wanted.builds) {
        for (const SideBuild& then : file.builds) {
            // Builds are matched by label and not by position; a label present in only one of the
            // two identities causes no difference.
            if (then.label != now.label) continue;
            if (then.executable != now.executable) {
                return "side \"" + now.label +
                       "\" is another build (its executable differs: " + brief(then.executable) + " " + fileName +
                       ", " + brief(now.executable) + " " + wantedName + ")";
            }
            if (then.config != now.config) {
                return "side \"" + now.label +
                       "\" is another build (its configuration file differs: " + brief(then.config) + " " + fileName +
                       ", " + brief(now.config) + " " + wantedName + ")";
            }
        }
    }
    return {};
}

void checkIdentity(const CampaignIdentity& identity) {
    if (std::string problem = identityProblem(identity); !problem.empty()) throw LedgerError(problem);
}

std::string headerLine(const CampaignIdentity& identity) {
    json::array sides;
    for (const Side& side : identity.sides) sides.push_back(json::object{{"label", side.label}, {"bot", side.bot}});
    json::object campaign{{"format", kFormat},           {"sides", std::move(sides)},
                          {"pairing", identity.pairing}, {"rounds", identity.roundsPerBattle},
                          {"battles", identity.battles}, {"seed", identity.seed}};
    // Left out when empty, which parseBuilds reads back as an identity without builds.
    if (!identity.builds.empty()) {
        json::array builds;
        for (const SideBuild& build : identity.builds) {
            builds.push_back(
                json::object{{"label", build.label}, {"executable", build.executable}, {"config", build.config}});
        }
        campaign["builds"] = std::move(builds);
    }
    // Serialized JSON escapes newlines inside strings, so a record stays on one physical line. The
    // reader depends on that, as it splits the text at each newline.
    return json::serialize(json::object{{"campaign", campaign}}) + "\n";
}

// Gives one line per round, or a single line for a failure even if the record also holds rounds.
// Battle index and seed are repeated on every line, which lets readText assign lines to battles
// and notice a seed that changes.
std::string battleLines(const BattleRecord& battle) {
    auto start = [&] {
        json::object line{{"battle", battle.battle}, {"seed", battle.seed}};
        if (!battle.seeded) line["unseeded"] = true;
        return line;
    };
    if (battle.failure) {
        json::object line = start();
        line["failure"] = json::object{{"label", battle.failure->label}, {"reason", battle.failure->reason}};
        return json::serialize(line) + "\n";
    }
    std::string text;
    for (const RoundRecord& round : battle.rounds) {
        json::object line = start();
        line["round"] = round.round;
        json::array sides;
        for (const SideRound& side : round.sides) sides.push_back(sideRoundJson(side));
        line["sides"] = std::move(sides);
        text += json::serialize(line);
        text += '\n';
    }
    return text;
}

// Only reads: a torn last line stays in the file and shows up in tornLines.
Ledger readLedger(const std::string& path) { return readText(readFile(path), path).ledger; }

// Starts from the first ledger and adds the others to it. Each must have the same identity, must
// not conflict in builds, and must not count a battle that an earlier file already counts; the
// first violation throws and nothing is returned.
Ledger mergeLedgers(const std::vector<std::string>& paths) {
    if (paths.empty()) throw LedgerError("no ledger to merge");
    Ledger merged = readLedger(paths.front());
    std::map<int, std::size_t> owner;  // battle -> index of the file that counts it
    for (const BattleRecord& battle : merged.battles) owner[battle.battle] = 0;
    std::set<int> incomplete(merged.incomplete.begin(), merged.incomplete.end());
    std::string buildSource;  // the file whose builds the merge keeps, when not the first
    for (std::size_t file = 1; file < paths.size(); ++file) {
        Ledger part = readLedger(paths[file]);
        if (std::string difference = identityDifference(part.identity, merged.identity, paths.front());
            !difference.empty()) {
            throw LedgerError(paths[file] + ": not of the campaign of " + paths.front() + ": " + difference);
        }
        const std::string& source = buildSource.empty() ? paths.front() : buildSource;
        if (std::string difference =
                buildDifference(merged.identity, part.identity, "in " + source, "in " + paths[file]);
            !difference.empty()) {
            throw LedgerError(paths[file] + ": battles of other builds than those of " + source + ": " + difference);
        }
        // The first builds found become the reference for the files after it. If the first file
        // has none, the second has X and the third has Y, then X is adopted and the third is
        // refused with the second named as the source.
        if (merged.identity.builds.empty() && !part.identity.builds.empty()) {
            merged.identity.builds = part.identity.builds;
            buildSource = paths[file];
        }
        for (BattleRecord& battle : part.battles) {
            // emplace leaves an existing entry alone, so on a collision at still points to the
            // file that counted the battle first, and the message can name both.
            if (auto [at, inserted] = owner.emplace(battle.battle, file); !inserted) {
                throw LedgerError("battle " + std::to_string(battle.battle) + " is counted in both " +
                                  paths[at->second] + " and " + paths[file] + " (overlapping shards?)");
            }
            merged.battles.push_back(std::move(battle));
        }
        incomplete.insert(part.incomplete.begin(), part.incomplete.end());
        merged.tornLines += part.tornLines;
    }
    // Files may hold interleaved index ranges, so appending them in turn does not give battle
    // order. Indexes are unique by now, so the sort has no ties.
    std::sort(merged.battles.begin(), merged.battles.end(),
              [](const BattleRecord& a, const BattleRecord& b) { return a.battle < b.battle; });
    // Can only be settled once all files are read: a battle cut off in one may be counted in
    // another. If battle 5 is incomplete in the first file and counted in the second, it is not
    // reported as incomplete.
    merged.incomplete.clear();
    for (int index : incomplete) {
        if (owner.count(index) == 0) merged.incomplete.push_back(index);
    }
    return merged;
}

// Every record is checked and the whole text built before the file is replaced, so an invalid
// ledger throws without touching the path. Incomplete indexes and the torn line count are not
// written.
void writeLedger(const std::string& path, const Ledger& ledger) {
    checkIdentity(ledger.identity);
    // Sorting pointers gives battle order without copying the records or changing the caller's
    // ledger.
    std::vector<const BattleRecord*> order;
    order.reserve(ledger.battles.size());
    for (const BattleRecord& battle : ledger.battles) {
        if (std::string problem = battleProblem(ledger.identity, battle); !problem.empty()) {
            throw LedgerError(path + ": " + problem);
        }
        order.push_back(&battle);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const BattleRecord* a, const BattleRecord* b) { return a->battle < b->battle; });
    std::string text = headerLine(ledger.identity);
    for (const BattleRecord* battle : order) text += battleLines(*battle);
    battle_test::detail::replaceWholeFile(path, text);
}

// Lives behind a unique_ptr, which is what makes the writer movable although a mutex is not; the
// mutex keeps its address through a move.
struct LedgerWriter::State {
    std::string path;
    UniqueFd file;
    int fd = -1;  // file's
    // What the file held when it was opened. Later appends are recorded in done but not added
    // here.
    Ledger existing;
    // Indexes of counted battles, both those found on opening and those appended since. Guarded by
    // mutex once construction is over.
    std::set<int> done;
    std::mutex mutex;
};

// The order matters: take the lock, read, cut a torn tail, and only then write a header or compare
// the one found. Any failure throws, and the descriptor's owner is already in place by then.
LedgerWriter::LedgerWriter(const std::string& path, const CampaignIdentity& identity)
    : state_(std::make_unique<State>()) {
    checkIdentity(identity);
    State& state = *state_;
    state.path = path;
    // Opened without truncation, so existing results are kept. O_APPEND makes each write land at
    // the current end, also after a cut. O_CLOEXEC keeps the descriptor out of programs started by
    // exec, which would otherwise hold the lock open with it.
    state.file.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    state.fd = state.file.get();
    if (state.fd < 0) throw LedgerError(path + ": cannot open (" + std::strerror(errno) + ")");
    // One campaign at a time appends to a ledger.
    if (::flock(state.fd, LOCK_EX | LOCK_NB) != 0) {
        // The lock is requested without waiting, so a second writer fails here at once instead of
        // blocking until the first is finished.
        throw LedgerError(path + ": in use by another campaign (" + std::strerror(errno) + ")");
    }
    // Read only after the lock is held, so another writer that takes the same lock cannot append
    // between this read and the cut below.
    std::string text = readFile(path);
    const std::size_t lastEnd = text.rfind('\n');
    const std::size_t complete = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    const bool torn = complete < text.size();
    if (torn) {
        // A torn last line: cut it so that the next battle starts on a line of its own.
        if (::ftruncate(state.fd, static_cast<off_t>(complete)) != 0) {
            throw LedgerError(path + ": cannot cut the torn last line (" + std::strerror(errno) + ")");
        }
        text.resize(complete);
    }
    // True for a new file and also for one whose only content was a torn header; both are started
    // afresh with this campaign's header.
    if (text.empty()) {
        writeAll(state.fd, headerLine(identity), path);
        if (::fdatasync(state.fd) != 0) throw LedgerError(path + ": cannot sync (" + std::strerror(errno) + ")");
        state.existing.identity = identity;
        return;
    }
    state.existing = readText(text, path).ledger;
    // The text was cut before it was parsed, so readText saw no torn line; the count is restored
    // from the flag.
    state.existing.tornLines = torn ? 1 : 0;
    if (std::string difference = identityDifference(state.existing.identity, identity, "this campaign");
        !difference.empty()) {
        throw LedgerError(path + ": the ledger of another campaign: " + difference);
    }
    if (std::string difference = buildDifference(state.existing.identity, identity); !difference.empty()) {
        throw LedgerError(path + ": holds battles of another build: " + difference +
                          "; give a new results file, or rebuild what the file was played with");
    }
    // Failed battles are counted too and so become done. Incomplete ones are not entered and can
    // be appended again: their new round 1 makes readText discard the older partial rounds.
    for (const BattleRecord& battle : state.existing.battles) state.done.insert(battle.battle);
}

// Defined here and not in the class, because destroying or moving the unique_ptr needs State to be
// a complete type. A writer that has been moved from has no state, and its other methods must not
// be called.
LedgerWriter::~LedgerWriter() = default;
LedgerWriter::LedgerWriter(LedgerWriter&&) noexcept = default;
LedgerWriter& LedgerWriter::operator=(LedgerWriter&&) noexcept = default;

// Needs no lock, because existing is not changed after construction.
const Ledger& LedgerWriter::existing() const { return state_->existing; }

bool LedgerWriter::done(int index) const {
    const std::lock_guard lock(state_->mutex);
    return state_->done.count(index) != 0;
}

// Adds one battle as a whole and may be called from several threads. Checking and serializing
// happen outside the lock, since they use only the battle and the unchanging identity; the lock
// covers the file and done.
void LedgerWriter::append(const BattleRecord& battle) {
    State& state = *state_;
    if (std::string problem = battleProblem(state.existing.identity, battle); !problem.empty()) {
        throw LedgerError(state.path + ": " + problem);
    }
    const std::string text = battleLines(battle);
    const std::lock_guard lock(state.mutex);
    // Checked under the same lock as the insertion at the end, so two threads with the same battle
    // cannot both write it. Without this the file would count a battle twice, and readText would
    // refuse it.
    if (state.done.count(battle.battle) != 0) {
        throw LedgerError(state.path + ": battle " + std::to_string(battle.battle) + " is counted already");
    }
    // The size before the write is the point to return to if the write fails halfway.
    struct stat before {};
    if (::fstat(state.fd, &before) != 0) throw LedgerError(state.path + ": " + std::strerror(errno));
    try {
        writeAll(state.fd, text, state.path);
    } catch (const LedgerError&) {
        // Leave no part of the battle behind (a full disk): the file stays as it was.
        (void)::ftruncate(state.fd, before.st_size);
        throw;
    }
    if (::fdatasync(state.fd) != 0) throw LedgerError(state.path + ": cannot sync (" + std::strerror(errno) + ")");
    // Comes after the sync, so done reports a battle appended here only once fdatasync has
    // succeeded for its lines.
    state.done.insert(battle.battle);
}

}  // namespace battle_test::campaign
