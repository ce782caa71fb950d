// Child processes for the battle-test library (POSIX).
//
// A started program is looked up on PATH and gets its arguments unchanged, no
// shell in between, the parent's environment, optionally a working directory,
// and three pipes: stdin (never written), and one output pipe carrying both
// stdout and stderr. Every descriptor opened here is close-on-exec, so no
// child inherits another's pipes. The child starts with default signal
// dispositions and an empty signal mask.
//
// Waiting never spins: output reads and exit waits block in poll() on the
// output pipe and a pidfd, bounded by the caller's deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace battle_test {

enum class ReadStatus {
    Line,      // a whole line (or the last, unterminated one) was read
    End,       // the output has ended; nothing more will come
    TimedOut,  // the deadline passed first; what arrived stays buffered
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `program` with `args`. An empty `workingDir` keeps the current one.
    // Throws OSError when the program can't be found or run, or the directory
    // can't be entered, with the message
    //   <strerror>\nAdditional info: Could not find command: '<program>'. OS error: <strerror>
    [[nodiscard]] static ChildProcess start(const std::string& program, const std::vector<std::string>& args,
                                            const std::string& workingDir = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes what is still open and reaps the child if it has already ended;
    // never signals or blocks.
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    // Read end of the merged output (-1 once closed).
    [[nodiscard]] int outputFd() const noexcept { return outFd_; }

    // Next line without its LF or CR LF. Blocks until a line or the end.
    // Returns false, with `line` empty, at the end of the output.
    bool readLine(std::string& line);
    // As above, but gives up at `deadline` (TimedOut; partial input is kept
    // for the next read).
    ReadStatus readLine(std::string& line, Clock::time_point deadline);

    // Everything up to the end of the output.
    [[nodiscard]] std::string readAll();
    // Appends to `out` until the end (End) or `deadline` (TimedOut). A deadline
    // already past takes just what is readable now.
    ReadStatus readAll(std::string& out, Clock::time_point deadline);

    // Exit code once the child has ended; waits without limit when
    // `timeoutMs` < 0. When the limit passes first the child gets SIGKILL, is
    // reaped, and the result is 137. Signalled children give 128 + signal.
    int waitForExit(int timeoutMs = -1);
    // The exit code if the child ends by `deadline`, else nothing (no signal sent).
    std::optional<int> awaitExit(Clock::time_point deadline);
    // -1 while the child runs, else its exit code; never blocks.
    int peekExitCode();

    // Sends SIGTERM and returns at once. Throws OSError (strerror) on failure.
    void terminate();
    // Closes the parent's pipe ends; neither signals nor waits.
    void close();

private:
    ChildProcess() = default;
    bool reap(bool block);

    pid_t pid_ = -1;
    int inFd_ = -1;   // write end of the child's stdin, never written
    int outFd_ = -1;  // read end of the merged stdout+stderr
    int pidFd_ = -1;  // readable once the child has ended
    std::optional<int> exitCode_;
    std::string buffer_;           // bytes read; those before bufferStart_ are handed out
    std::size_t bufferStart_ = 0;  // consumed prefix, dropped in bulk rather than per line
    bool eof_ = false;
};

}  // namespace battle_test
