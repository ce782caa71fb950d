#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>

#include <sstream>

namespace test_support {

std::string fakesDir() { return TEST_SUPPORT_FAKES_DIR; }

std::vector<Call> readCalls(const std::string& logPath) {
    std::vector<Call> calls;
    std::istringstream in(readFile(logPath));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("call ", 0) == 0) {
            calls.push_back({line.substr(5), {}});
        } else if (line.rfind("arg ", 0) == 0 && !calls.empty()) {
            calls.back().args.push_back(line.substr(4));
        }
    }
    return calls;
}

std::vector<pid_t> readPids(const std::string& path) {
    std::vector<pid_t> pids;
    std::istringstream in(readFile(path));
    for (long pid = 0; in >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

}  // namespace test_support
