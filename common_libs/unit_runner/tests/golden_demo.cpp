// A small program on the unit-test runner whose whole output the golden tests
// compare. GOLDEN_SCENARIO picks what it runs; the command-line arguments are
// the runner's test filters as usual.
//
// Lines ending in "// @name" are found by the golden tests, which compute the
// expected line and column of that CHECK from this file, so cases can be
// added or moved freely.
#include <unit_runner/unit_runner.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using unit_runner::checkpoint;
using unit_runner::suite;
using unit_runner::test;
using Texts = std::vector<std::string>;

namespace {

// Errors with a kind name of their own, as a library's errors have them; the
// runner learns the kind through the describer that main adds.
class KindedError : public std::runtime_error {
public:
    KindedError(const char* kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    [[nodiscard]] const char* kind() const noexcept { return kind_; }

private:
    const char* kind_;
};

// A second library's errors: a describer for its timeouts is added before
// the one for all its errors, so both describe a timeout.
class OtherLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OtherLibraryTimeout : public OtherLibraryError {
public:
    using OtherLibraryError::OtherLibraryError;
};

void checksScenario() {
    suite("checks", [] {
        test("passing checks", [] {
            const int n = 3;
            const Texts bots{"Vireo", "SittingDuck"};
            const bool alive = true;
            const std::string name = "Vireo";
            CHECK(n == 3);
            CHECK(n != 4);
            CHECK(n < 4);
            CHECK(n <= 3);
            CHECK(n > 2);
            CHECK(n >= 3);
            CHECK(bots == Texts{"Vireo", "SittingDuck"});
            CHECK(alive == true);
            CHECK(alive);
            CHECK(name == "Vireo");
            CHECK(bots.size() == 2);
            CHECK(-1 < bots.size());  // compared as numbers, not as unsigned
        });
        test("failing checks", [] {
            const std::size_t rounds = 0;
            CHECK(rounds == 1);  // @rounds
            const int score = 41;
            CHECK(score >= 42);  // @score
            const std::string name = "SittingDuck";
            CHECK(name == "Vireo");  // @name
            const bool survived = false;
            CHECK(survived == true);  // @survived
            CHECK(survived);          // @single
            const Texts bots{"SittingDuck", "Vireo"};
            CHECK(bots == Texts{"Vireo", "SittingDuck"});  // @bots
            const Texts winners;
            CHECK(winners == Texts{"Vireo"});  // @winners
            const Texts odd{"say \"hi\"", "back\\slash"};
            CHECK(odd == Texts{});             // @escaped
            CHECK(std::max(score, 50) != 50);  // @comma
            CHECK(5 < 3);                      // @literals
            CHECK(score == -41);               // @negative
            int calls = 0;
            auto next = [&calls] { return ++calls; };
            CHECK(next() == 5);  // @once
            CHECK(calls == 1);
        });
        test("checkpoints", [] {
            checkpoint("reading round 1");
            const int round = 2;
            CHECK(round == 1);  // @round
            CHECK(round < 2);   // @round-again
        });
        test("passing after failures", [] { CHECK(1 + 1 == 2); });
    });
}

void errorsScenario() {
    suite("errors", [] {
        test("raises KeyError", [] {
            checkpoint("looking up round");
            throw KindedError("KeyError", "key not found: round");
        });
        test("reads past the end", [] {
            const std::vector<int> empty;
            std::cout << empty.at(5) << std::endl;
        });
        test("throws a non-standard error", [] { throw 42; });
        test("check then error", [] {
            const int x = 1;
            CHECK(x == 2);  // @before-error
            throw KindedError("CatchableError", "no server");
        });
        test("nested test", [] { test("inner", [] {}); });
        test("goes on", [] { CHECK(true); });
    });
}

void noSuiteScenario() {
    test("top-level test", [] { CHECK(1 < 2); });
    CHECK(2 + 2 == 5);  // @loose
    suite("after", [] { test("still runs", [] {}); });
}

void printBodyRan(std::string_view name) { std::cout << "body ran: " << name << std::endl; }

void filtersScenario() {
    suite("alpha", [] {
        test("first test", [] { printBodyRan("first test"); });
        test("second test", [] { printBodyRan("second test"); });
    });
    suite("beta", [] { test("first beta test", [] { printBodyRan("first beta test"); }); });
}

void levelsScenario() {
    suite("levels", [] {
        test("passes", [] { CHECK(1 == 1); });
        test("fails", [] {
            const int x = 0;
            CHECK(x == 1);  // @level
        });
        test("is skipped", [] { unit_runner::skip(); });
    });
}

void exitProcedure() {
    std::fputs("exit procedure ran\n", stdout);
    std::fflush(stdout);
}

void abortScenario(bool byError) {
    std::atexit(exitProcedure);
    suite("abort", [byError] {
        test("fails early", [byError] {
            if (byError) {
                throw KindedError("KeyError", "key not found: round");
            }
            const int x = 0;
            CHECK(x == 1);  // @abort
            std::cout << "after the failed check" << std::endl;
        });
        test("runs after", [] {});
    });
}

void outsideScenario(bool foreign) {
    suite("outside", [foreign] {
        test("passes", [] {});
        if (foreign) {
            throw std::runtime_error("boom");
        }
        throw KindedError("KeyError", "key not found: round");
    });
    std::cout << "not reached" << std::endl;
}

// An error leaves a suite and the program catches it; a later one escapes
// between the suites.
void caughtThenOutsideScenario() {
    try {
        suite("caught", [] {
            test("passes", [] {});
            throw KindedError("KeyError", "caught by the program");
        });
    } catch (const KindedError&) {
        std::cout << "caught" << std::endl;
    }
    throw KindedError("IOError", "between the suites");
}

int signalNumber(std::string_view name) {
    if (name == "INT") return SIGINT;
    if (name == "TERM") return SIGTERM;
    if (name == "HUP") return SIGHUP;
    if (name == "SEGV") return SIGSEGV;
    if (name == "ABRT") return SIGABRT;
    if (name == "FPE") return SIGFPE;
    if (name == "ILL") return SIGILL;
    throw std::invalid_argument("unknown GOLDEN_SIGNAL: " + std::string(name));
}

void describersScenario() {
    suite("describers", [] {
        test("first library's error", [] { throw KindedError("IOError", "from the first library"); });
        test("second library's error", [] { throw OtherLibraryError("from the second library"); });
        test("error two describers know", [] { throw OtherLibraryTimeout("known twice"); });
        test("error no describer knows", [] { throw std::range_error("unknown to every describer"); });
    });
}

// What the signal clean-up does, fixed before the signal comes: append a line
// to GOLDEN_CLEANUP_FILE, then send this process GOLDEN_CLEANUP_SIGNAL (a
// second request arriving while the first is handled).
std::string cleanupFile;
int cleanupSignal = 0;

void signalCleanup() noexcept {
    const int fd = ::open(cleanupFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        constexpr std::string_view line = "clean-up ran\n";
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
    if (cleanupSignal != 0) {
        ::kill(::getpid(), cleanupSignal);
    }
}

// Names, messages and values with markup, quotes, control characters and
// invalid UTF-8, which a report in XML must still carry.
void hostileScenario() {
    suite("<suite> & \"quotes\" 'apostrophes' \x01", [] {
        test("tab\there, newline\nthere, CR\r, bad \xff\xfe, cut \xE4\xB8", [] {
            checkpoint("checkpoint ]]> \x1b[31m");
            const std::string text = "<b>&amp;\x02\xC0\xAF";
            CHECK(text == "plain");  // @hostile
        });
        test("error <&>", [] { throw KindedError("<Kind&\"\x03>", "message \"<&>\" \x04 \xED\xA0\x80\nsecond line"); });
    });
}

void signalScenario() {
    const char* name = std::getenv("GOLDEN_SIGNAL");
    const int sig = signalNumber(name != nullptr ? name : "");
    if (const char* file = std::getenv("GOLDEN_CLEANUP_FILE")) {
        cleanupFile = file;
        if (const char* second = std::getenv("GOLDEN_CLEANUP_SIGNAL")) {
            cleanupSignal = signalNumber(second);
        }
        unit_runner::setSignalCleanup(signalCleanup);
    }
    // No core file from the signals whose default action dumps one.
    ::prctl(PR_SET_DUMPABLE, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    suite("signals", [sig] { test("raises", [sig] { std::raise(sig); }); });
}

}  // namespace

int main(int argc, char** argv) {
    unit_runner::describeErrors<KindedError>([](const KindedError& e) { return e.kind(); });
    unit_runner::describeErrors<OtherLibraryTimeout>([](const OtherLibraryTimeout&) { return "OtherLibraryTimeout"; });
    unit_runner::describeErrors<OtherLibraryError>([](const OtherLibraryError&) { return "OtherLibraryError"; });
    return unit_runner::runMain(argc, argv, [] {
        const char* value = std::getenv("GOLDEN_SCENARIO");
        const std::string scenario = value != nullptr ? value : "";
        if (scenario == "checks") {
            checksScenario();
        } else if (scenario == "errors") {
            errorsScenario();
        } else if (scenario == "no-suite") {
            noSuiteScenario();
        } else if (scenario == "filters") {
            filtersScenario();
        } else if (scenario == "levels") {
            levelsScenario();
        } else if (scenario == "abort-check" || scenario == "abort-error") {
            abortScenario(scenario == "abort-error");
        } else if (scenario == "outside" || scenario == "outside-foreign") {
            outsideScenario(scenario == "outside-foreign");
        } else if (scenario == "caught-then-outside") {
            caughtThenOutsideScenario();
        } else if (scenario == "describers") {
            describersScenario();
        } else if (scenario == "hostile") {
            hostileScenario();
        } else if (scenario == "signal") {
            signalScenario();
        } else {
            throw std::invalid_argument("unknown GOLDEN_SCENARIO: \"" + scenario + "\"");
        }
        return unit_runner::programResult();
    });
}
