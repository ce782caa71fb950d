// A campaign's results: what one battle leaves (its rounds, or the failure
// that stopped it), and the ledger, the append-only file that keeps them.
//
// The ledger is JSON lines. Its first line identifies the campaign; every
// other line is one round of one battle or the failure of one battle:
//
//   {"campaign":{"format":1,"sides":[{"label":"new","bot":"Vireo 1.0"},...],
//                "pairing":"all","rounds":3,"battles":200,"seed":7}}
//   {"battle":0,"seed":123,"round":1,"sides":[{"label":"new","score":310,
//                "rank":1,"survived":true},...]}
//   {"battle":4,"seed":456,"failure":{"label":"old","reason":"..."}}
//
// The header may also name each side's build, the digests of what the side
// ran: "builds":[{"label":"new","executable":"<sha1>","config":"<sha1>"},...].
// A file without them (written before builds were recorded) reads as a
// campaign of unknown builds.
//
// A round line carries "unseeded":true when the battle ran on a server that
// takes no seed. A battle is counted when all its rounds are there, or its
// failure line. A battle's lines are written with one write and synced
// together, so a battle cut off (a kill, a crash) leaves at most a torn last
// line or fewer rounds than the campaign has: both are ignored, and the
// battle is played again.
#pragma once

#include <battle_test/errors.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test::campaign {

// A bad, foreign or unreadable ledger; the message names the file and line.
class LedgerError : public CatchableError {
public:
    using CatchableError::CatchableError;
    [[nodiscard]] const char* kind() const noexcept override { return "LedgerError"; }
};

// One side of the campaign. The label tells the sides apart (two sides may
// run the same bot name and version, e.g. a bot against a copy of its last
// release); `bot` is what the bot calls itself, shown in reports.
struct Side {
    std::string label;
    std::string bot;
    friend bool operator==(const Side&, const Side&) = default;
};

// What one side ran: SHA-1 digests (hex) of its compiled executable and of
// its configuration file.
struct SideBuild {
    std::string label;
    std::string executable;
    std::string config;
    friend bool operator==(const SideBuild&, const SideBuild&) = default;
};

// What makes two ledgers parts of the same campaign: a resume or a merge
// refuses a file whose identity differs in any member. `builds` is checked
// apart (buildDifference): a file that records none is of unknown builds.
struct CampaignIdentity {
    std::vector<Side> sides;        // 2 or more, labels unique
    std::string pairing;            // "all" or "gauntlet"
    int roundsPerBattle = 1;        // >= 1
    int battles = 0;                // >= 1
    std::uint64_t seed = 0;         // the campaign seed
    std::vector<SideBuild> builds;  // one per side in side order, or none (unknown)
    friend bool operator==(const CampaignIdentity&, const CampaignIdentity&) = default;
};

// Why the battles of `file` were not played by the builds of `wanted`: a
// sentence naming the first side whose build differs, e.g. "side \"new\" is
// another build (its executable differs: 1a2b3c4d5e6f in the file,
// 5e6f7a8b9c0d now)", the two places named by `fileName` and `wantedName`.
// Empty when both record the same builds, or when either records none
// (nothing to compare).
[[nodiscard]] std::string buildDifference(const CampaignIdentity& file, const CampaignIdentity& wanted,
                                          const std::string& fileName = "in the file",
                                          const std::string& wantedName = "now");

// Throws LedgerError when the identity cannot describe a campaign (fewer
// than two sides, an empty or repeated label, unknown pairing, rounds or
// battles below 1).
void checkIdentity(const CampaignIdentity& identity);

// One side's part of one round.
struct SideRound {
    std::string label;
    std::int64_t score = 0;
    std::int64_t rank = 0;
    bool survived = false;
    friend bool operator==(const SideRound&, const SideRound&) = default;
};

