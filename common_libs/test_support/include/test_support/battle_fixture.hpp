// The battle-runner output of one round of Vireo against SittingDuck that
// Vireo wins: the text the test program's fixture suite parses, and the
// battle the tests of the library and the program play with it.
#pragma once

#include <string_view>

namespace test_support {

inline constexpr std::string_view kBattleFixture =
    R"({"event":"game_started","bots":["Vireo","SittingDuck"]})"
    "\n"
    R"({"event":"round_ended","round":1,"results":[{"name":"Vireo","score":100,"rank":1,"survived":true},)"
    R"({"name":"SittingDuck","score":0,"rank":2,"survived":false}]})"
    "\n"
    R"({"event":"battle_ended","results":[{"name":"Vireo","totalScore":100,"rank":1,"firstPlaces":1,)"
    R"("survivalCount":1},{"name":"SittingDuck","totalScore":0,"rank":2,"firstPlaces":0,"survivalCount":0}]})"
    "\n";

}  // namespace test_support
