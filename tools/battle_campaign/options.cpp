/*
 * Turns the command line into an Options value that main() can run, and builds the help text from
 * the same option table, so an option added to the table is both parsed and documented.
 * parseOptions() walks the arguments once: it looks each option up, checks that it fits the
 * command, finds its value and lets the option's own function store it. Rules that concern several
 * options or the bot directories are checked after that walk, when everything is known. Bad input
 * leaves as a UsageError that says what was expected.
 */
#include "options.hpp"

#include <battle_test/campaign.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace battle_campaign {

namespace {

using battle_test::campaign::CampaignConfig;
using battle_test::campaign::ConfigError;

// Bits, so that the parser can test with a bitwise and whether an option fits the command; kBoth
// is kRun and kMerge together. helpText() compares for equality instead.
enum Commands : unsigned { kRun = 1U, kMerge = 2U, kBoth = 3U };

// One row of the table. An empty placeholder marks a flag, whose function is called with an empty
// string; any other option's function gets the text as typed and makes its own checks, if it has
// any.
struct Option {
    std::string_view name;   // without the leading "--"
    std::string_view value;  // the value's placeholder; empty for a flag
    unsigned commands;       // where it applies
    std::string_view help;
    std::function<void(Options&, const std::string&)> apply;
};

// Accepts the text only if the whole of it is a decimal number from min to max, both included.
// from_chars skips no spaces and takes no plus sign, so "+5" is refused; "12x" fails because
// reading stops before the end, and a number too large for long long gives an error code.
long long integer(const std::string& option, const std::string& text, long long min, long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError("--" + option + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", got \"" + text + "\"");
    }
    return value;
}

double number(const std::string& what, std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw UsageError(what + " needs a number, got \"" + std::string(text) + "\"");
    }
    return value;
}

// Loses nothing as long as the value has been through integer() with a maximum that fits an int;
// the largest used here is 100000000.
int toInt(long long v) { return static_cast<int>(v); }

