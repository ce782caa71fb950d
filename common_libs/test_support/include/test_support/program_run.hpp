// Runs a program to its end as a child process and gathers what it wrote
// and how it ended, for tests of whole programs.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

enum class StdoutKind {
    Pipe,        // an ordinary pipe, read to its end
    ClosedPipe,  // a pipe whose reading end is closed before the child starts
    Terminal,    // a pseudo-terminal (output with "\r\n" turned back into "\n")
};

struct ProgramOptions {
    std::vector<std::string> args;
    // Set on top of this process's environment, less the variables whose
    // names start with one of `dropEnvPrefixes`.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> dropEnvPrefixes;
    StdoutKind stdoutKind = StdoutKind::Pipe;
    // Standard error into standard output's pipe (`err` stays empty).
    bool stderrToStdout = false;
    // The child is killed (and `timedOut` set) when it runs longer.
    std::chrono::seconds limit{60};
};

struct ProgramRun {
    std::string out;
    std::string err;
    int waitStatus = 0;  // as waitpid gives it
    bool timedOut = false;

    // The exit status, or 128 + the signal that ended the program.
    [[nodiscard]] int exitCode() const;
};

// Starts `program` (a path, not looked up on PATH) with standard input from
// /dev/null, default signal dispositions and an empty signal mask, and reads
// its output until it has ended. Throws std::system_error when it cannot start.
[[nodiscard]] ProgramRun runProgram(const std::string& program, const ProgramOptions& options);

}  // namespace test_support
