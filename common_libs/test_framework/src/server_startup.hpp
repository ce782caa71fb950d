// The two halves of ensureServer, for a caller with other work to do while
// the server comes up (the battle orchestration compiles the bots then).
#pragma once

namespace battle_test {

// Starts the server as ensureServer does (the same errors) unless one was
// started already, and returns at once: from its start the server's output
// is read by a thread of the server manager, which looks for the readiness
// line until 15 s have passed.
void startServer();

// Returns once the server started by startServer has printed its readiness
// line, at once when it had already (or when none was started). Raises
// TimeoutError as ensureServer does when 15 s passed since the start without
// that line; the server is then terminated and forgotten.
void awaitServer();

}  // namespace battle_test
