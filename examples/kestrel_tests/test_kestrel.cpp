// test_kestrel: battle tests of the bot Kestrel on the BattleTest package.
// The fixture suite reads a battle Kestrel lost; the battle suite plays
// Kestrel against Crow on a Tank Royale server, when the JAR files are there.
#include <battle_test/battle_result.hpp>
#include <battle_test/child_cleanup.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/settings.hpp>
#include <battle_test/test_framework.hpp>
#include <unit_runner/unit_runner.hpp>

#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Two rounds of Kestrel against Crow as the battle runner prints them: Crow
// wins both.
constexpr std::string_view kTwoRoundsLost =
    R"({"event":"game_started","bots":["Kestrel","Crow"]})"
    "\n"
    R"({"event":"round_ended","round":1,"results":[{"name":"Crow","score":70,"rank":1,"survived":true},)"
    R"({"name":"Kestrel","score":20,"rank":2,"survived":false}]})"
    "\n"
    R"({"event":"round_ended","round":2,"results":[{"name":"Crow","score":55,"rank":1,"survived":true},)"
    R"({"name":"Kestrel","score":40,"rank":2,"survived":false}]})"
    "\n"
    R"({"event":"battle_ended","results":[{"name":"Crow","totalScore":125,"rank":1,"firstPlaces":2,)"
    R"("survivalCount":2},{"name":"Kestrel","totalScore":60,"rank":2,"firstPlaces":0,"survivalCount":0}]})"
    "\n";

constexpr std::int64_t kRounds = 3;
constexpr std::int64_t kBattleTimeLimitMs = 180000;

int runSuites() {
    unit_runner::suite("parseServerOutput", [] {
        unit_runner::test("parses a 2-round battle Kestrel lost", [] {
            const battle_test::BattleResult r = battle_test::parseServerOutput(kTwoRoundsLost);
            CHECK(r.bots == Texts{"Kestrel", "Crow"});
            CHECK(r.rounds.size() == 2);
            CHECK(r.rounds.at(1).round == 2);
            CHECK(r.rounds.at(1).results.at(1).name == "Kestrel");
            CHECK(r.rounds.at(1).results.at(1).survived == false);
            CHECK(r.results.at(1).totalScore == 60);
            CHECK(r.winners == Texts{"Crow"});
        });
    });

    // The real battle needs the Tank Royale server and runner JARs (under the
    // projects root, or named by TR_SERVER_JAR and TR_BATTLE_RUNNER).
    if (!battle_test::isRegularFile(battle_test::serverJarPath()) ||
        !battle_test::isRegularFile(battle_test::runnerJarPath())) {
        std::cout << "Skipping Kestrel's battles: JAR files not found (set TR_SERVER_JAR / TR_BATTLE_RUNNER)"
                  << std::endl;
        return unit_runner::programResult();
    }

    unit_runner::suite("Kestrel battles", [] {
        unit_runner::test("plays 3 rounds against Crow", [] {
            // Each bot folder holds src/<name>.nim; runBattle compiles both.
            const std::string root = battle_test::workspaceRoot();
            const battle_test::BattleResult r =
                battle_test::runBattle({root + "/Kestrel", root + "/adversaries/Crow"}, kRounds, kBattleTimeLimitMs);
            CHECK(r.rounds.size() == 3);
            CHECK(r.results.size() == 2);
            for (const battle_test::BotBattleResult& bot : r.results) {
                CHECK(bot.totalScore >= 0);
            }
        });
    });
    return unit_runner::programResult();
}

}  // namespace

int main(int argc, char** argv) {
    // The library's errors are reported with their own kind names.
    unit_runner::describeErrors<battle_test::CatchableError>(
        [](const battle_test::CatchableError& e) { return e.kind(); });
    // Ended by a signal, the program stops the server and whatever else it
    // started before it dies.
    unit_runner::setSignalCleanup(battle_test::terminateLiveChildren);
    return unit_runner::runMain(argc, argv, runSuites);
}
