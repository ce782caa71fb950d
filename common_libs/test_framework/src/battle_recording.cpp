/*
 * Gives a battle a temporary directory of its own under the one the environment variable names,
 * and deletes it when the owning object dies. Recordings written there vanish with it unless
 * keepForFailure first moves the newest into the parent directory and builds a replay page beside
 * it. That call must therefore come before destruction.
 */
#include "battle_recording.hpp"

#include <battle_test/errors.hpp>
#include <battle_test/replay.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace battle_test::detail {

namespace fs = std::filesystem;

std::optional<BattleRecording> BattleRecording::requested() {
    const char* value = std::getenv(kRecordDirVariable);
    // An empty value counts as unset: no recording, no error.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(value, error)) {
        throw IOError(std::string(kRecordDirVariable) + " names no directory: " + value);
    }
    return std::optional<BattleRecording>(std::in_place, value);
}

std::string makeRecordingDir(const std::string& parent) {
    std::string pattern = parent + "/battle-XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the created directory's name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw IOError("cannot make a directory for battle recordings in " + parent + " (" + std::strerror(errno) + ")");
    }
    return pattern;
}

bool takeRecording(const std::string& dir, const std::string& target) {
    std::error_code error;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const fs::path& p = it->path();
        if (it->is_regular_file(error) && p.filename().string().ends_with(".battle.gz")) found.push_back(p);
    }
    if (found.empty()) return false;
    // The runner names its files by the game's start time; the last name is the newest.
    std::sort(found.begin(), found.end());
    // With an empty target nothing is moved and every recording found is deleted. Otherwise the
    // newest is renamed first, so the loop below removes just the older ones.
    bool moved = false;
    if (!target.empty()) {
        fs::rename(found.back(), target, error);
        moved = !error;
    }
    for (const fs::path& p : found) fs::remove(p, error);
    return moved;
}

BattleRecording::BattleRecording(const std::string& parent) : parent_(parent), dir_(makeRecordingDir(parent)) {}

BattleRecording::BattleRecording(BattleRecording&& other) noexcept
    : parent_(std::move(other.parent_)), dir_(std::move(other.dir_)) {
    // A moved-from string may keep its text; clearing it stops the old object's destructor from
    // deleting the directory the new one owns.
    other.dir_.clear();
}

BattleRecording::~BattleRecording() {
    if (dir_.empty()) return;
    std::error_code ignored;  // a directory that cannot be removed stays; nothing else to do
    fs::remove_all(dir_, ignored);
}

std::string BattleRecording::keepForFailure() {
    // For battle-a1B2c3 the kept files are battle-a1B2c3.battle.gz and battle-a1B2c3.html, outside
    // the directory the destructor removes.
    const std::string name = fs::path(dir_).filename().string();
    const std::string recording = parent_ + "/" + name + ".battle.gz";
    if (!takeRecording(dir_, recording)) return "Battle recording: none (the battle runner recorded no game)";
    const std::string page = parent_ + "/" + name + ".html";
    try {
        (void)writeReplayPage(recording, page);
    } catch (const CatchableError& e) {
        // A failed page costs only the page: the recording stays and the reason joins the text.
        return "Battle recording: " + recording + " (no replay page: " + e.what() + ")";
    }
    return "Battle recording: " + recording + " (replay: " + page + ")";
}

}  // namespace battle_test::detail
