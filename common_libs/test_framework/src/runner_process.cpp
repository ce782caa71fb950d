#include <battle_test/errors.hpp>
#include <battle_test/runner_process.hpp>
#include <battle_test/settings.hpp>
#include "battle_recording.hpp"
#include "child_process.hpp"
#include "launch.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace battle_test {

namespace {

using Clock = ChildProcess::Clock;
using TimePoint = ChildProcess::TimePoint;

constexpr auto kTerminateGrace = std::chrono::seconds(5);

std::string joinWithCommas(const std::vector<std::string>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += ',';
        joined += items[i];
    }
    return joined;
}

// start + timeoutMs, saturated so that an absurdly large limit means "no
// practical limit" instead of overflowing the clock's representation. A
// limit below zero has passed at the start, as a limit of zero has.
TimePoint deadlineAfter(TimePoint start, std::int64_t timeoutMs) {
    using std::chrono::milliseconds;
    if (timeoutMs <= 0) return start;
    const auto headroom = std::chrono::duration_cast<milliseconds>(ChildProcess::kNoDeadline - start);
    if (timeoutMs >= headroom.count()) return ChildProcess::kNoDeadline;
    return start + milliseconds(timeoutMs);
}

// The battle runner's TR_RECORD_DIR: `recordDir`, or none at all.
std::vector<std::string> recordingEnvironment(const std::string& recordDir) {
    const std::string name = detail::kRecordDirVariable;
    return {recordDir.empty() ? name : name + "=" + recordDir};
}

}  // namespace

ChildProcess startBattleRunnerProcess(const std::string& serverUrl, const std::vector<std::string>& botDirs,
                                      std::int64_t numRounds, const std::string& recordDir) {
    const std::string runnerJar = runnerJarPath();
    const std::string runnerDir = battleRunnerDir();
    const std::string classPath = runnerDir + ":" + runnerJar;
    // SIGTERM when this process dies: the tool stops the bots it booted on
    // SIGTERM, which SIGKILL would leave running.
    return ChildProcess::start("java",
                               {"-cp", classPath, "TestBattleRunner", "--server-url", serverUrl, "--rounds",
                                std::to_string(numRounds), "--bot-dirs", joinWithCommas(botDirs)},
                               {}, ParentDeath::Terminate, recordingEnvironment(recordDir));
}

bool campaignRunnerAvailable() { return isRegularFile(battleRunnerDir() + "/" + kCampaignRunnerClass + ".class"); }

ChildProcess startCampaignRunnerProcess(const std::string& serverUrl, const std::string& recordDir) {
    std::vector<std::string> args(kCampaignJvmOptions.begin(), kCampaignJvmOptions.end());
    args.insert(args.end(),
                {"-cp", battleRunnerDir() + ":" + runnerJarPath(), kCampaignRunnerClass, "--server-url", serverUrl});
    return ChildProcess::start("java", args, {}, ParentDeath::Terminate, recordingEnvironment(recordDir));
}

std::string battleRunnerExitMessage(int exitCode, const std::string& output) {
    return "BattleRunner exited with code " + std::to_string(exitCode) + "\nOutput:\n" + output;
}

std::string runBattleRunner(const std::string& serverUrl, const std::vector<std::string>& botDirs,
                            std::int64_t numRounds, std::int64_t timeoutMs) {
    // Asked for (TR_RECORD_DIR): the battle records into a directory of its
    // own, kept only when the battle fails or runs out of time.
    std::optional<detail::BattleRecording> recording = detail::BattleRecording::requested();
    // The handle is closed when `tool` goes out of scope, on every way out.
    ChildProcess tool = startBattleRunnerProcess(serverUrl, botDirs, numRounds, recording ? recording->dir() : "");

    const auto deadline = deadlineAfter(Clock::now(), timeoutMs);
    std::string output;
    std::string line;
    while (Clock::now() < deadline) {
        if (tool.exitCode()) {
            // The tool has ended: take the rest of its output. Bounded by the
            // deadline as well, in case something it started still holds the
            // pipe open.
            while (tool.readLine(line, deadline) == ReadStatus::Line) {
                output += line;
                output += '\n';
            }
            break;
        }
        const ReadStatus status = tool.readLine(line, deadline);
        if (status == ReadStatus::Line) {
            output += line;
            output += '\n';
        } else if (status == ReadStatus::End) {
            // Output closed while the tool still runs: nothing more can be
            // read, so wait for its exit (or the deadline) instead of polling.
            (void)tool.awaitExit(deadline);
        }
    }

    if (Clock::now() >= deadline && !tool.exitCode()) {
        tool.terminate();
        // The tool's own shutdown stops the bots it started; give it a grace
        // period to do so, then make sure it is gone (SIGKILL) and reaped, so
        // that a time-out leaves neither a stray runner nor a zombie behind.
        (void)tool.waitForExit(Clock::now() + kTerminateGrace);
        tool.close();
        throw TimeoutError("BattleRunner timed out after " + std::to_string(timeoutMs) + "ms" +
                           (recording ? "\n" + recording->keepForFailure() : std::string()));
    }

    const int exitCode = tool.waitForExit();
    tool.close();
    if (exitCode != 0) {
        throw IOError(battleRunnerExitMessage(exitCode, output) +
                      (recording ? recording->keepForFailure() + "\n" : std::string()));
    }
    return output;
}

}  // namespace battle_test