// The option table: the parser and --help both read it.
const std::vector<Option>& table() {
    // Built on the first call and then kept, so the pointers find() returns stay valid. The order
    // of the rows is the order helpText() prints within each section.
    static const std::vector<Option> options = {
        {"pairing", "all|gauntlet|versions", kRun,
         "all: every bot in every battle; gauntlet: the first bot against each other in turn; versions: the "
         "first two bots (two versions of one) each against the others in turn, on the same seeds (default all)",
         [](Options& o, const std::string& v) {
             const auto p = battle_test::campaign::parsePairing(v);
             if (!p) throw UsageError("--pairing is all, gauntlet or versions, got \"" + v + "\"");
             o.config.pairing = *p;
             // Remembered apart from the value, so that --base can refuse even a --pairing that
             // names the default.
             o.pairingGiven = true;
         }},
        {"base", "REV", kRun,
         "compare BOT_DIR with itself as of git revision REV (built once per commit in the base cache): sides "
         "\"new\" and \"base (<short hash>)\", each against the further bots on the same seeds (head to head "
         "without them); the report says weaker, not weaker or stronger, and weaker exits 1",
         [](Options& o, const std::string& v) { o.baseRevision = v; }},
        {"base-cache", "DIR", kRun,
         "where --base keeps the trees of base commits (default $XDG_CACHE_HOME/battle_campaign/base or "
         "~/.cache/battle_campaign/base)",
         [](Options& o, const std::string& v) { o.baseCache = v; }},
        {"rounds", "N", kRun, "rounds per battle (default 1)",
         [](Options& o, const std::string& v) { o.config.roundsPerBattle = toInt(integer("rounds", v, 1, 10000)); }},
        {"battles", "N", kRun, "battles in the campaign, over all shards (default 100)",
         [](Options& o, const std::string& v) { o.config.battles = toInt(integer("battles", v, 1, 100000000)); }},
        {"seed", "N", kRun, "campaign seed: battle k's start positions depend on it and k alone (default 1)",
         [](Options& o, const std::string& v) {
             o.config.seed = static_cast<std::uint64_t>(integer("seed", v, 0, INT64_MAX));
         }},
        {"workers", "N", kRun, "battles played at once, each worker with its own server (default: processors)",
         [](Options& o, const std::string& v) { o.config.workers = toInt(integer("workers", v, 1, 256)); }},
        {"shard", "INDEX/COUNT", kRun,
         "play the battles k with k % COUNT == INDEX; without it the shard comes from SLURM_ARRAY_TASK_ID/"
         "SLURM_ARRAY_TASK_COUNT, CI_NODE_INDEX/CI_NODE_TOTAL (GitLab, from 1) or JOB_COMPLETION_INDEX",
         [](Options& o, const std::string& v) {
             try {
                 o.shard = battle_test::campaign::parseShard(v);
             } catch (const ConfigError& e) {
                 // Thrown again as UsageError so that main() adds the hint at --help.
                 throw UsageError(e.what());
             }
         }},
        {"shard-count", "N", kRun, "the shard count that goes with JOB_COMPLETION_INDEX (a Kubernetes Indexed Job)",
         [](Options& o, const std::string& v) { o.shardCount = toInt(integer("shard-count", v, 1, 1000000)); }},
        {"results", "FILE", kRun,
         "results file, appended to and resumed from; \"{shard}\" in it becomes INDEX-of-COUNT (default "
         "campaign.jsonl, or campaign-INDEX-of-COUNT.jsonl for a shard)",
         [](Options& o, const std::string& v) {
             o.config.resultsFile = v;
             // Tells run() a name typed by the user from the one the configuration starts with.
             o.resultsGiven = true;
         }},
        {"battle-timeout", "SECONDS", kRun, "time limit of one battle (default 120)",
         [](Options& o, const std::string& v) {
             // The option is in seconds and the configuration in milliseconds: 120 becomes 120000.
             o.config.battleTimeoutMs = integer("battle-timeout", v, 1, 86400) * 1000;
         }},
        {"sprt", "elo0=E0,elo1=E1,alpha=A,beta=B[,model=pairs|battles][,bounds=logistic|normalized]", kBoth,
         "sequential test of two bots (defaults 0, 10, 0.05, 0.05): H0 Elo difference elo0 against H1 elo1; "
         "model pairs (default) reads pairs of battles on one seed (generalised SPRT on the pentanomial count), "
         "battles each battle alone; bounds in logistic or normalised Elo; the campaign stops once it decides",
         [](Options& o, const std::string& v) { o.config.sprt = parseSprt(v); }},
        {"gate", "TEXT", kBoth,
         "a condition of the verdict, e.g. 'Vireo win-rate >= 0.9' (the 95% interval's low bound) or 'sprt'; "
         "repeatable",
         [](Options& o, const std::string& v) { o.config.gates.push_back(v); }},
        {"allow-failures", "", kBoth, "failed battles do not fail the verdict",
         [](Options& o, const std::string&) { o.config.allowFailures = true; }},
        {"recordings", "failed-lost|all|none", kRun,
         "which battles' recordings are kept, each with its replay page, in RESULTS.replays/ as battle-K.battle.gz "
         "and battle-K.html: failed battles and those the first bot lost (default), all, or none",
         [](Options& o, const std::string& v) {
             const auto r = battle_test::campaign::parseRecordings(v);
             if (!r) throw UsageError("--recordings is failed-lost, all or none, got \"" + v + "\"");
             o.config.recordings = *r;
         }},
        {"json", "", kBoth, "print the summary as one JSON object instead of the table",
         [](Options& o, const std::string&) { o.json = true; }},
        {"html", "FILE", kBoth, "also write the report as one self-contained HTML page",
         [](Options& o, const std::string& v) { o.htmlFile = v; }},
        {"output", "FILE", kMerge, "merge: also write the merged results file",
         [](Options& o, const std::string& v) { o.mergeOutput = v; }},
        {"help", "", kBoth, "print this help and exit",
         [](Options& o, const std::string&) { o.command = Command::Help; }},
    };
    return options;
}

