// The recordings a campaign keeps, and their replay pages.
//
// Each worker's battle runner records every battle into a directory of the
// worker's own (TR_RECORD_DIR, made inside the recordings folder). When a
// battle ends the campaign keeps its recording, or deletes it: kept are
// every failed battle and every battle the first side lost (or all, or
// none), as "<resultsFile>.replays/battle-<k>.battle.gz" with the replay
// page "battle-<k>.html" beside it (battle_test/replay.hpp). The reports
// find them there by battle index, so a resumed campaign still links the
// replays of its earlier runs.
#pragma once

#include <battle_test/campaign_verdict.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test::campaign {

enum class Recordings { None, FailedAndLost, All };
[[nodiscard]] const char* recordingsName(Recordings recordings);  // "none", "failed-lost", "all"
// Nothing for any other text.
[[nodiscard]] std::optional<Recordings> parseRecordings(std::string_view text);

[[nodiscard]] std::string recordingsDir(const std::string& resultsFile);  // "<resultsFile>.replays"

// Whether a battle's recording is kept under `recordings`: every one for
// All, a failed one or one the first side of `identity` lost (did not have
// the best total score, alone or shared) for FailedAndLost.
[[nodiscard]] bool keepsRecording(Recordings recordings, const CampaignIdentity& identity, const BattleRecord& battle);

// A run's recordings: the workers' directories and the kept files.
class RecordingKeeper {
public:
    // Makes the recordings folder unless `recordings` is None. IOError when
    // it cannot.
    RecordingKeeper(const std::string& resultsFile, Recordings recordings);
    RecordingKeeper(const RecordingKeeper&) = delete;
    RecordingKeeper& operator=(const RecordingKeeper&) = delete;
    // Removes the workers' directories with whatever is left in them, and
    // the recordings folder when it is empty.
    ~RecordingKeeper();

    // The directory worker `worker` records into (made on first use); empty
    // when nothing is recorded.
    [[nodiscard]] std::string workerDir(int worker);

    // After worker `worker` ended battle `battle`: its recording becomes
    // battle-<k>.battle.gz with its page when `keep`, else it is deleted.
    // Never throws: a recording that cannot be kept is lost, not the battle.
    void settle(int worker, int battle, bool keep);

private:
    std::string dir_;
    Recordings recordings_;
    std::map<int, std::string> workers_;
};

// A kept recording found in the recordings folder.
struct KeptReplay {
    int battle = 0;
    std::string recording;     // its path
    std::string page;          // its replay page's path; empty when there is none
    std::uintmax_t bytes = 0;  // the recording's and the page's sizes
};

// The kept recordings of `resultsFile`'s campaign, by battle index.
[[nodiscard]] std::vector<KeptReplay> keptReplays(const std::string& resultsFile);

// One kept battle as the HTML report links it.
struct ReplayLink {
    int battle = 0;
    std::string why;           // "failed: <side>: <reason>", "lost by <first side>", ...
    std::string href;          // the page, relative to the report (URL-escaped); empty when there is none
    std::string recording;     // the recording's path, as found
    std::uintmax_t bytes = 0;  // the recording's and the page's sizes
};

// The links of `replays` for a report at `reportPath`, the reasons taken
// from `ledger` (a battle not in it says so).
[[nodiscard]] std::vector<ReplayLink> replayLinks(const std::vector<KeptReplay>& replays, const Ledger& ledger,
                                                  const std::string& reportPath);

// Battle index to its replay page, for the JUnit report's failed battles.
[[nodiscard]] std::map<int, std::string> replayPages(const std::vector<KeptReplay>& replays);

}  // namespace battle_test::campaign
