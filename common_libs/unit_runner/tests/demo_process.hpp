// Runs the golden demo program as a child process and gathers its whole
// standard output, standard error and wait status.
#pragma once

#include <test_support/program_run.hpp>

#include <string>
#include <utility>
#include <vector>

namespace unit_runner_test {

using test_support::StdoutKind;
using DemoRun = test_support::ProgramRun;

struct DemoOptions {
    std::vector<std::string> args;                         // the test filters
    std::vector<std::pair<std::string, std::string>> env;  // set on top of a clean environment
    StdoutKind stdoutKind = StdoutKind::Pipe;
};

// Starts `program` with GOLDEN_SCENARIO=`scenario` and the options; the
// environment is this process's, less every UT_* and GOLDEN_* variable. The
// child's signal dispositions and mask are reset to the defaults, so what it
// ignores it ignores by itself. Gives up after 60 seconds (the child is then
// killed and `timedOut` set). Throws std::system_error when it cannot start.
DemoRun runDemo(const std::string& program, const std::string& scenario, const DemoOptions& options);

}  // namespace unit_runner_test
