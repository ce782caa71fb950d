// Playing a campaign: one event loop on the calling thread drives every
// worker (its server, the seed hand-over, its battle runner), blocking in one
// poll() bounded by the nearest deadline. Children are started from this
// thread only, as the child-process facility requires.
//
// A worker's battles are played by one long-lived CampaignBattleRunner (a
// request line per battle, answered by the battle's lines and an end line)
// when the battle-runner folder holds it, else by a TestBattleRunner per
// battle. The long-lived one pays the JVM's start and the compilation of the
// runner's code once per worker: per battle they cost about as much processor
// time as the battle's game.
#include <battle_test/battle_result.hpp>
#include <battle_test/bot_compiler.hpp>
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_pairs.hpp>
#include <battle_test/campaign_recordings.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/server_manager.hpp>
#include <battle_test/settings.hpp>
#include "campaign_builds.hpp"
#include "campaign_sides.hpp"
#include "child_process.hpp"
#include "launch.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace battle_test::campaign {

namespace {

using Clock = ChildProcess::Clock;
using TimePoint = ChildProcess::TimePoint;

constexpr auto kServerStartLimit = std::chrono::seconds(15);
// How long a server has to answer a "seed" line. The first answer of a fresh
// server may wait for its start-up to settle; a server that never answers
// (the real one) costs this once per worker.
constexpr auto kSeedAnswerLimit = std::chrono::seconds(5);
// How long a stopped child has to end on SIGTERM before it gets SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr std::string_view kSeedAnswer = "Seed of the next games: ";
// A battle that fails with no bot to blame (the runner could not reach the
// server in time, a time-out, output that cannot be read) is played again
// this many times before it is kept as a failure: on a loaded machine such
// trouble passes, and a bot's failure is never retried.
constexpr int kPlatformRetries = 2;
constexpr std::string_view kBattleFailed = "Battle failed: ";

enum class Phase { Starting, Idle, Seeding, Running };

struct Worker {
    int id = 0;
    std::optional<ChildProcess> server;
    std::string url;
    Phase phase = Phase::Starting;
    TimePoint deadline = ChildProcess::kNoDeadline;
    bool takesSeeds = true;  // false once its server left a seed unanswered
    // A TestBattleRunner while a battle runs; a long-lived runner from the
    // worker's start until it fails or the campaign ends.
    std::optional<ChildProcess> runner;
    std::string endLine;  // a long-lived runner's end line of the battle asked for, less its status
    ScheduledBattle battle;
    bool seeded = false;  // the running battle's server took its seed
    std::string output;
    bool outputEnded = false;
};

// The workers, stopped however the campaign ends: every battle runner and
// server gets SIGTERM, then up to kStopGrace to end before SIGKILL.
class WorkerPool {
public:
    std::vector<Worker> workers;

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool() { stopAll(); }

    void stopAll() noexcept {
        // The battle runners first: they stop the bots they booted, which
        // are still connected to the servers.
        stop([](Worker& w) -> std::optional<ChildProcess>& { return w.runner; });
        stop([](Worker& w) -> std::optional<ChildProcess>& { return w.server; });
    }

private:
    template <typename Which>
    void stop(Which which) noexcept {
        for (Worker& w : workers) {
            auto& child = which(w);
            if (!child) continue;
            try {
                if (!child->exitCode()) child->terminate();
            } catch (...) {  // NOLINT(bugprone-empty-catch): already gone, the wait below reaps it
            }
        }
        const TimePoint deadline = Clock::now() + kStopGrace;
        for (Worker& w : workers) {
            auto& child = which(w);
            if (!child) continue;
            try {
                (void)child->waitForExit(deadline);
                child->close();
            } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done for it
            }
            child.reset();
        }
    }
};

