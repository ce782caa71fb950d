#include <battle_test/bot_compiler.hpp>
#include <battle_test/errors.hpp>
#include <battle_test/settings.hpp>
#include "bot_build.hpp"
#include "child_process.hpp"
#include "compile_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace battle_test {

namespace {

namespace fs = std::filesystem;
using Clock = ChildProcess::Clock;
using TimePoint = ChildProcess::TimePoint;

constexpr std::string_view kGarageSuffix = "_garage";
constexpr std::string_view kSourceExtension = ".nim";
constexpr auto kCompileLimit = std::chrono::milliseconds(30000);
// Compilers run two at a time: a compile that finds its C files current is
// mostly one processor's work (nim itself), and a battle has two bots.
constexpr std::size_t kSideBySide = 2;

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

// One directory's compile: from its start to its exit code and output.
struct Compile {
    std::string absDir;
    std::string botName;
    compile_cache::Pending cache;
    std::optional<ChildProcess> compiler;
    std::exception_ptr startFailure;
    TimePoint deadline{};
    std::string output;
    bool outputEnded = false;
    std::optional<int> exitCode;

    [[nodiscard]] bool running() const { return compiler && !exitCode; }
};

// Reads what `c`'s compiler has written and notes its end, without blocking.
void serviceCompile(Compile& c) {
    if (!c.outputEnded && c.compiler->readAll(c.output, Clock::now()) == ReadStatus::End) c.outputEnded = true;
    if (c.outputEnded) c.exitCode = c.compiler->exitCode();
}

// Waits for every started compile of `batch` in one poll() over their output
// pipes (and, once an output has ended, the compiler's exit), gathering their
// output as it comes, so that no compiler stalls on a full pipe. A compiler
// still running at its deadline is killed (exit code 137), and what it wrote
// until then is kept.
void awaitCompiles(std::vector<Compile>& batch) {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Compile*> owners;
        TimePoint next = ChildProcess::kNoDeadline;
        for (Compile& c : batch) {
            if (!c.running()) continue;
            if (Clock::now() >= c.deadline) {
                c.exitCode = c.compiler->waitForExit(Clock::now());
                c.compiler->readAll(c.output, Clock::now());
                continue;
            }
            next = std::min(next, c.deadline);
            fds.push_back({c.outputEnded ? c.compiler->exitFd() : c.compiler->outputFd(), POLLIN, 0});
            owners.push_back(&c);
        }
        if (fds.empty()) return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(wait, 0))) < 0) {
            if (errno == EINTR) continue;
            throw OSError(std::strerror(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents != 0) serviceCompile(*owners[i]);
        }
    }
}

// Starts the compiles of `batch` in order, waits for all of them, and gives
// the failure of the first that failed (or nothing). A compiler that can't
// be started ends the batch: the ones after it are not started.
std::exception_ptr runBatch(std::vector<Compile>& batch) {
    for (Compile& c : batch) {
        try {
            c.cache = compile_cache::beforeCompile(c.absDir, c.botName);
            // SIGKILL when this process dies: a half-done compile needs no
            // clean-up.
            c.compiler.emplace(
                ChildProcess::start("nim", {"c", "src/" + c.botName + ".nim"}, c.absDir, ParentDeath::Kill));
            c.deadline = Clock::now() + kCompileLimit;
        } catch (...) {
            c.startFailure = std::current_exception();
            break;
        }
    }
    try {
        awaitCompiles(batch);
    } catch (...) {
        // A wait that failed: nothing of the batch may keep running.
        for (Compile& c : batch) {
            if (c.running()) (void)c.compiler->waitForExit(Clock::now());
        }
        return std::current_exception();
    }
    // Every compile that succeeded is recorded, also one that ran beside a
    // failed one; the failure reported is the first in list order.
    std::exception_ptr failure;
    for (Compile& c : batch) {
        std::exception_ptr own = c.startFailure;
        if (c.compiler) {
            c.compiler->close();
            if (*c.exitCode != 0) {
                own = std::make_exception_ptr(OSError("Compilation failed for " + c.absDir + ":\n" + c.output));
            } else {
                compile_cache::afterCompile(c.cache);
            }
        }
        if (!failure) failure = own;
    }
    return failure;
}

}  // namespace

BotBuild buildBots(const std::vector<std::string>& botDirs) {
    BotBuild build;
    build.executables.reserve(botDirs.size());
    std::vector<Compile> batch;
    std::exception_ptr later;  // a directory's failure found before its turn to compile
    try {
        for (const std::string& dir : botDirs) {
            Compile c;
            try {
                c.absDir = absoluteDir(dir);
                c.botName = botNameOf(c.absDir);
                const std::string srcDir = c.absDir + "/src";
                if (!isRegularFile(srcDir + "/" + c.botName + std::string(kSourceExtension))) {
                    const std::vector<std::string> sources = nimSourcesIn(srcDir);
                    if (sources.empty()) throw IOError("No .nim source found in " + c.absDir + "/src/");
                    c.botName = sources.front().substr(0, sources.front().size() - kSourceExtension.size());
                }
            } catch (...) {
                later = std::current_exception();
                break;
            }
            build.executables.push_back(c.absDir + "/out/" + c.botName);
            if (compile_cache::upToDate(c.absDir, c.botName)) continue;
            batch.push_back(std::move(c));
            if (batch.size() == kSideBySide) {
                if ((build.failure = runBatch(batch))) return build;
                batch.clear();
            }
        }
        if (!batch.empty() && (build.failure = runBatch(batch))) return build;
    } catch (...) {
        build.failure = std::current_exception();
        return build;
    }
    build.failure = later;
    return build;
}

std::vector<std::string> compileBots(const std::vector<std::string>& botDirs) {
    BotBuild build = buildBots(botDirs);
    if (build.failure) std::rethrow_exception(build.failure);
    return std::move(build.executables);
}

}  // namespace battle_test
