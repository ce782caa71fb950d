// The test program's two suites, shared by test_basic_battle and the variants
// built for the program's own tests; each program's main only picks options.
#pragma once

#include <test_support/battle_fixture.hpp>

#include <string>
#include <string_view>

namespace vireo_tests {

struct ProgramOptions {
    // The battle-runner output the fixture suite parses.
    std::string_view fixture = test_support::kBattleFixture;
    // Vireo's adversary in the integration battle, under the workspace root.
    std::string adversaryDir = "common_libs/test_framework/adversaries/SittingDuck";
};

// The fixture suite, then the skip message or the integration suite; gives
// the program result.
int runSuites(const ProgramOptions& options);

// A test program's whole run: the battle library's errors reported by their
// kinds, and runSuites inside the unit-test runner; gives the exit status.
int runTestProgram(int argc, char** argv, const ProgramOptions& options);

}  // namespace vireo_tests
