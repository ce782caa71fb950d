// test_vireo_strength: is Vireo still as strong? A campaign of battles
// against SittingDuck, checked through the statistics the library returns.
// A second program beside test_basic_battle, in its style: suites and tests
// of the unit-test runner, the same TR_* settings, the same exit status.
#include <battle_test/campaign.hpp>
#include <battle_test/child_cleanup.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/settings.hpp>
#include <unit_runner/unit_runner.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

using namespace battle_test::campaign;

// 20 one-round battles; Vireo must win at least 90% of them.
constexpr int kBattles = 20;
constexpr double kWinShare = 0.9;

// A results file of this run alone, under the temporary folder: each run
// plays the whole campaign.
std::string freshResultsFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vireo-strength-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) throw battle_test::OSError("cannot make a folder for the results");
    return dir + "/results.jsonl";
}

int runSuites() {
    const std::string root = battle_test::workspaceRoot();
    if (!battle_test::isRegularFile(battle_test::serverJarPath()) ||
        !battle_test::isRegularFile(battle_test::runnerJarPath())) {
        std::cout << "Skipping strength tests: JAR files not found (set TR_SERVER_JAR / TR_BATTLE_RUNNER to override)"
                  << std::endl;
        return unit_runner::programResult();
    }
    unit_runner::suite("Vireo strength", [&root] {
        unit_runner::test("wins at least 90% of 20 battles vs SittingDuck", [&root] {
            CampaignConfig config;
            config.bots = {{root + "/Vireo_garage", ""},
                           {root + "/common_libs/test_framework/adversaries/SittingDuck", ""}};
            config.battles = kBattles;
            config.seed = 2024;
            config.resultsFile = freshResultsFile();
            const CampaignOutcome outcome = runCampaign(config);
            std::filesystem::remove_all(std::filesystem::path(config.resultsFile).parent_path());

            CHECK(outcome.summary.battles == kBattles);
            CHECK(outcome.summary.failures.empty());
            CHECK(outcome.summary.unseededBattles == 0);
            CHECK(outcome.summary.sides.size() == 2);
            const SideStats& vireo = outcome.summary.sides.at(0);
            CHECK(vireo.label == "Vireo");
            CHECK(vireo.tally.firsts >= kWinShare * kBattles);
            CHECK(vireo.survivalRate >= kWinShare);
        });
    });
    return unit_runner::programResult();
}

}  // namespace

int main(int argc, char** argv) {
    unit_runner::describeErrors<battle_test::CatchableError>(
        [](const battle_test::CatchableError& e) { return e.kind(); });
    unit_runner::setSignalCleanup(battle_test::terminateLiveChildren);
    return unit_runner::runMain(argc, argv, runSuites);
}
