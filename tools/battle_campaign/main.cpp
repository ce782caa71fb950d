// battle_campaign: runs a battle campaign (or merges the results of its
// shards) and prints the report; the library plays, this front end prints.
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_base.hpp>
#include <battle_test/campaign_recordings.hpp>
#include <battle_test/campaign_report.hpp>
#include <battle_test/child_cleanup.hpp>
#include <battle_test/errors.hpp>
#include "options.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace battle_test::campaign;
using battle_campaign::Command;
using battle_campaign::Options;

// When the program started: the JUnit report's time.
const auto kStart = std::chrono::steady_clock::now();

// Ended by a request to stop: the children (servers, battle runners and
// their bots) are stopped at once, then the program dies by the signal.
// Battles written so far stay in the results file.
extern "C" void onStopSignal(int sig) {
    // Stop the children first, because the raise ends the program and nothing after it could do
    // so. The default action has to be back in place before the raise, or the signal would only
    // enter this handler again.
    battle_test::terminateLiveChildren();
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

// printf-style formatting into a string.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    std::array<char, 256> text{};
    const int n = std::snprintf(text.data(), text.size(), pattern, args...);
    // snprintf returns the length the whole text would have had, or a negative number on failure,
    // so it can't serve as the length directly: 300 becomes 255, the most the buffer holds beside
    // its null, and -1 becomes 0.
    return {text.data(), static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(text.size()) - 1))};
}

// Rounds to whole seconds before choosing the form, so 3599.6 gives 1h00m and not 60m00s. 3725
// gives 1h02m and 125 gives 2m05s; a negative time gives a question mark.
std::string duration(double seconds) {
    if (seconds < 0) return "?";
    const long s = std::lround(seconds);
    return s >= 3600 ? format("%ldh%02ldm", s / 3600, s / 60 % 60) : format("%ldm%02lds", s / 60, s % 60);
}

// One line, rewritten in place on the terminal.
void printProgress(const Progress& p, const std::string& firstLabel) {
    // The carriage return and the erase sequence clear the row first, so a shorter line leaves no
    // tail of a longer one. The 256-byte limit of format() applies to each piece, not to the whole
    // line.
    std::string line = format("\r\033[K%d/%d battles, %d failed, %.1f rounds/s, %s left", p.played, p.toPlay, p.failed,
                              p.roundsPerSecond, duration(p.secondsLeft).c_str());
    if (p.sprt) {
        line += format(", LLR %.2f [%.2f, %.2f]", p.sprt->llr, p.sprt->lower, p.sprt->upper);
    } else if (p.winRate) {
        line += format(", %s win rate [%.3f, %.3f]", firstLabel.c_str(), p.winRate->low, p.winRate->high);
    }
    if (!p.seeded) line += ", unseeded";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Prints the report and writes the report files; the exit status. A run's
// JSON also says how its battles were played (`battleRunner`); its HTML and
// JUnit reports link the replays kept beside `resultsFile`.
int report(const Options& o, const Summary& summary, const Verdict& verdict, const std::string& battleRunner = "",
           const std::string& resultsFile = "") {
    const std::vector<KeptReplay> replays = resultsFile.empty() ? std::vector<KeptReplay>() : keptReplays(resultsFile);
    std::string json = o.json ? renderJson(summary, verdict) : std::string();
    if (!battleRunner.empty() && json.size() > 1 && json.back() == '}') {
        // The insertion goes before the closing brace and starts with a comma, so the object needs
        // a member already: {"a":1} becomes {"a":1,"battleRunner":"per worker"}. Nothing is
        // escaped, which fits the two fixed phrases run() passes.
        json.insert(json.size() - 1, R"(,"battleRunner":")" + battleRunner + "\"");
    }
    // Printed and flushed before any file is written, so a failing write below doesn't cost the
    // user the report on standard output.
    std::cout << (o.json ? json + "\n" : renderTable(summary, verdict)) << std::flush;
    if (!o.htmlFile.empty()) {
        const std::vector<ReplayLink> links =
            replays.empty() ? std::vector<ReplayLink>() : replayLinks(replays, readLedger(resultsFile), o.htmlFile);
        writeReportFile(o.htmlFile, renderHtml(summary, verdict, links));
    }
    if (const char* junit = std::getenv("UT_JUNIT_XML"); junit != nullptr) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
        writeReportFile(junit, renderJunitXml(summary, verdict, "battle_campaign", seconds, replayPages(replays)));
    }
    return verdict.passed ? 0 : 1;
}

// --base: the bot as of the revision becomes the second side.
void addBase(Options& o) {
    CampaignConfig& c = o.config;
    const std::string cache = o.baseCache.empty() ? defaultBaseCache() : o.baseCache;
    const BaseCheckout base = checkoutBase(c.bots.front().dir, *o.baseRevision, cache);
    std::cerr << "battle_campaign: base " << *o.baseRevision << " is commit " << base.commit << " (" << base.dir
              << ")\n";
    c.bots.front().label = "new";
    // Versions pairing takes the first two bots as the two versions, so the base goes right behind
    // the bot: [bot, opponent] becomes [new, base, opponent].
    c.bots.insert(c.bots.begin() + 1, BotSide{base.dir, "base (" + base.shortCommit + ")"});
    c.pairing = Pairing::Versions;
}