// Milliseconds until `deadline` for poll(), rounded up; -1 for none.
int pollTimeout(TimePoint deadline) {
    if (deadline == ChildProcess::kNoDeadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

int processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

void checkConfig(const CampaignConfig& c) {
    if (c.roundsPerBattle < 1) throw ConfigError("rounds per battle must be at least 1");
    if (c.battles < 1) throw ConfigError("the number of battles must be at least 1");
    if (c.workers < 0) throw ConfigError("the number of workers must not be negative");
    if (c.shard.count < 1 || c.shard.index < 0 || c.shard.index >= c.shard.count) {
        throw ConfigError("bad shard " + std::to_string(c.shard.index) + "/" + std::to_string(c.shard.count));
    }
    if (c.battleTimeoutMs < 1) throw ConfigError("the battle time limit must be positive");
    if (c.resultsFile.empty()) throw ConfigError("a campaign needs a results file");
    if (c.sprt) {
        try {
            checkSprtParameters(*c.sprt);
        } catch (const std::invalid_argument& e) {
            throw ConfigError(std::string("bad SPRT parameters: ") + e.what());
        }
        if (c.bots.size() != 2) throw ConfigError("the sequential test needs exactly two sides");
    }
}

// Everything the loop needs to play and record battles.
class Campaign {
public:
    Campaign(const CampaignConfig& config, CampaignIdentity identity, std::vector<SideSetup> sides,
             LedgerWriter& writer, std::vector<int> pending, CampaignTally tally, int resumed)
        : config_(config),
          identity_(std::move(identity)),
          sides_(std::move(sides)),
          writer_(writer),
          pending_(std::move(pending)),
          tally_(std::move(tally)),
          pairs_(identity_),
          recordings_(config.resultsFile, config.recordings) {
        for (const BattleRecord& battle : writer_.existing().battles) pairs_.add(battle);
        progress_.toPlay = static_cast<int>(pending_.size());
        progress_.resumed = resumed;
    }

    [[nodiscard]] bool stoppedEarly() const { return stop_; }
    [[nodiscard]] int played() const { return progress_.played; }
    [[nodiscard]] bool longLivedRunners() const { return longLived_; }

    void run(int workerCount) {
        const std::string jar = serverJarPath();
        if (!isRegularFile(jar)) {
            throw IOError("TR server JAR not found: " + jar + "\nSet TR_SERVER_JAR env var to override.");
        }
        for (int i = 0; i < workerCount; ++i) {
            Worker w;
            w.id = i;
            const std::int64_t port = findFreePort();
            w.url = "ws://localhost:" + std::to_string(port);
            w.server.emplace(startServerProcess(jar, port, kCampaignJvmOptions));
            // Its JVM starts while the server does; it connects at the first battle.
            if (longLived_) w.runner.emplace(startCampaignRunnerProcess(w.url, recordings_.workerDir(w.id)));
            w.deadline = Clock::now() + kServerStartLimit;
            pool_.workers.push_back(std::move(w));
        }
        started_ = Clock::now();
        std::vector<pollfd> fds;
        for (;;) {
            for (Worker& w : pool_.workers) {
                if (w.phase != Phase::Idle || stop_) continue;
                if (!retry_.empty()) {
                    begin(w, retry_.front());
                    retry_.erase(retry_.begin());
                } else if (next_ < pending_.size()) {
                    begin(w, pending_[next_++]);
                }
            }
            const bool workLeft = !stop_ && (next_ < pending_.size() || !retry_.empty());
            const bool busy = std::any_of(pool_.workers.begin(), pool_.workers.end(), [&](const Worker& w) {
                return w.phase == Phase::Seeding || w.phase == Phase::Running ||
                       (w.phase == Phase::Starting && workLeft);
            });
            if (!busy) break;

            fds.clear();
            TimePoint deadline = ChildProcess::kNoDeadline;
            for (const Worker& w : pool_.workers) {
                fds.push_back({w.server->outputFd(), POLLIN, 0});
                if (w.phase == Phase::Running) {
                    fds.push_back({w.outputEnded ? w.runner->exitFd() : w.runner->outputFd(), POLLIN, 0});
                }
                if (w.phase != Phase::Idle) deadline = std::min(deadline, w.deadline);
            }
            if (::poll(fds.data(), fds.size(), pollTimeout(deadline)) < 0 && errno != EINTR) {
                throw OSError(std::string("poll: ") + std::strerror(errno));
            }
            for (Worker& w : pool_.workers) step(w);
        }
        pool_.stopAll();
    }

private:
    // Takes in whatever each child wrote and moves the worker on.
    void step(Worker& w) {
        pumpServer(w);
        const TimePoint now = Clock::now();
        switch (w.phase) {
            case Phase::Starting:
                if (now >= w.deadline) throw TimeoutError("TR server did not start within 15.0s");
                break;
            case Phase::Seeding:
                if (now >= w.deadline) {
                    // No answer: a server without seeds. Its battles are unseeded.
                    w.takesSeeds = false;
                    startRunner(w, false);
                }
                break;
            case Phase::Running:
                if (const auto status = pumpRunner(w)) {
                    // A long-lived runner's end line: it stays for the next battle.
                    finish(w, runnerRecord(w, *status, "CampaignBattleRunner ended the battle with status"));
                } else if (const auto code = w.runner->exitCode(); code && w.outputEnded) {
                    // A long-lived runner that ends before the battle's end line has failed it.
                    BattleRecord record = longLived_ ? failureRecord(w, *code, "CampaignBattleRunner exited with code")
                                                     : runnerRecord(w, *code, "BattleRunner exited with code");
                    dropRunner(w);
                    finish(w, record);
                } else if (now >= w.deadline) {
                    // Ended already, but something it started still holds its output: no signal.
                    // A long-lived runner goes too (its shutdown stops the bots it booted); the
                    // worker's next battle starts a new one.
                    if (!w.runner->exitCode()) w.runner->terminate();
                    (void)w.runner->waitForExit(Clock::now() + kStopGrace);
                    dropRunner(w);
                    finish(w, failed(w, "",
                                     "BattleRunner timed out after " + std::to_string(config_.battleTimeoutMs) + "ms"));
                }
                break;
            case Phase::Idle:
                break;
        }
    }

    // The server's lines are scanned, not kept (a server's endless line
    // holds a chunk of memory at most): for its readiness line while it
    // starts, for the answer to the seed it was sent while a battle waits.
    void pumpServer(Worker& w) {
        for (;;) {
            const std::string marker =
                w.phase == Phase::Starting
                    ? std::string(kServerReadinessMarker)
                    : std::string(kSeedAnswer) + std::to_string(static_cast<std::int64_t>(w.battle.seed));
            bool holdsMarker = false;
            const ReadStatus status = w.server->scanLine(marker, holdsMarker, Clock::now());
            if (status == ReadStatus::TimedOut) return;
            if (status == ReadStatus::End) {
                throw IOError("the battle server of worker " + std::to_string(w.id + 1) + " (" + w.url + ") has ended");
            }
            if (!holdsMarker) continue;
            if (w.phase == Phase::Starting) {
                w.phase = Phase::Idle;
            } else if (w.phase == Phase::Seeding) {
                startRunner(w, true);
            }
        }
    }

    // Takes in the battle runner's lines; the status of a long-lived
    // runner's end line once it comes (the lines after it stay unread).
    std::optional<int> pumpRunner(Worker& w) {
        if (w.outputEnded) return std::nullopt;
        std::string line;
        for (;;) {
            const ReadStatus status = w.runner->readLine(line, Clock::now());
            if (status == ReadStatus::TimedOut) return std::nullopt;
            if (status == ReadStatus::End) {
                w.outputEnded = true;
                return std::nullopt;
            }
            if (longLived_ && line.size() > w.endLine.size() && line.compare(0, w.endLine.size(), w.endLine) == 0) {
                int code = 0;
                const char* end = line.data() + line.size();
                if (const auto [at, error] = std::from_chars(line.data() + w.endLine.size(), end, code);
                    error == std::errc() && at == end) {
                    return code;
                }
            }
            w.output += line;
            w.output += '\n';
        }
    }

    void dropRunner(Worker& w) {
        w.runner->close();
        w.runner.reset();
    }

    void begin(Worker& w, int index) {
        w.battle = scheduleBattle(static_cast<int>(sides_.size()), config_.pairing, config_.seed, index);
        if (!w.takesSeeds) {
            startRunner(w, false);
            return;
        }
        w.server->writeInput("seed " + std::to_string(static_cast<std::int64_t>(w.battle.seed)) + "\n");
        w.phase = Phase::Seeding;
        w.deadline = Clock::now() + kSeedAnswerLimit;
    }

    void startRunner(Worker& w, bool seeded) {
        std::vector<std::string> dirs;
        for (const int side : w.battle.sides) dirs.push_back(sides_[static_cast<std::size_t>(side)].runDir);
        w.seeded = seeded;
        w.output.clear();
        w.outputEnded = false;
        if (!longLived_) {
            w.runner.emplace(
                startBattleRunnerProcess(w.url, dirs, config_.roundsPerBattle, recordings_.workerDir(w.id)));
        } else {
            // One that ended since its last battle (it never should) is replaced.
            if (w.runner && w.runner->exitCode()) dropRunner(w);
            if (!w.runner) w.runner.emplace(startCampaignRunnerProcess(w.url, recordings_.workerDir(w.id)));
            const std::int64_t id = ++requests_;
            w.endLine = "End of battle " + std::to_string(id) + ": ";
            boost::json::array botDirs;
            for (const std::string& dir : dirs) botDirs.emplace_back(dir);
            const boost::json::object request{{"id", id}, {"rounds", config_.roundsPerBattle}, {"botDirs", botDirs}};
            try {
                w.runner->writeInput(boost::json::serialize(request) + "\n");
            } catch (const OSError&) {  // NOLINT(bugprone-empty-catch): its end shows in its output
            }
        }
        w.phase = Phase::Running;
        w.deadline = Clock::now() + std::chrono::milliseconds(config_.battleTimeoutMs);
    }

    [[nodiscard]] BattleRecord failed(const Worker& w, std::string label, std::string reason) const {
        BattleRecord record;
        record.battle = w.battle.index;
        record.seed = w.battle.seed;
        record.seeded = w.seeded;
        record.failure = FailureRecord{std::move(label), std::move(reason)};
        return record;
    }

    // The record of a battle whose runner ended it with `exitCode` (its exit
    // status, or a long-lived runner's status of the battle), `what` saying which.
    [[nodiscard]] BattleRecord runnerRecord(const Worker& w, int exitCode, std::string_view what) const {
        if (exitCode != 0) return failureRecord(w, exitCode, what);
        BattleResult result;
        try {
            result = parseServerOutput(w.output);
        } catch (const CatchableError& e) {
            return failed(w, "", std::string("unreadable battle runner output: ") + e.what() + " [" + e.kind() + "]");
        }
        std::map<std::string, const SideSetup*> byName;
        for (const int side : w.battle.sides) {
            const SideSetup& s = sides_[static_cast<std::size_t>(side)];
            byName[s.name] = &s;
        }
        BattleRecord record;
        record.battle = w.battle.index;
        record.seed = w.battle.seed;
        record.seeded = w.seeded;
        for (const RoundResult& round : result.rounds) {
            RoundRecord r;
            r.round = static_cast<int>(round.round);
            std::set<std::string> seen;
            for (const BotRoundResult& bot : round.results) {
                const auto it = byName.find(bot.name);
                if (it == byName.end() || !seen.insert(bot.name).second) {
                    return failed(w, "",
                                  "the battle runner reported an unexpected bot \"" + bot.name + "\" in round " +
                                      std::to_string(round.round));
                }
                r.sides.push_back({it->second->side.label, bot.score, bot.rank, bot.survived});
            }
            if (seen.size() != byName.size()) {
                return failed(w, "", "the battle runner left a bot out of round " + std::to_string(round.round));
            }
            record.rounds.push_back(std::move(r));
        }
        if (static_cast<int>(record.rounds.size()) != config_.roundsPerBattle) {
            return failed(w, "",
                          "the battle runner reported " + std::to_string(record.rounds.size()) + " of " +
                              std::to_string(config_.roundsPerBattle) + " rounds");
        }
        return record;
    }

    // A failed run: the tool's "Battle failed: bot <name> <reason>" line
    // names the bot, which names the side.
    [[nodiscard]] BattleRecord failureRecord(const Worker& w, int exitCode, std::string_view what) const {
        std::string_view rest;
        std::string_view text = w.output;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (const std::size_t at = line.find(kBattleFailed); at != std::string_view::npos) {
                rest = line.substr(at + kBattleFailed.size());
            }
        }
        if (rest.empty()) {
            std::string last;
            for (std::string_view t = w.output; !t.empty();) {
                const std::size_t end = t.find('\n');
                if (!t.substr(0, end).empty()) last = std::string(t.substr(0, end));
                t = end == std::string_view::npos ? std::string_view() : t.substr(end + 1);
            }
            return failed(
                w, "",
                std::string(what) + " " + std::to_string(exitCode) + (last.empty() ? std::string() : ": " + last));
        }
        std::string label;
        for (const int side : w.battle.sides) {
            const SideSetup& s = sides_[static_cast<std::size_t>(side)];
            const std::string prefix = "bot " + s.name + " ";
            if (rest.substr(0, prefix.size()) == prefix) label = s.side.label;
        }
        return failed(w, label, std::string(rest));
    }

    void finish(Worker& w, const BattleRecord& record) {
        if (!longLived_ && w.runner) dropRunner(w);
        w.phase = Phase::Idle;
        w.deadline = ChildProcess::kNoDeadline;
        const bool retried =
            record.failure && record.failure->label.empty() && retries_[record.battle]++ < kPlatformRetries;
        recordings_.settle(w.id, record.battle, !retried && keepsRecording(config_.recordings, identity_, record));
        if (retried) {
            retry_.push_back(record.battle);
            return;
        }
        writer_.append(record);
        tally_ += tallyBattle(identity_, record);
        pairs_.add(record);
        ++progress_.played;
        if (record.failure) ++progress_.failed;
        if (!record.seeded) progress_.seeded = false;
        if (!record.failure) roundsPlayed_ += config_.roundsPerBattle;

        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        progress_.roundsPerSecond = elapsed > 0 ? static_cast<double>(roundsPlayed_) / elapsed : 0;
        const int left = progress_.toPlay - progress_.played;
        progress_.secondsLeft = elapsed / progress_.played * left;
        const std::vector<SideStats> stats = sideStats(identity_, tally_);
        if (!stats.empty() && stats.front().tally.battles > 0) progress_.winRate = stats.front().winRateInterval;
        if (config_.sprt) {
            if (const auto h2h = headToHead(identity_, tally_, std::nullopt)) {
                progress_.sprt = sequentialTest(h2h->count, pairs_.tally().pentanomial, *config_.sprt);
                if (progress_.sprt->verdict != SprtVerdict::Continue) stop_ = true;
            }
        }
        if (config_.onProgress) config_.onProgress(progress_);
    }

    const CampaignConfig& config_;
    const bool longLived_ = campaignRunnerAvailable();
    std::int64_t requests_ = 0;  // battles asked of long-lived runners, for their end lines
    CampaignIdentity identity_;
    std::vector<SideSetup> sides_;
    LedgerWriter& writer_;
    std::vector<int> pending_;
    std::size_t next_ = 0;
    std::vector<int> retry_;      // battles to play again, first come first
    std::map<int, int> retries_;  // how often each was played again
    CampaignTally tally_;
    PairBook pairs_;
    Progress progress_;
    std::int64_t roundsPlayed_ = 0;
    TimePoint started_;
    bool stop_ = false;
    RecordingKeeper recordings_;  // before the pool: the workers' runners are stopped before their folders go
    WorkerPool pool_;
};

}  // namespace