// Matches whole names only, with no abbreviations; null means the option is unknown.
const Option* find(std::string_view name) {
    for (const Option& o : table()) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// DIR or DIR=LABEL; a whole text that names a directory is a directory.
battle_test::campaign::BotSide side(const std::string& text) {
    // Taking an error code makes is_directory() answer false for a path it can't examine, where
    // the other form would throw.
    std::error_code ec;
    // The last equals sign splits, so a=b=c is directory a=b with label c, unless a=b=c is itself
    // a directory. An empty label means the user named none.
    const std::size_t eq = text.rfind('=');
    if (eq == std::string::npos || std::filesystem::is_directory(text, ec)) return {text, ""};
    if (eq == 0 || eq + 1 == text.size()) throw UsageError("bad bot \"" + text + "\": expected DIR or DIR=LABEL");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace

battle_test::campaign::SprtParameters parseSprt(std::string_view text) {
    battle_test::campaign::SprtParameters p;
    std::set<std::string> seen;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // The item is cut off the text before it is checked, and the loop ends when nothing is
        // left. An empty text therefore keeps the defaults, while an empty item, as in
        // elo0=0,,elo1=10, has no equals sign and is refused.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t eq = item.find('=');
        const std::string key(item.substr(0, eq));
        if (eq == std::string_view::npos || !seen.insert(key).second) {
            throw UsageError("--sprt takes elo0=, elo1=, alpha=, beta=, model=, bounds=, each at most once; got \"" +
                             std::string(item) + "\"");
        }
        const std::string_view word = item.substr(eq + 1);
        if (key == "model") {
            if (word != "pairs" && word != "battles") {
                throw UsageError("--sprt model is pairs or battles, got \"" + std::string(word) + "\"");
            }
            p.model = word == "pairs" ? battle_test::campaign::SprtModel::Pentanomial
                                      : battle_test::campaign::SprtModel::Bernoulli;
            continue;
        }
        if (key == "bounds") {
            if (word != "logistic" && word != "normalized") {
                throw UsageError("--sprt bounds is logistic or normalized, got \"" + std::string(word) + "\"");
            }
            p.bounds = word == "logistic" ? battle_test::campaign::EloModel::Logistic
                                          : battle_test::campaign::EloModel::Normalized;
            continue;
        }
        // The remaining keys take numbers, and the number is read before the key is known to
        // exist: foo=x is reported as a bad number, foo=1 as an unknown key.
        const double v = number("--sprt " + key, word);
        if (key == "elo0") {
            p.elo0 = v;
        } else if (key == "elo1") {
            p.elo1 = v;
        } else if (key == "alpha") {
            p.alpha = v;
        } else if (key == "beta") {
            p.beta = v;
        } else {
            throw UsageError("--sprt has no key \"" + key + "\" (elo0, elo1, alpha, beta, model, bounds)");
        }
    }
    try {
        // Checked only after the last item, as the keys come in any order and a later one may
        // still change p.
        battle_test::campaign::checkSprtParameters(p);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--sprt: ") + e.what());
    }
    return p;
}

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    o.config.battles = 100;
    std::size_t i = 0;
    // The word is the command only in first place; anywhere else it is read like any other
    // argument.
    if (!args.empty() && args[0] == "merge") {
        o.command = Command::Merge;
        i = 1;
    }
    // Fixed before the loop: --help changes o.command, but the options after it are still checked
    // against the command that was typed.
    const unsigned command = o.command == Command::Merge ? kMerge : kRun;
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only texts that begin with two dashes are options, so a single dash or -x counts as a
        // positional argument. A bare -- allows a directory whose name begins with two dashes.
        if (optionsEnd || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            if (a == "-h") {
                o.command = Command::Help;
                continue;
            }
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        const std::size_t eq = a.find('=');
        // The first equals sign ends the name, so the value may hold more of them:
        // --sprt=elo0=0,elo1=10 gives sprt and elo0=0,elo1=10. In --seed=5 the sign is at position
        // 6, and 6 - 2 = 4 characters make the name.
        const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const Option* opt = find(name);
        if (opt == nullptr || (opt->commands & command) == 0U) {
            throw UsageError("unknown option --" + name + (command == kMerge ? " for merge" : ""));
        }
        std::string value;
        if (opt->value.empty()) {
            if (eq != std::string::npos) throw UsageError("--" + name + " takes no value");
        } else if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even if it begins with dashes,
            // and the loop then goes on behind it.
            value = args[++i];
        } else {
            throw UsageError("--" + name + " needs a value (" + std::string(opt->value) + ")");
        }
        // Options are applied in the order typed, so a repeated one overrides the earlier value;
        // --gate adds to a list instead.
        opt->apply(o, value);
    }
    // Help skips the checks below, so it works without bot directories. An unknown option still
    // fails, as the loop has been through the arguments by now.
    if (o.command == Command::Help) return o;
    if (o.command == Command::Merge) {
        if (positional.empty()) throw UsageError("merge needs one or more results files");
        o.inputs = positional;
        return o;
    }
    if (o.baseRevision) {
        if (positional.empty()) throw UsageError("--base needs the bot directory to compare, then any opponents");
        if (o.pairingGiven) throw UsageError("--base sets the pairing itself (versions); leave --pairing out");
        for (const std::string& p : positional) o.config.bots.push_back(side(p));
        // addBase() in main.cpp labels this side itself, so a label typed here would be lost.
        if (!o.config.bots.front().label.empty()) {
            throw UsageError("--base names the sides itself (new, base (<hash>)): give the bot directory alone");
        }
        // The base isn't in the list yet, so one bot here means two sides in the campaign, the
        // number the sequential test needs.
        if (o.config.sprt && o.config.bots.size() != 1) {
            throw UsageError("--sprt with --base plays the two versions head to head: leave the opponents out");
        }
        return o;
    }
    if (positional.size() < 2) throw UsageError("a campaign needs two or more bot directories");
    for (const std::string& p : positional) o.config.bots.push_back(side(p));
    if (o.config.sprt && o.config.bots.size() != 2) throw UsageError("--sprt needs exactly two bots");
    return o;
}