// The order counts: the base side has to be in the bot list before the sides are resolved, and the
// shard has to be known before the results file can be named.
int run(Options& o) {
    CampaignConfig& c = o.config;
    if (o.baseRevision) addBase(o);
    // Becomes true for a shard from the environment too, so that the default file name carries it.
    // With --shard given, the environment isn't read.
    bool sharded = o.shard.has_value();
    if (o.shard) {
        c.shard = *o.shard;
    } else if (const auto fromEnv = shardFromEnvironment(o.shardCount)) {
        c.shard = *fromEnv;
        sharded = true;
    }
    // Only a name given by the user is passed on; an empty one makes resultsFileName() choose the
    // default that fits the shard.
    c.resultsFile = battle_campaign::resultsFileName(o.resultsGiven ? c.resultsFile : "", c.shard, sharded);
    const bool live = ::isatty(STDERR_FILENO) == 1;
    const std::vector<Side> sides = resolveSides(c.bots);
    if (live) {
        c.onProgress = [label = sides.front().label](const Progress& p) { printProgress(p, label); };
    }
    const CampaignOutcome outcome = runCampaign(c);
    if (live && outcome.played > 0) std::fputs("\r\033[K", stderr);
    if (outcome.buildsUnrecorded) {
        std::cerr << "battle_campaign: " << outcome.resultsFile
                  << " records no builds (written by an older battle_campaign): its battles are counted with this "
                     "run's unchecked\n";
    }
    if (outcome.resumed > 0) {
        std::cerr << "battle_campaign: " << outcome.resumed << " battles were already in " << outcome.resultsFile
                  << "\n";
    }
    if (outcome.stoppedEarly) std::cerr << "battle_campaign: the sequential test decided; stopped early\n";
    // Which battle runner played: say so, as it changes the pace, not the results.
    std::string battleRunner;
    // With nothing played the phrase stays empty, and report() then leaves battleRunner out of the
    // JSON.
    if (outcome.played > 0) {
        battleRunner = outcome.longLivedRunners ? "per worker" : "per battle";
        std::cerr << "battle_campaign: battles played by "
                  << (outcome.longLivedRunners ? "one CampaignBattleRunner per worker"
                                               : "a TestBattleRunner per battle (no CampaignBattleRunner.class in the "
                                                 "battle-runner folder)")
                  << "\n";
    }
    if (const std::vector<KeptReplay> kept = keptReplays(outcome.resultsFile); !kept.empty()) {
        std::uintmax_t bytes = 0;
        for (const KeptReplay& replay : kept) bytes += replay.bytes;
        std::cerr << "battle_campaign: " << kept.size() << " battle recordings with replay pages ("
                  << format("%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0)) << " MiB) in "
                  << recordingsDir(outcome.resultsFile) << "\n";
    }
    // The reports are written before the change is judged, so a weaker change still gets them; it
    // then turns even a passing status into 1.
    const int status = report(o, outcome.summary, outcome.verdict, battleRunner, outcome.resultsFile);
    if (o.baseRevision) {
        if (const auto change = changeVerdict(outcome.summary); change && change->change == Change::Weaker) {
            std::cerr << "battle_campaign: the change is weaker than " << change->base << "\n";
            return 1;
        }
    }
    return status;
}

int merge(const Options& o) {
    const Ledger ledger = mergeLedgers(o.inputs);
    // Written before the gates are read, so a bad gate ends the merge with the merged file already
    // in place.
    if (!o.mergeOutput.empty()) writeLedger(o.mergeOutput, ledger);
    std::vector<Gate> gates;
    for (const std::string& text : o.config.gates) {
        gates.push_back(parseGate(text));
        // The check needs the identity of the merged campaign, so it can't be done while the
        // options are parsed.
        checkGate(gates.back(), ledger.identity, o.config.sprt.has_value());
    }
    const Summary summary = summarize(ledger, o.config.sprt);
    return report(o, summary, evaluate(summary, gates, o.config.allowFailures));
}

}  // namespace

int main(int argc, char** argv) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) (void)std::signal(sig, onStopSignal);
    Options options;
    // Mistakes in what the user gave (command line, configuration, gate, results file) end with 2,
    // failures while running with 1. The handler for std::exception has to stay last: UsageError
    // derives from it and would otherwise lose its own status and the hint at --help.
    try {
        options = battle_campaign::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.command == Command::Help) {
            std::cout << battle_campaign::helpText();
            return 0;
        }
        return options.command == Command::Merge ? merge(options) : run(options);
    } catch (const battle_campaign::UsageError& e) {
        std::cerr << "battle_campaign: " << e.what() << "\nTry 'battle_campaign --help'.\n";
        return 2;
    } catch (const ConfigError& e) {
        std::cerr << "battle_campaign: " << e.what() << "\n";
        return 2;
    } catch (const GateError& e) {
        std::cerr << "battle_campaign: " << e.what() << "\n";
        return 2;
    } catch (const LedgerError& e) {
        std::cerr << "battle_campaign: " << e.what() << "\n";
        return 2;
    } catch (const battle_test::CatchableError& e) {
        std::cerr << "battle_campaign: " << e.what() << " [" << e.kind() << "]\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "battle_campaign: " << e.what() << "\n";
        return 1;
    }
}
