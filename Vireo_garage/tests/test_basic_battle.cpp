// Battle tests of Vireo: the output parser on a known battle, then a real
// one-round battle against SittingDuck on a Tank Royale server.
#include <battle_test/battle_result.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/settings.hpp>
#include <battle_test/test_framework.hpp>
#include <test_support/battle_fixture.hpp>
#include <unit_runner/unit_runner.hpp>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using battle_test::BattleResult;
using battle_test::BotBattleResult;
using Texts = std::vector<std::string>;

namespace {

using test_support::kBattleFixture;

#ifdef TEST_BASIC_BATTLE_WITHOUT_BATTLE_END
// A build for the program's own tests: the fixture loses its battle-end line,
// so that the fixture test fails the way a broken parser would make it fail.
constexpr std::string_view kFixture = kBattleFixture.substr(0, kBattleFixture.find(R"({"event":"battle_ended")"));
#else
constexpr std::string_view kFixture = kBattleFixture;
#endif

namespace fixture {
BattleResult r;
}

namespace integration {
std::string serverJar;
std::string runnerJar;
BattleResult r;
BotBattleResult vir;
BotBattleResult duck;

std::vector<std::string> botDirs() {
    const std::string root = battle_test::workspaceRoot();
#ifdef TEST_BASIC_BATTLE_ADVERSARY
    // A build for the program's own tests: the adversary is a bot that
    // crashes during the round.
    return {root + "/Vireo_garage", root + "/" TEST_BASIC_BATTLE_ADVERSARY};
#else
    return {root + "/Vireo_garage", root + "/common_libs/test_framework/adversaries/SittingDuck"};
#endif
}
}  // namespace integration

int body() {
    unit_runner::suite("parseServerOutput", [] {
        unit_runner::test("parses a 1-round battle fixture", [] {
            using fixture::r;
            r = battle_test::parseServerOutput(kFixture);
            CHECK(r.bots == Texts{"Vireo", "SittingDuck"});
            CHECK(r.rounds.size() == 1);
            CHECK(r.rounds.at(0).results.at(0).name == "Vireo");
            CHECK(r.rounds.at(0).results.at(0).survived == true);
            CHECK(r.results.size() == 2);
            CHECK(r.winners == Texts{"Vireo"});
        });
    });

    integration::serverJar = battle_test::serverJarPath();
    integration::runnerJar = battle_test::runnerJarPath();
    if (!battle_test::isRegularFile(integration::serverJar) || !battle_test::isRegularFile(integration::runnerJar)) {
        std::cout
            << "Skipping integration tests: JAR files not found (set TR_SERVER_JAR / TR_BATTLE_RUNNER to override)"
            << std::endl;
        // A fixture failure must still fail the run.
        return unit_runner::programResult();
    }

    unit_runner::suite("Vireo integration battles", [] {
        unit_runner::test("completes 1 round vs SittingDuck without crashing", [] {
            using namespace integration;
            r = battle_test::runBattle(botDirs(), 1, 120000);
            CHECK(r.rounds.size() == 1);
            CHECK(r.results.size() == 2);
            for (const auto& entry : r.results) {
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

}  // namespace

int main(int argc, char** argv) {
    // The library's errors are reported with their own kind names.
    unit_runner::describeErrors<battle_test::CatchableError>(
        [](const battle_test::CatchableError& e) { return e.kind(); });
    return unit_runner::runMain(argc, argv, body);
}
