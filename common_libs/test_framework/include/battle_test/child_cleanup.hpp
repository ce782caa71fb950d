// Stopping this process's children when it is about to die by a signal.
//
// Every child the library starts leads a process group of its own and is
// started with a parent-death signal, so that nothing it started outlives the
// test program: a compiler gets SIGKILL when the program dies, the battle
// server and the battle runner get SIGTERM (the runner stops the bots it
// booted on SIGTERM). A program that handles fatal signals calls
// terminateLiveChildren from its handler, before it dies, so that the
// children stop at once rather than when the kernel notices the death.
#pragma once

namespace battle_test {

// Sends SIGTERM to every child this process started through the library and
// has not reaped yet, and to the processes in the group each child leads (a
// compiler's own compiler processes, the bots a battle runner booted). Only
// async-signal-safe calls, no allocation, no lock: meant for a signal handler.
void terminateLiveChildren() noexcept;

}  // namespace battle_test
