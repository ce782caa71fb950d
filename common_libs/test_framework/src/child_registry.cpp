#include "child_registry.hpp"

#include <battle_test/child_cleanup.hpp>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <unistd.h>

namespace battle_test::child_registry {

namespace {

// A slot holds (owner pid << 32 | child pid), or 0 when free. The owner makes
// a forked copy of this process, which inherits the slots, leave its
// parent's children alone.
using Entry = std::uint64_t;
static_assert(std::atomic<Entry>::is_always_lock_free, "a signal handler reads the slots");

struct Slot {
    std::atomic<Entry> entry{0};
    Slot* next = nullptr;  // fixed before the slot is published
};

// Slots are never freed: a signal handler may be walking them at any time.
std::atomic<Slot*> head{nullptr};

Entry entryFor(pid_t owner, pid_t child) {
    return (static_cast<Entry>(static_cast<std::uint32_t>(owner)) << 32) | static_cast<std::uint32_t>(child);
}

pid_t ownerOf(Entry e) { return static_cast<pid_t>(e >> 32); }
pid_t childOf(Entry e) { return static_cast<pid_t>(e & 0xffffffffU); }

}  // namespace

void reserve() {
    for (Slot* s = head.load(); s != nullptr; s = s->next) {
        if (s->entry.load() == 0) return;
    }
    auto* slot = new Slot;
    slot->next = head.load();
    while (!head.compare_exchange_weak(slot->next, slot)) {
    }
}

void add(pid_t child) noexcept {
    const Entry entry = entryFor(::getpid(), child);
    for (Slot* s = head.load(); s != nullptr; s = s->next) {
        Entry free = 0;
        if (s->entry.compare_exchange_strong(free, entry)) return;
    }
}

void remove(pid_t child) noexcept {
    const Entry entry = entryFor(::getpid(), child);
    for (Slot* s = head.load(); s != nullptr; s = s->next) {
        Entry expected = entry;
        if (s->entry.compare_exchange_strong(expected, 0)) return;
    }
}

std::vector<pid_t> live() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    for (Slot* s = head.load(); s != nullptr; s = s->next) {
        const Entry e = s->entry.load();
        if (e != 0 && ownerOf(e) == self) children.push_back(childOf(e));
    }
    return children;
}

void terminateAll() noexcept {
    const pid_t self = ::getpid();
    for (Slot* s = head.load(); s != nullptr; s = s->next) {
        const Entry e = s->entry.load();
        if (e == 0 || ownerOf(e) != self) continue;
        // Every child leads a group of its own from its start, which takes in
        // what it starts in turn (a compiler's own compilers, the bots a
        // battle runner boots). A child that left its group still gets the
        // signal itself.
        const pid_t child = childOf(e);
        if (::killpg(child, SIGTERM) != 0) ::kill(child, SIGTERM);
    }
}

}  // namespace battle_test::child_registry

namespace battle_test {

void terminateLiveChildren() noexcept { child_registry::terminateAll(); }

}  // namespace battle_test
