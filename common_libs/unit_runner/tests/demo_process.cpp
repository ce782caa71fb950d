/*
 * Runs the demo program for one scenario and prepares the text its output is compared with.
 * Expected texts hold placeholders instead of paths and positions; expand fills them in by
 * searching the demo's source for marker comments, so moving a CHECK does not break them. The
 * remaining functions read the wait status of a finished run.
 */
#include "demo_process.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace unit_runner_test {
namespace {

const std::string kDemo = GOLDEN_DEMO_PATH;
// Must be the source the demo was built from, or the computed positions will differ from those it
// prints.
const std::string kDemoSource = GOLDEN_DEMO_SOURCE;

std::vector<std::string> demoSourceLines() {
    std::ifstream in(kDemoSource);
    if (!in) {
        throw std::runtime_error("cannot read " + kDemoSource);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "line, column" of the CHECK on the one source line ending in "// @marker".
std::string markerPosition(const std::string& marker) {
    // Read once, on the first call; if reading throws, the next call tries again.
    static const std::vector<std::string> lines = demoSourceLines();
    const std::string tag = "// @" + marker;
    std::string found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The size test comes first because the unsigned subtraction would wrap on a line shorter
        // than the tag.
        if (line.size() >= tag.size() && line.compare(line.size() - tag.size(), tag.size(), tag) == 0) {
            const std::size_t column = line.find("CHECK(");
            // A non-empty found means an earlier line already had this marker.
            if (!found.empty() || column == std::string::npos) {
                throw std::runtime_error("marker " + tag + " is not on exactly one CHECK line");
            }
            // Both numbers count from 1: a CHECK indented by 12 blanks is at column 13.
            found = std::to_string(i + 1) + ", " + std::to_string(column + 1);
        }
    }
    if (found.empty()) {
        throw std::runtime_error("marker " + tag + " not found in " + kDemoSource);
    }
    return found;
}

}  // namespace

DemoRun run(const std::string& scenario, const DemoOptions& options) {
    test_support::ProgramOptions run;
    run.args = options.args;
    run.dropEnvPrefixes = {"UT_", "GOLDEN_"};
    run.env.emplace_back("GOLDEN_SCENARIO", scenario);
    run.env.insert(run.env.end(), options.env.begin(), options.env.end());
    run.stdoutKind = options.stdoutKind;
    run.limit = std::chrono::seconds(60);
    return test_support::runProgram(kDemo, run);
}

std::string expand(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 5, "{SRC}") == 0) {
            out += kDemoSource;
            i += 5;
        } else if (text.compare(i, 2, "{@") == 0) {
            const std::size_t close = text.find('}', i);
            out += markerPosition(text.substr(i + 2, close - i - 2));
            i = close + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool exitedWith(const DemoRun& run, int code) {
    // The exit code means something only after a normal exit, so a run killed by a signal matches
    // no code, not even 0.
    return WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == code;
}

std::string describe(const DemoRun& run) {
    std::ostringstream text;
    if (run.timedOut) {
        text << "timed out; ";
    }
    if (WIFEXITED(run.waitStatus)) {
        text << "exit status " << WEXITSTATUS(run.waitStatus);
    } else if (WIFSIGNALED(run.waitStatus)) {
        text << "killed by signal " << WTERMSIG(run.waitStatus);
    }
    text << "\n--- stderr:\n" << run.err;
    return text.str();
}

}  // namespace unit_runner_test
