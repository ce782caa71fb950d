// Battle campaigns: many battles between bots, played by parallel workers,
// kept in a ledger (campaign_results.hpp) and turned into statistics and a
// verdict (campaign_stats.hpp, campaign_verdict.hpp).
//
// The schedule is a pure function of the campaign: battle k always has the
// same bots, in the same start order, with the same seed, whichever worker
// or machine plays it; a shard is a filter on battle indexes. Each worker
// owns a battle server of its own (the same command line as the server
// manager's), kept for all its battles, and tells it each battle's seed
// before the battle starts: a line "seed <n>" on the server's standard
// input, which the offline server answers with "Seed of the next games:
// <n>". A server that does not answer (the real one) plays unseeded, and
// the ledger and report say so. Battles are played by the battle-runner
// tool with the same settings (TR_*) as a single battle.
#pragma once

#include <battle_test/campaign_recordings.hpp>
#include <battle_test/campaign_results.hpp>
#include <battle_test/campaign_stats.hpp>
#include <battle_test/campaign_verdict.hpp>
#include <battle_test/errors.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test::campaign {

// A campaign that cannot be run as configured (bad numbers, too few bots,
// two sides that cannot be told apart, a bad shard). The message says what.
class ConfigError : public CatchableError {
public:
    using CatchableError::CatchableError;
    [[nodiscard]] const char* kind() const noexcept override { return "ConfigError"; }
};

// Who fights in a battle: every side ("all"), the first side against each
// other side in turn ("gauntlet"), or the first two sides (two versions of
// a bot) each against the same further side on the same seed ("versions";
// with two sides alone, head to head as "all").
enum class Pairing { All, Gauntlet, Versions };
[[nodiscard]] const char* pairingName(Pairing pairing);  // "all", "gauntlet", "versions"
// Nothing for any other text.
[[nodiscard]] std::optional<Pairing> parsePairing(std::string_view text);

// One side: a bot directory and the label that names it in the ledger and
// the reports. An empty label means the bot's name from its configuration
// file (<dir>/<dir name>.json); when two sides would get the same label,
// the later ones get "-2", "-3", ... appended.
struct BotSide {
    std::string dir;
    std::string label;
};

// Battle k belongs to shard `index` of `count` when its group (k / groupSize,
// campaign_pairs.hpp's groupSize) % count == index: a shard holds whole
// groups, so the battles that share a seed are counted together.
struct Shard {
    int index = 0;
    int count = 1;
    friend bool operator==(const Shard&, const Shard&) = default;
};
// "INDEX/COUNT", 0 <= INDEX < COUNT. ConfigError otherwise.
[[nodiscard]] Shard parseShard(std::string_view text);
[[nodiscard]] bool inShard(int battle, Shard shard, int groupSize = 1);

// The shard that a batch system gives this process through its environment,
// looked up in this order:
//   SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT (an array job's task; the id
//     counts from SLURM_ARRAY_TASK_MIN, 0 when unset, so --array=1-4 works);
//   CI_NODE_INDEX, CI_NODE_TOTAL (GitLab's parallel jobs; the index there
//     counts from 1);
//   JOB_COMPLETION_INDEX (a Kubernetes Indexed Job; counts from 0), with
//     `indexedJobCount`, the Job's completions, which the variables do not
//     give: ConfigError when it is missing.
// Nothing when none is set; ConfigError for values that are no shard.
[[nodiscard]] std::optional<Shard> shardFromEnvironment(std::optional<int> indexedJobCount);

// One battle of the schedule.
struct ScheduledBattle {
    int index = 0;
    std::vector<int> sides;  // side indexes (campaign order), in start order
    std::uint64_t seed = 0;  // the server's seed for this battle
    friend bool operator==(const ScheduledBattle&, const ScheduledBattle&) = default;
};

