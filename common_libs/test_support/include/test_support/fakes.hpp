// The fake "java" and "nim" programs that stand in for the Java runtime (the
// battle server and the battle-runner tool) and the bots' compiler in tests,
// and the traces they leave. Each fake describes the settings it reads at its
// top (fakes/java, fakes/nim).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// The folder holding the fakes; ScopedEnv::putFakesFirstOnPath puts it on PATH.
[[nodiscard]] std::string fakesDir();

// One start recorded by a fake (FAKE_JAVA_LOG, FAKE_NIM_LOG): its working
// directory and arguments, and when it was started (clock ticks since boot)
// with which process number.
struct Call {
    std::string cwd;
    std::vector<std::string> args;
    long startTicks = 0;
    long pid = 0;
};

// The starts recorded in `logPath`, in the order the processes were started
// (fakes that run side by side may write their records in another order).
[[nodiscard]] std::vector<Call> readCalls(const std::string& logPath);

// Process ids a fake wrote into `path` (server.pid, runner.pid), one per line.
[[nodiscard]] std::vector<pid_t> readPids(const std::string& path);

}  // namespace test_support
