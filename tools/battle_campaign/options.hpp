// battle_campaign's command line: one table of options, from which both the
// parser and --help are made.
#pragma once

#include <battle_test/campaign.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace battle_campaign {

// A command line that cannot be run: the message says why (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Command { Run, Merge, Help };

struct Options {
    Command command = Command::Run;
    battle_test::campaign::CampaignConfig config;  // bots, numbers, gates, SPRT, results file
    bool resultsGiven = false;
    std::optional<battle_test::campaign::Shard> shard;  // --shard
    std::optional<int> shardCount;                      // --shard-count, for JOB_COMPLETION_INDEX
    bool json = false;
    std::string htmlFile;
    std::string mergeOutput;          // merge --output
    std::vector<std::string> inputs;  // merge: the results files
    bool pairingGiven = false;
    // --base: config.bots holds the bot directory first, then the opponents;
    // the base side is added once its revision is checked out.
    std::optional<std::string> baseRevision;
    std::string baseCache;  // empty: defaultBaseCache()
};

// Reads the arguments after the program's name. Throws UsageError.
[[nodiscard]] Options parseOptions(const std::vector<std::string>& args);

// "--sprt elo0=0,elo1=10,alpha=0.05,beta=0.05": keys in any order, each at
// most once, missing ones keep their defaults. Throws UsageError.
[[nodiscard]] battle_test::campaign::SprtParameters parseSprt(std::string_view text);

// The help text, made from the option table.
[[nodiscard]] std::string helpText();

// The results file when none is given: "campaign.jsonl", or for a shard
// "campaign-<index>-of-<count>.jsonl". A given name may hold "{shard}",
// which becomes "<index>-of-<count>" ("0-of-1" without a shard).
[[nodiscard]] std::string resultsFileName(const std::string& given, const battle_test::campaign::Shard& shard,
                                          bool sharded);

}  // namespace battle_campaign
