// One battle server per test process, started on first use and stopped
// (SIGTERM, not awaited) at normal process exit.
#pragma once

#include <cstdint>
#include <string>

namespace battle_test {

// A TCP port the system reported free at the moment of the call.
[[nodiscard]] std::int64_t findFreePort();

// Starts "java -jar <TR_SERVER_JAR> --port <free port> --enable-initial-position"
// unless a server was already started, and returns once it printed a line
// holding "Starting server on port". IOError when the JAR is missing,
// TimeoutError after 15 s without that line, OSError passed on from the start.
void ensureServer();

// "ws://localhost:<port>"; CatchableError before any start.
[[nodiscard]] std::string getServerUrl();

}  // namespace battle_test
