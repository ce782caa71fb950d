// test_basic_battle: Vireo's battle tests as they ship.
#include "test_basic_battle.hpp"

int main(int argc, char** argv) { return vireo_tests::runTestProgram(argc, argv, {}); }
