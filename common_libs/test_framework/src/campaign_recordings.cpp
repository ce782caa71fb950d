/*
 * Decides which battle recordings stay beside a results file, puts them there, and finds them
 * again for the report. During a campaign RecordingKeeper hands each worker a folder, and settle
 * keeps or drops what the worker recorded. Afterwards keptReplays rebuilds the list from the file
 * names alone, and replayLinks joins it with the ledger. The names are the only tie between the
 * two halves, so recordingFile, pageFile and battleOf have to change together.
 */
#include <battle_test/campaign_recordings.hpp>
#include <battle_test/campaign_stats.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/replay.hpp>
#include "battle_recording.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace battle_test::campaign {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "battle-";
constexpr std::string_view kRecordingEnd = ".battle.gz";

std::string recordingFile(const std::string& dir, int battle) {
    return dir + "/" + std::string(kPrefix) + std::to_string(battle) + std::string(kRecordingEnd);
}
std::string pageFile(const std::string& dir, int battle) {
    return dir + "/" + std::string(kPrefix) + std::to_string(battle) + ".html";
}

// The battle index in "battle-<k>.battle.gz"; nothing for any other name.
std::optional<int> battleOf(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kRecordingEnd)) return std::nullopt;
    // The prefix and the ending cannot overlap, as '-' does not occur in the ending, so the
    // subtraction does not go below zero.
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kRecordingEnd.size());
    int battle = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), battle);
    // from_chars stops at the first character that is no digit and accepts a minus sign, so the
    // end and the sign are checked too. "battle-12x.battle.gz" and a number too large for int both
    // give nothing.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || battle < 0) {
        return std::nullopt;
    }
    return battle;
}

// `path` as a URL path: unreserved characters and '/' as they are, every
// other byte percent-escaped.
std::string urlPath(const std::string& path) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Unsigned, so that a byte above 127 does not become a negative index into kHex. A blank
        // turns into %20, and a two-byte UTF-8 letter into two escapes.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4U];
            out += kHex[byte & 15U];
        }
    }
    return out;
}

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // A file that cannot be measured counts as 0 bytes; the size is only for display in the list
    // of replays.
    return error ? 0 : size;
}

}  // namespace

const char* recordingsName(Recordings recordings) {
    switch (recordings) {
        case Recordings::None:
            return "none";
        case Recordings::All:
            return "all";
        case Recordings::FailedAndLost:
            break;
    }
    return "failed-lost";
}

std::optional<Recordings> parseRecordings(std::string_view text) {
    // Compares with the names that recordingsName gives, so each spelling stands in one place
    // only. The match is exact, including case.
    for (const Recordings r : {Recordings::None, Recordings::FailedAndLost, Recordings::All}) {
        if (text == recordingsName(r)) return r;
    }
    return std::nullopt;
}

// "run.json" gets the folder "run.json.replays", so every results file has its own.
std::string recordingsDir(const std::string& resultsFile) { return resultsFile + ".replays"; }

bool keepsRecording(Recordings recordings, const CampaignIdentity& identity, const BattleRecord& battle) {
    if (recordings == Recordings::None) return false;
    // A failure settles the matter before the battle is tallied.
    if (recordings == Recordings::All || battle.failure) return true;
    const CampaignTally tally = tallyBattle(identity, battle);
    if (tally.sides.empty()) return false;
    const SideTally& first = tally.sides.front();
    // Lost means that the first side took part and has neither a first place nor a shared one. A
    // shared first place is not a loss.
    return first.battles > 0 && first.firsts == 0 && first.sharedFirsts == 0;
}

RecordingKeeper::RecordingKeeper(const std::string& resultsFile, Recordings recordings)
    : dir_(recordingsDir(resultsFile)), recordings_(recordings) {
    // With None no folder is made here, workerDir returns an empty string, and settle finds no
    // worker to act on.
    if (recordings_ == Recordings::None) return;
    std::error_code error;
    fs::create_directories(dir_, error);
    if (error) throw IOError("cannot make the recordings folder " + dir_ + " (" + error.message() + ")");
}

RecordingKeeper::~RecordingKeeper() {
    std::error_code ignored;  // what cannot be removed stays; nothing else to do
    // The workers' folders go first, because fs::remove deletes a folder only when it is empty.
    for (const auto& [worker, dir] : workers_) fs::remove_all(dir, ignored);
    if (recordings_ != Recordings::None) fs::remove(dir_, ignored);  // only when nothing was kept: it is empty then
}