CampaignOutcome runCampaign(const CampaignConfig& config) {
    checkConfig(config);
    CampaignIdentity identity;
    identity.sides = resolveSides(config.bots);
    identity.pairing = pairingName(config.pairing);
    identity.roundsPerBattle = config.roundsPerBattle;
    identity.battles = config.battles;
    identity.seed = config.seed;
    // Compiled before the results file is opened: a file of other builds is refused.
    identity.builds = compileSides(config.bots, identity.sides);
    std::vector<Gate> gates;
    for (const std::string& text : config.gates) {
        gates.push_back(parseGate(text));
        checkGate(gates.back(), identity, config.sprt.has_value());
    }
    // A worker's server may be gone when its standard input is written to.
    (void)std::signal(SIGPIPE, SIG_IGN);

    CampaignOutcome outcome;
    outcome.resultsFile = config.resultsFile;
    {
        LedgerWriter writer(config.resultsFile, identity);
        outcome.buildsUnrecorded = writer.existing().identity.builds.empty();
        std::vector<int> pending;
        for (int k = 0; k < config.battles; ++k) {
            if (!inShard(k, config.shard, groupSize(static_cast<int>(identity.sides.size()), identity.pairing))) {
                continue;
            }
            if (writer.done(k)) {
                ++outcome.resumed;
            } else {
                pending.push_back(k);
            }
        }
        CampaignTally tally = tallyLedger(writer.existing());
        // A campaign resumed after its sequential test had already decided
        // plays no more.
        if (config.sprt) {
            if (const auto h2h = headToHead(identity, tally, std::nullopt);
                h2h && sequentialTest(h2h->count, tallyPairs(writer.existing()).pentanomial, *config.sprt).verdict !=
                           SprtVerdict::Continue) {
                pending.clear();
                outcome.stoppedEarly = true;
            }
        }
        if (!pending.empty()) {
            const std::string staging = config.stagingDir.empty() ? config.resultsFile + ".sides" : config.stagingDir;
            std::vector<SideSetup> sides = prepareSides(config.bots, staging);
            const int workers =
                std::min(config.workers == 0 ? processorCount() : config.workers, static_cast<int>(pending.size()));
            Campaign campaign(config, identity, std::move(sides), writer, std::move(pending), std::move(tally),
                              outcome.resumed);
            campaign.run(workers);
            outcome.played = campaign.played();
            outcome.longLivedRunners = campaign.longLivedRunners();
            outcome.stoppedEarly = outcome.stoppedEarly || campaign.stoppedEarly();
        }
    }
    outcome.summary = summarize(readLedger(config.resultsFile), config.sprt);
    outcome.verdict = evaluate(outcome.summary, gates, config.allowFailures);
    return outcome;
}

}  // namespace battle_test::campaign
