// Battle tests of Vireo: the output parser on a known battle, then a real
// one-round battle against SittingDuck on a Tank Royale server.
#include "test_basic_battle.hpp"

#include <battle_test/battle_result.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/settings.hpp>
#include <battle_test/test_framework.hpp>
#include <unit_runner/unit_runner.hpp>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

using battle_test::BattleResult;
using battle_test::BotBattleResult;
using Texts = std::vector<std::string>;

namespace vireo_tests {

namespace {

// The integration battle: one round, and at most two minutes for the battle
// runner.
constexpr std::int64_t kRounds = 1;
constexpr std::int64_t kBattleTimeLimitMs = 120000;

namespace fixture {
// The two suites keep their results in separate namespaces, so both can call theirs r, the name
// that shows up in the failure reports, without sharing one object.
BattleResult r;
}

namespace integration {
// The two paths serve the check that decides between skipping and battling; runBattle is not
// handed them.
std::string serverJar;
std::string runnerJar;
BattleResult r;
// Both entries stay default-constructed when the battle gives no result under their name, which is
// why the test checks the names as well as the scores.
BotBattleResult vir;
BotBattleResult duck;

// Vireo comes first and the adversary second. The report test relies on this order, both for the
// compiles and for the runner's last argument.
std::vector<std::string> botDirs(const ProgramOptions& options) {
    const std::string root = battle_test::workspaceRoot();
    return {root + "/Vireo_garage", root + "/" + options.adversaryDir};
}
}  // namespace integration

}  // namespace

int runSuites(const ProgramOptions& options) {
    unit_runner::suite("parseServerOutput", [&options] {
        unit_runner::test("parses a 1-round battle fixture", [&options] {
            using fixture::r;
            r = battle_test::parseServerOutput(options.fixture);
            CHECK(r.bots == Texts{"Vireo", "SittingDuck"});
            CHECK(r.rounds.size() == 1);
            // A failed CHECK does not end the test, so at() is used here: with no round or no
            // result it throws instead of reading past the end.
            CHECK(r.rounds.at(0).results.at(0).name == "Vireo");
            CHECK(r.rounds.at(0).results.at(0).survived == true);
            CHECK(r.results.size() == 2);
            CHECK(r.winners == Texts{"Vireo"});
        });
    });

    integration::serverJar = battle_test::serverJarPath();
    integration::runnerJar = battle_test::runnerJarPath();
    // One unusable path is enough to skip. An empty path, a missing file and a directory all count
    // as unusable.
    if (!battle_test::isRegularFile(integration::serverJar) || !battle_test::isRegularFile(integration::runnerJar)) {
        std::cout
            << "Skipping integration tests: JAR files not found (set TR_SERVER_JAR / TR_BATTLE_RUNNER to override)"
            << std::endl;
        // A fixture failure must still fail the run.
        return unit_runner::programResult();
    }

    unit_runner::suite("Vireo integration battles", [&options] {
        unit_runner::test("completes 1 round vs SittingDuck without crashing", [&options] {
            using namespace integration;
            r = battle_test::runBattle(botDirs(options), kRounds, kBattleTimeLimitMs);
            CHECK(r.rounds.size() == 1);
            CHECK(r.results.size() == 2);
            for (const auto& entry : r.results) {
                // The last entry of a name wins: with two Vireo entries scoring 10 and then -7,
                // vir ends up with -7.
                if (entry.name == "Vireo") vir = entry;
                if (entry.name == "SittingDuck") duck = entry;
            }
            CHECK(vir.name == "Vireo");
            CHECK(duck.name == "SittingDuck");
            CHECK(vir.totalScore >= 0);
            CHECK(duck.totalScore >= 0);
            for (const auto& rnd : r.rounds) {
                CHECK(rnd.results.size() == 2);
                for (const auto& br : rnd.results) CHECK(br.score >= 0);
            }
        });
    });
    return unit_runner::programResult();
}

// The error description has to be registered before runMain starts the suites. It supplies the
// kind at the end of an exception's report, such as [IOError].
int runTestProgram(int argc, char** argv, const ProgramOptions& options) {
    // The library's errors are reported with their own kind names.
    unit_runner::describeErrors<battle_test::CatchableError>(
        [](const battle_test::CatchableError& e) { return e.kind(); });
    return unit_runner::runMain(argc, argv, [&options] { return runSuites(options); });
}

}  // namespace vireo_tests