std::string RecordingKeeper::workerDir(int worker) {
    if (recordings_ == Recordings::None) return {};
    auto it = workers_.find(worker);
    // Made on a worker's first call and reused for its later battles. The map changes here without
    // a lock, so calls from several threads must be kept apart by the caller.
    if (it == workers_.end()) it = workers_.emplace(worker, detail::makeRecordingDir(dir_)).first;
    return it->second;
}

void RecordingKeeper::settle(int worker, int battle, bool keep) {
    const auto it = workers_.find(worker);
    if (it == workers_.end()) return;
    std::error_code ignored;
    fs::remove(pageFile(dir_, battle), ignored);  // a page of an earlier run of the battle is no longer its
    // An empty target stands for a recording that is not to be kept. The page is written only
    // after takeRecording reports success.
    if (!detail::takeRecording(it->second, keep ? recordingFile(dir_, battle) : std::string())) return;
    // The page is an extra: if writing it fails, the recording stays and the campaign goes on.
    try {
        (void)writeReplayPage(recordingFile(dir_, battle), pageFile(dir_, battle));
    } catch (const CatchableError&) {  // NOLINT(bugprone-empty-catch): the report shows the page missing
    }
}

std::vector<KeptReplay> keptReplays(const std::string& resultsFile) {
    const std::string dir = recordingsDir(resultsFile);
    std::vector<KeptReplay> kept;
    std::error_code error;
    // A folder that does not exist sets error at once and gives an empty list. Inside the loop
    // error is reused for the file checks, and a successful increment clears it before the
    // condition reads it, so a missing page does not end the listing.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::optional<int> battle = battleOf(it->path().filename().string());
        if (!battle || !it->is_regular_file(error)) continue;
        KeptReplay replay;
        replay.battle = *battle;
        replay.recording = recordingFile(dir, *battle);
        const std::string page = pageFile(dir, *battle);
        if (fs::is_regular_file(page, error)) replay.page = page;
        replay.bytes = sizeOf(replay.recording) + (replay.page.empty() ? 0 : sizeOf(replay.page));
        kept.push_back(std::move(replay));
    }
    // A directory is listed in no fixed order; sorting makes the result the same on each call.
    std::sort(kept.begin(), kept.end(), [](const KeptReplay& a, const KeptReplay& b) { return a.battle < b.battle; });
    return kept;
}

std::vector<ReplayLink> replayLinks(const std::vector<KeptReplay>& replays, const Ledger& ledger,
                                    const std::string& reportPath) {
    std::error_code error;
    // Links are made relative to the report's folder, so they still work when report and
    // recordings move together.
    const fs::path reportDir = fs::absolute(reportPath, error).parent_path();
    std::vector<ReplayLink> links;
    for (const KeptReplay& replay : replays) {
        ReplayLink link;
        link.battle = replay.battle;
        link.recording = replay.recording;
        link.bytes = replay.bytes;
        const auto record = std::find_if(ledger.battles.begin(), ledger.battles.end(),
                                         [&](const BattleRecord& b) { return b.battle == replay.battle; });
        // A recording without a record is still listed, with this as its reason.
        if (record == ledger.battles.end()) {
            link.why = "not in the results file";
        } else if (record->failure) {
            link.why =
                "failed: " + (record->failure->label.empty() ? std::string("(no bot)") : record->failure->label) +
                ": " + record->failure->reason;
        } else {
            // Needs at least one side in the identity. "not lost by" turns up for recordings that
            // the failed-lost rule would not have kept, such as those of a campaign that kept all.
            const std::string& first = ledger.identity.sides.front().label;
            link.why = keepsRecording(Recordings::FailedAndLost, ledger.identity, *record) ? "lost by " + first
                                                                                           : "not lost by " + first;
        }
        if (!replay.page.empty()) {
            const fs::path page = fs::absolute(replay.page, error);
            // For a report in /r and a page /r/run.json.replays/battle-3.html this gives
            // run.json.replays/battle-3.html. The result is empty when no relative path exists,
            // and the absolute path is used then.
            const fs::path relative = page.lexically_relative(reportDir);
            link.href = urlPath(relative.empty() ? page.string() : relative.string());
        }
        links.push_back(std::move(link));
    }
    return links;
}

std::map<int, std::string> replayPages(const std::vector<KeptReplay>& replays) {
    std::map<int, std::string> pages;
    for (const KeptReplay& replay : replays) {
        // A battle without a page has no entry at all, so a lookup need not test for an empty
        // path.
        if (!replay.page.empty()) pages[replay.battle] = replay.page;
    }
    return pages;
}

}  // namespace battle_test::campaign
