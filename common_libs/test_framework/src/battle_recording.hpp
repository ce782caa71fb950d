// A battle's recording, when the user asks for recordings: TR_RECORD_DIR
// names an existing directory. Each battle records into a directory of its
// own made inside it (mkdtemp, so only this process writes there); the
// battle runner gets that one as its TR_RECORD_DIR. Nothing is written
// outside the directory the user named, and no file name comes from the
// recording or the environment but that directory's.
#pragma once

#include <optional>
#include <string>

namespace battle_test::detail {

inline constexpr const char* kRecordDirVariable = "TR_RECORD_DIR";

// A directory made inside `parent` for a battle runner to record into
// (mkdtemp: "<parent>/battle-XXXXXX"). IOError when it cannot be made.
[[nodiscard]] std::string makeRecordingDir(const std::string& parent);

// The newest recording (.battle.gz) in `dir` moved to `target` (replacing
// it); false when there is none, it cannot be moved, or `target` is empty.
// Every other recording there is deleted, so the directory is ready for the
// next battle.
bool takeRecording(const std::string& dir, const std::string& target);

class BattleRecording {
public:
    // Nothing when TR_RECORD_DIR is unset or empty; IOError when it names no
    // directory or the battle's directory cannot be made there.
    [[nodiscard]] static std::optional<BattleRecording> requested();

    // A battle's directory made inside `parent`. IOError when it cannot be.
    explicit BattleRecording(const std::string& parent);
    BattleRecording(BattleRecording&& other) noexcept;
    BattleRecording& operator=(BattleRecording&&) = delete;
    BattleRecording(const BattleRecording&) = delete;
    BattleRecording& operator=(const BattleRecording&) = delete;
    // Removes the battle's directory with what is still in it.
    ~BattleRecording();

    // The battle's directory, for the battle runner's environment.
    [[nodiscard]] const std::string& dir() const noexcept { return dir_; }

    // Keeps the recording as "<parent>/<battle directory's name>.battle.gz"
    // and writes its replay page beside it (".html"). A text naming both
    // for a failure message ("Battle recording: ..."), or saying that there
    // is none; never throws.
    [[nodiscard]] std::string keepForFailure();

private:
    std::string parent_;
    std::string dir_;
};

}  // namespace battle_test::detail
