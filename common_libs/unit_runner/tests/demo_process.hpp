// Runs the golden demo program as a child process and gathers its whole
// standard output, standard error and wait status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace unit_runner_test {

enum class StdoutKind {
    Pipe,        // an ordinary pipe, read to its end
    ClosedPipe,  // a pipe whose reading end is closed before the child starts
    Terminal,    // a pseudo-terminal (output with "\r\n" turned back into "\n")
};

struct DemoOptions {
    std::vector<std::string> args;                         // the test filters
    std::vector<std::pair<std::string, std::string>> env;  // set on top of a clean environment
    StdoutKind stdoutKind = StdoutKind::Pipe;
};

struct DemoRun {
    std::string out;
    std::string err;
    int waitStatus = 0;  // as waitpid gives it
    bool timedOut = false;
};

// Starts `program` with GOLDEN_SCENARIO=`scenario` and the options; the
// environment is this process's, less every UT_* and GOLDEN_* variable. The
// child's signal dispositions and mask are reset to the defaults, so what it
// ignores it ignores by itself. Gives up after 60 seconds (the child is then
// killed and `timedOut` set). Throws std::system_error when it cannot start.
DemoRun runDemo(const std::string& program, const std::string& scenario, const DemoOptions& options);

}  // namespace unit_runner_test
