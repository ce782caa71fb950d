// Child processes for the battle-test library (POSIX).
//
// A started program is looked up on PATH and gets its arguments unchanged, no
// shell in between, the parent's environment, optionally a working directory,
// and three pipes: stdin (written only by writeInput), and one output pipe carrying both
// stdout and stderr. Every descriptor opened here is close-on-exec, and the
// child closes every other one before the program runs, so no child inherits
// another's pipes. The child starts with default signal dispositions and an
// empty signal mask.
//
// Nothing a child starts may outlive this process: each child leads a process
// group of its own (so a clean-up can reach what it starts in turn), is noted
// in a registry that a signal handler can walk (battle_test/child_cleanup.hpp)
// until it is reaped, and gets a parent-death signal, which the kernel sends
// it when this process ends, however it ends. Children are started from the
// main thread only: the kernel sends that signal when the thread that started
// the child ends, not the process.
//
// Time is given as deadlines on Clock. Waiting never spins: output reads and
// exit waits block in poll() on the output pipe and a pidfd, bounded by the
// deadline.
#pragma once

#include "unique_fd.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace battle_test {

enum class ReadStatus {
    Line,      // a whole line (or the last, unterminated one) was read
    End,       // the output has ended; nothing more will come
    TimedOut,  // the deadline passed first; what arrived stays buffered
};

// The signal a child gets when this process ends.
enum class ParentDeath {
    Kill,       // SIGKILL: for a child that needs no clean-up of its own
    Terminate,  // SIGTERM: for a child that stops what it started on SIGTERM
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    // A deadline that never passes.
    static constexpr TimePoint kNoDeadline = TimePoint::max();

    // Starts `program` with `args`. An empty `workingDir` keeps the current one.
    // The child gets this process's environment with `environment` applied:
    // "NAME=VALUE" sets NAME, a bare "NAME" removes it.
    // Throws OSError when the program can't be found or run, or the directory
    // can't be entered, with the message
    //   <strerror>\nAdditional info: Could not find command: '<program>'. OS error: <strerror>
    // Throws std::logic_error when called from any thread but the main one.
    [[nodiscard]] static ChildProcess start(const std::string& program, const std::vector<std::string>& args,
                                            const std::string& workingDir = {},
                                            ParentDeath onParentDeath = ParentDeath::Kill,
                                            const std::vector<std::string>& environment = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes what is still open and reaps the child if it has already ended;
    // never signals or blocks.
    ~ChildProcess();

    // -1 for a handle that was moved from.
    [[nodiscard]] pid_t pid() const noexcept { return s_.pid; }
    // Read end of the merged output (-1 once closed).
    [[nodiscard]] int outputFd() const noexcept { return s_.output.get(); }
    // A descriptor that becomes readable once the child has ended, for a
    // caller that waits on several things in one poll() (-1 once reaped).
    [[nodiscard]] int exitFd() const noexcept { return s_.exitFd.get(); }

    // Writes `text` to the child's standard input, for a child that takes
    // commands there. Meant for short lines: a full pipe makes it wait.
    // Throws OSError (strerror) when the write fails, e.g. EPIPE once the
    // child has closed its input (the caller ignores SIGPIPE).
    void writeInput(std::string_view text);

    // Next line without its LF or CR LF. Blocks until a line or the end.
    // Returns false, with `line` empty, at the end of the output.
    bool readLine(std::string& line);
    // As above, but gives up at `deadline` (TimedOut; partial input is kept
    // for the next read).
    ReadStatus readLine(std::string& line, TimePoint deadline);

    // Reads the next line as readLine does, but without keeping it: only
    // whether it holds `marker` is reported, in `holdsMarker`. However long
    // the line is, it holds at most one read's chunk and the marker's length
    // of it in memory, and finds the marker wherever it stands, also split
    // between reads. After TimedOut the unfinished line stays buffered as just
    // what a later scan for the same marker needs (a later readLine would get
    // that remainder, not the line).
    ReadStatus scanLine(std::string_view marker, bool& holdsMarker, TimePoint deadline);

    // Everything up to the end of the output.
    [[nodiscard]] std::string readAll();
    // Appends to `out` until the end (End) or `deadline` (TimedOut). A deadline
    // already past takes just what is readable now.
    ReadStatus readAll(std::string& out, TimePoint deadline);

    // Exit codes are the child's exit status, or 128 + the signal that ended
    // it. The first code seen is kept: once the child is reaped, every call
    // answers from it.
    //
    // The exit code once the child has ended, nothing while it runs; never blocks.
    [[nodiscard]] std::optional<int> exitCode();
    // The exit code if the child ends by `deadline`, else nothing (no signal sent).
    std::optional<int> awaitExit(TimePoint deadline);
    // The exit code once the child has ended. When `deadline` passes first the
    // child gets SIGKILL and is reaped, and the result is 137.
    int waitForExit(TimePoint deadline = kNoDeadline);

    // Sends SIGTERM and returns at once. Throws OSError (strerror) on failure.
    void terminate();
    // Closes the parent's pipe ends; neither signals nor waits.
    void close();

private:
    // Everything a move hands over; what is moved from keeps a fresh one.
    struct State {
        pid_t pid = -1;
        UniqueFd input;   // write end of the child's stdin (writeInput)
        UniqueFd output;  // read end of the merged stdout+stderr
        UniqueFd exitFd;  // pidfd, readable once the child has ended
        std::optional<int> exitCode;
        std::string buffer;           // bytes read; those before bufferStart are handed out
        std::size_t bufferStart = 0;  // consumed prefix, dropped in bulk rather than per line
        bool eof = false;
    };

    explicit ChildProcess(State state) noexcept : s_(std::move(state)) {}
    bool reap(bool block);

    State s_;
};

}  // namespace battle_test