struct RoundRecord {
    int round = 1;                 // 1-based
    std::vector<SideRound> sides;  // the sides that took part, in any order
    friend bool operator==(const RoundRecord&, const RoundRecord&) = default;
};

// Why a battle ended without its results. `label` names the side whose bot
// failed (crashed, left, never joined); empty when no bot is to blame (the
// server or the battle runner failed).
struct FailureRecord {
    std::string label;
    std::string reason;
    friend bool operator==(const FailureRecord&, const FailureRecord&) = default;
};

// One battle as the ledger keeps it: all its rounds, or its failure (then
// `rounds` is empty: a failed battle's rounds are not counted).
struct BattleRecord {
    int battle = 0;  // index in the campaign, 0-based
    std::uint64_t seed = 0;
    bool seeded = true;  // false: the server took no seed
    std::vector<RoundRecord> rounds;
    std::optional<FailureRecord> failure;
    friend bool operator==(const BattleRecord&, const BattleRecord&) = default;
};

// The counted battles of one or more ledger files.
struct Ledger {
    CampaignIdentity identity;
    std::vector<BattleRecord> battles;  // complete or failed, by battle index, each once
    // Battles with fewer rounds than the campaign's and no failure line: not
    // counted, to be played again. By index.
    std::vector<int> incomplete;
    // Files whose last line had no line end (cut off while written); it was ignored.
    int tornLines = 0;
};

// Reads one ledger file. Throws LedgerError for a missing or unreadable
// file, a first line that is not a campaign header, a malformed line other
// than a torn last one, a line that does not fit the header (battle index
// out of range, unknown label, a side missing, round number out of range),
// and a battle counted twice in the file. A battle whose rounds start again
// at round 1 (played again after a cut) keeps only the new attempt.
[[nodiscard]] Ledger readLedger(const std::string& path);

// Reads several ledger files of one campaign (e.g. its shards) as one.
// Throws LedgerError when no file is given, when the identities differ
// (naming the two files and the member), when two files record different
// builds of a side (naming the side), or when a battle is counted in two
// files (overlapping shards: refused, not deduplicated). Files that record
// no builds merge with any; the merged ledger keeps the builds recorded.
[[nodiscard]] Ledger mergeLedgers(const std::vector<std::string>& paths);

// The ledger's lines as text: header, then each battle's lines, in the
// order given. `battleLines` is what the writer appends for one battle.
[[nodiscard]] std::string headerLine(const CampaignIdentity& identity);
[[nodiscard]] std::string battleLines(const BattleRecord& battle);

// Writes `ledger` as a new file (replacing one there in one step), battles
// by index: merged shards give the file one machine would have written, but
// for the order in which battles finished. Throws LedgerError for a battle
// that does not fit the campaign, IOError when the file cannot be written.
void writeLedger(const std::string& path, const Ledger& ledger);

// The append side of a campaign's ledger, safe to share between workers.
class LedgerWriter {
public:
    // Opens `path` for the campaign `identity`. A missing or empty file is
    // created with the header. An existing one must carry the same identity
    // (else LedgerError naming the member that differs) and, when both name
    // builds, the same builds (else LedgerError naming the side: the file's
    // battles were played by another build); a torn last line is
    // cut off so that appending starts on a fresh line. `done()` then tells
    // the battles already counted (resume: not to be played again).
    LedgerWriter(const std::string& path, const CampaignIdentity& identity);
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;
    LedgerWriter(LedgerWriter&&) noexcept;
    LedgerWriter& operator=(LedgerWriter&&) noexcept;

    // What the file held when opened.
    [[nodiscard]] const Ledger& existing() const;
    // Whether battle `index` was counted in the file when opened, or appended since.
    [[nodiscard]] bool done(int index) const;

    // Appends the battle's lines with one write and syncs them to the disk.
    // Throws LedgerError when the record does not fit the campaign (as the
    // reader would refuse it) or when writing fails.
    void append(const BattleRecord& battle);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace battle_test::campaign