// Battle `index` of a campaign with `sideCount` sides. Battles come in
// groups that share a seed and play it once from every start order: for two
// bots a battle and the next one swap the order, so an advantage of a start
// position cancels out. With "all" a group has one battle per side (the
// order rotated by one each time); with "gauntlet" a group is two battles
// against one opponent, the opponents taken in turn; with "versions" (three
// sides or more) a group is four battles: the first side against one
// opponent, then the second side against it, each from both start orders,
// the opponents taken in turn. The seed is derived
// from `campaignSeed` and the group's number alone.
[[nodiscard]] ScheduledBattle scheduleBattle(int sideCount, Pairing pairing, std::uint64_t campaignSeed, int index);

// What a campaign reports while it runs, after each battle it finished.
struct Progress {
    int played = 0;   // battles finished by this run (failed ones included)
    int failed = 0;   // of those, failed
    int toPlay = 0;   // battles this run set out to play (its shard, minus those in the file)
    int resumed = 0;  // battles of this shard already in the file at the start
    double roundsPerSecond = 0;
    double secondsLeft = -1;          // below 0 while unknown
    std::optional<Interval> winRate;  // the first side's, over every counted battle of this file
    std::optional<SprtResult> sprt;   // when SPRT parameters are given and there are two sides
    bool seeded = true;               // false once a battle ran unseeded
};

struct CampaignConfig {
    std::vector<BotSide> bots;  // 2 or more
    Pairing pairing = Pairing::All;
    int roundsPerBattle = 1;
    int battles = 1;
    std::uint64_t seed = 1;
    int workers = 0;  // 0: the number of processors
    Shard shard;
    bool allowFailures = false;
    std::optional<SprtParameters> sprt;  // also stops the campaign once the test accepts a hypothesis
    std::vector<std::string> gates;      // gate texts (campaign_verdict.hpp)
    std::string resultsFile;             // the ledger; required
    // Where copies of sides that need a name of their own are made (see
    // runCampaign); empty: "<resultsFile>.sides".
    std::string stagingDir;
    std::int64_t battleTimeoutMs = 120000;  // per battle, for the battle runner
    // Which battles' recordings are kept (campaign_recordings.hpp).
    Recordings recordings = Recordings::FailedAndLost;
    std::function<void(const Progress&)> onProgress;
};

// The sides as the campaign names them, checked: labels (given or derived)
// unique, and each side's bot read from its configuration file ("<name>
// <version>"; the directory's name when the file cannot be read).
// ConfigError for fewer than two sides.
[[nodiscard]] std::vector<Side> resolveSides(const std::vector<BotSide>& bots);

struct CampaignOutcome {
    std::string resultsFile;
    Summary summary;  // of the whole results file
    Verdict verdict;
    int played = 0;             // battles played by this run
    int resumed = 0;            // battles of this shard found in the file
    bool stoppedEarly = false;  // the sequential test accepted a hypothesis
    // The results file was written before builds were recorded: its battles
    // are counted with this run's, but nothing says they were played by the
    // same builds (the header of an append-only file is not rewritten).
    bool buildsUnrecorded = false;
    // How this run played its battles: one CampaignBattleRunner per worker,
    // kept for all its battles (when TR_BATTLE_RUNNER_DIR holds
    // CampaignBattleRunner.class), else a TestBattleRunner per battle.
    bool longLivedRunners = false;
};

// Runs the campaign: checks the configuration and gates (ConfigError,
// GateError), compiles each bot directory once and takes each side's build
// (campaign_results.hpp's SideBuild), opens the results file (LedgerError
// when it belongs to another campaign or holds battles of other builds),
// starts the workers' servers and plays every battle of the shard not yet in the file, each
// appended to the file when it ends. A battle whose bot crashes or leaves
// is kept as a failure naming that side. Two sides whose bots have the same
// name are told apart by copies of their directories in the staging folder
// whose configuration names them by their labels (every other entry a
// symbolic link to the original): the battle runner and the bots then see
// two names. That needs bots that take their name from their configuration
// file or the booter's BOT_NAME, as the booter intends.
//
// Every server and battle runner it starts is stopped before it returns or
// throws; SIGPIPE is ignored from the first call on. Errors of the platform
// (a server that does not start, a compile that fails) pass on as the
// library's errors; battles already written stay in the file, and running
// the same campaign again resumes it.
[[nodiscard]] CampaignOutcome runCampaign(const CampaignConfig& config);

}  // namespace battle_test::campaign
