// The children this process started and has not reaped yet, kept where a
// signal handler can walk them: a list of slots that only grows, each slot a
// lock-free atomic word naming the owning process and the child. Reading it
// allocates nothing and takes no lock.
#pragma once

#include <sys/types.h>
#include <vector>

namespace battle_test::child_registry {

// Makes sure that the next add finds a free slot, allocating one if need be.
// Called before the fork, so that nothing allocates between the fork and the
// moment the child is noted.
void reserve();

// Notes `child` as a live child of this process in the slot that reserve
// made sure of (children are started by one thread only, so nothing takes it
// in between). Called by the thread that forked, with signals blocked, so
// that no handler runs before the child is noted.
void add(pid_t child) noexcept;

// Forgets `child`; called once it has ended, before it is reaped, so that a
// clean-up never signals a process number that may already name another
// process.
void remove(pid_t child) noexcept;

// The children noted by this process (not by the process it was forked
// from), in no particular order.
[[nodiscard]] std::vector<pid_t> live();

// Sends SIGTERM to the process group each live child leads, or to the child
// alone when it leads none. Async-signal-safe.
void terminateAll() noexcept;

}  // namespace battle_test::child_registry
