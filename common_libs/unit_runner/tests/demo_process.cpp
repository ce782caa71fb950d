#include "demo_process.hpp"

namespace unit_runner_test {

DemoRun runDemo(const std::string& program, const std::string& scenario, const DemoOptions& options) {
    test_support::ProgramOptions run;
    run.args = options.args;
    run.dropEnvPrefixes = {"UT_", "GOLDEN_"};
    run.env.emplace_back("GOLDEN_SCENARIO", scenario);
    run.env.insert(run.env.end(), options.env.begin(), options.env.end());
    run.stdoutKind = options.stdoutKind;
    run.limit = std::chrono::seconds(60);
    return test_support::runProgram(program, run);
}

}  // namespace unit_runner_test