std::string helpText() {
    std::string text =
        "Usage: battle_campaign [OPTIONS] BOT_DIR[=LABEL] BOT_DIR[=LABEL]...\n"
        "       battle_campaign --base REV [OPTIONS] BOT_DIR [OPPONENT_DIR[=LABEL]...]\n"
        "       battle_campaign merge [OPTIONS] RESULTS_FILE...\n"
        "\n"
        "Plays many battles between bots on parallel workers, keeps every battle in a results file\n"
        "(a run with the same file resumes), and reports per bot the win rate with its 95% interval,\n"
        "score and survival, and for two bots the Elo difference and a sequential test. LABEL names a\n"
        "side; two sides whose bots have the same name need labels. merge combines the results files\n"
        "of a campaign's shards into the report one unsharded run gives.\n"
        "\n"
        "Options of a campaign:\n";
    // Takes the options whose mask equals the given one, so those shared by both commands appear
    // once, in their own section, and not under each command.
    const auto list = [&text](unsigned commands) {
        for (const Option& o : table()) {
            if (o.commands != commands) continue;
            text += "  --" + std::string(o.name);
            if (!o.value.empty()) text += " " + std::string(o.value);
            text += "\n      " + std::string(o.help) + "\n";
        }
    };
    list(kRun);
    text += "\nOptions of a campaign and of merge:\n";
    list(kBoth);
    text += "\nOptions of merge:\n";
    list(kMerge);
    text +=
        "\n"
        "Battles use the same settings as the battle test: TR_SERVER_JAR, TR_BATTLE_RUNNER,\n"
        "TR_BATTLE_RUNNER_DIR. UT_JUNIT_XML=FILE also writes the verdict as JUnit XML, one test case\n"
        "per gate. The report goes to standard output; on a terminal a progress line goes to standard\n"
        "error while battles run.\n"
        "\n"
        "Exit status: 0 every gate holds, 1 a gate fails (or failed battles not allowed, or the\n"
        "campaign could not be played, or with --base the change is weaker), 2 bad arguments or a\n"
        "results file of another campaign or of other builds.\n";
    return text;
}

std::string resultsFileName(const std::string& given, const battle_test::campaign::Shard& shard, bool sharded) {
    const std::string tag = std::to_string(shard.index) + "-of-" + std::to_string(shard.count);
    // Without a name only a sharded run gets the tag, which keeps shards that run in one folder
    // out of each other's file.
    if (given.empty()) return sharded ? "campaign-" + tag + ".jsonl" : "campaign.jsonl";
    std::string name = given;
    const std::string_view placeholder = "{shard}";
    // Replaces each occurrence and searches on behind the inserted tag: with shard 1 of 3,
    // {shard}/r-{shard}.jsonl becomes 1-of-3/r-1-of-3.jsonl.
    for (std::size_t at = name.find(placeholder); at != std::string::npos; at = name.find(placeholder, at)) {
        name.replace(at, placeholder.size(), tag);
        at += tag.size();
    }
    return name;
}

}  // namespace battle_campaign
