// Runs the golden demo program as a child process and gathers its whole
// standard output, standard error and wait status; fills in the expected
// texts' references to the demo's source.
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

// Starts the demo with GOLDEN_SCENARIO=`scenario` and the options; the
// environment is this process's, less every UT_* and GOLDEN_* variable. The
// child's signal dispositions and mask are reset to the defaults, so what it
// ignores it ignores by itself. Gives up after 60 seconds (the child is then
// killed and `timedOut` set). Throws std::system_error when it cannot start.
DemoRun run(const std::string& scenario, const DemoOptions& options = {});

// `text` with {SRC} replaced by the demo's source path and {@marker} by
// "<line>, <column>" of the one CHECK on the demo's source line that ends in
// "// @marker".
std::string expand(const std::string& text);

bool exitedWith(const DemoRun& run, int code);

// How the run ended, and its standard error, for a failure message.
std::string describe(const DemoRun& run);

}  // namespace unit_runner_test
