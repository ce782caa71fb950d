#include <battle_test/bot_compiler.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/settings.hpp>
#include "child_process.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace battle_test {

namespace {

namespace fs = std::filesystem;
using Clock = ChildProcess::Clock;

constexpr std::string_view kGarageSuffix = "_garage";
constexpr std::string_view kSourceExtension = ".nim";
constexpr auto kCompileLimit = std::chrono::milliseconds(30000);

// The directory as an absolute, lexically normalised path without a trailing
// separator: it is what the compiler runs in and what messages and results
// name.
std::string absoluteDir(const std::string& dir) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) throw OSError(ec.message());
    std::string normal = (cwd / dir).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::string botNameOf(const std::string& absDir) {
    std::string name = fs::path(absDir).filename().string();
    if (name.size() >= kGarageSuffix.size() &&
        std::string_view(name).substr(name.size() - kGarageSuffix.size()) == kGarageSuffix) {
        name.resize(name.size() - kGarageSuffix.size());
    }
    return name;
}

// Names of the regular files in `srcDir` matching "*.nim", dot-files left
// out, in ascending byte order. A missing or unreadable directory has none.
std::vector<std::string> nimSourcesIn(const std::string& srcDir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(srcDir, ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (name.size() < kSourceExtension.size() ||
            std::string_view(name).substr(name.size() - kSourceExtension.size()) != kSourceExtension) {
            continue;
        }
        if (!isRegularFile(srcDir + "/" + name)) continue;
        names.push_back(name);
    }
    if (ec) names.clear();
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned values: plain byte order.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the compiler in `absDir` and gives its exit code; `output` receives
// everything it printed. The output is read while the compiler runs, so a
// compiler that prints more than a pipe holds is not stalled into the limit.
int runCompiler(const std::string& absDir, const std::string& botName, std::string& output) {
    ChildProcess compiler = ChildProcess::start("nim", {"c", "src/" + botName + ".nim"}, absDir);
    const auto deadline = Clock::now() + kCompileLimit;
    const ReadStatus status = compiler.readAll(output, deadline);
    const int exitCode = compiler.waitForExit(deadline);
    if (status == ReadStatus::TimedOut) {
        // The compiler was killed at the limit (or ended just then): take
        // what is already there, and do not wait for the output to end.
        compiler.readAll(output, Clock::now());
    }
    compiler.close();
    return exitCode;
}

}  // namespace

std::vector<std::string> compileBots(const std::vector<std::string>& botDirs) {
    std::vector<std::string> executables;
    executables.reserve(botDirs.size());
    for (const std::string& dir : botDirs) {
        const std::string absDir = absoluteDir(dir);
        std::string botName = botNameOf(absDir);

        const std::string srcDir = absDir + "/src";
        if (!isRegularFile(srcDir + "/" + botName + std::string(kSourceExtension))) {
            const std::vector<std::string> sources = nimSourcesIn(srcDir);
            if (sources.empty()) throw IOError("No .nim source found in " + absDir + "/src/");
            botName = sources.front().substr(0, sources.front().size() - kSourceExtension.size());
        }

        std::string output;
        if (runCompiler(absDir, botName, output) != 0) {
            throw OSError("Compilation failed for " + absDir + ":\n" + output);
        }
        executables.push_back(absDir + "/out/" + botName);
    }
    return executables;
}

}  // namespace battle_test
