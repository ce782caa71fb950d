// A variant for the program's own tests: Vireo's adversary is a bot that
// crashes during the round (CRASHER_BOT_DIR, from the build).
#include "test_basic_battle.hpp"

int main(int argc, char** argv) {
    vireo_tests::ProgramOptions options;
    options.adversaryDir = CRASHER_BOT_DIR;
    return vireo_tests::runTestProgram(argc, argv, options);
}
