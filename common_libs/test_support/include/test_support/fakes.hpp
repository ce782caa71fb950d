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
// directory and arguments.
struct Call {
    std::string cwd;
    std::vector<std::string> args;
};

[[nodiscard]] std::vector<Call> readCalls(const std::string& logPath);

// Process ids a fake wrote into `path` (server.pid, runner.pid), one per line.
[[nodiscard]] std::vector<pid_t> readPids(const std::string& path);

}  // namespace test_support
