// A variant for the program's own tests: the fixture loses its battle-end
// line, so that the fixture test fails the way a broken parser would make it
// fail.
#include <test_support/battle_fixture.hpp>
#include "test_basic_battle.hpp"

int main(int argc, char** argv) {
    vireo_tests::ProgramOptions options;
    const std::string_view fixture = test_support::kBattleFixture;
    options.fixture = fixture.substr(0, fixture.find(R"({"event":"battle_ended")"));
    return vireo_tests::runTestProgram(argc, argv, options);
}
