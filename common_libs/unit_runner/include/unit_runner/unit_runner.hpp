// A small unit-test runner: named suites and tests, test selection by
// command-line filters, non-fatal CHECKs that report their operands, a
// console report on standard output and a program exit status.
//
//   int main(int argc, char** argv) {
//       return unit_runner::runMain(argc, argv, [] {
//           unit_runner::suite("parser", [] {
//               unit_runner::test("reads one line", [] { CHECK(parse("x").size() == 1); });
//           });
//           return unit_runner::programResult();
//       });
//   }
//
// Settings, read from the environment once at start-up (init):
//   UT_COLOR            always | never | auto (default auto: colour only when
//                       standard output is a terminal)
//   UT_OUTPUT_LEVEL     all | failures | none (default all): which test result
//                       lines are printed; failure reports are always printed
//   UT_ABORT_ON_FAILURE 1 turns it on (anything else: off): the first failed
//                       check or escaping error prints its failure report and
//                       ends the program with status 1
//   UT_JUNIT_XML        a file to write the run to as JUnit XML, besides the
//                       console report (unset: none); see runMain
// Values are matched without regard to case; an unknown value keeps the
// default and is named in a one-line warning on standard error.
//
// This header is the runner's whole interface; unit_runner/detail/ holds what
// CHECK expands to.
#pragma once

#include <unit_runner/detail/check.hpp>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace unit_runner {

// Start-up: installs the signal handlers (SIGSEGV, SIGABRT, SIGFPE, SIGILL,
// SIGINT: stack trace and a one-line message on standard error; SIGTERM,
// SIGHUP: the one-line message alone; then the clean-up set by
// setSignalCleanup, and the signal's default action, so the program dies by
// it), ignores SIGPIPE, reads the settings above and keeps argv[1..] as the
// test filters. runMain calls it; calling it again replaces the filters and
// reads the settings anew.
//
// The filter rules (the one place they are written down): one filter per
// argument; with none, every test runs. A test runs when any filter matches
// it. An empty filter matches every test, and so does a filter equal to the
// test's name. A filter without "::" is a pattern on the test name only (so
// a suite name alone selects nothing); "suite::test" is split at the first
// "::" into a pattern on the suite name and one on the test name. A pattern
// without "*" must equal the name; with one, it is split at its first "*"
// into head and tail and matches a name that starts with the head, ends with
// the tail and is at least as long as both together (later "*"s are plain
// characters). An empty pattern matches every name ("alpha::" selects every
// test of suite alpha).
void init(int argc, char** argv);

// Prints the suite line, runs `body` at once, then closes the suite (also when
// an error escapes `body`, which then propagates). Suites may nest; calling it
// inside a test is an error (std::logic_error).
void suite(std::string_view name, const std::function<void()>& body);

// Runs `body` as one test when the filters select it (else does nothing at
// all), catches any error escaping it and prints the test's result line.
// Calling it inside another test is an error (std::logic_error).
void test(std::string_view name, const std::function<void()>& body);

// Adds a line to the current failure context: it is printed with the next
// failure report of this test, before that failure's own lines.
void checkpoint(std::string_view line);

// Marks the running test SKIPPED (a FAILED test stays FAILED); the body goes
// on, so return from it after calling this. Outside a test: std::logic_error.
void skip();

// 0, or 1 once a test ended FAILED (or a check outside any test failed).
[[nodiscard]] int programResult();

// A clean-up the signal handlers call after their message, right before the
// program dies by the signal (for instance to stop the child processes the
// program started). It runs inside the handler: async-signal-safe calls
// only. One at a time: a later call replaces it, nullptr removes it.
using SignalCleanup = void (*)() noexcept;
void setSignalCleanup(SignalCleanup cleanup);

// Calls init, then runs `body`. An error escaping it (outside any test) is
// reported on standard error as "Error: unhandled exception: <message>
// [<kind>]" and gives 1; otherwise returns body's result.
//
// At the end, and when abort-on-failure ends the program, the run is written
// to the file UT_JUNIT_XML names (replaced in one step), as JUnit XML: one
// testsuite per suite, one testcase per test that ran, a failure (the failure
// reports' lines) or an error (message and kind) where one happened. Tests and
// failures outside every suite go to a testsuite named after the program;
// failures outside any test (a check there, an error escaping `body`) to a
// testcase "(outside any test)" of the innermost suite they happened in, or
// left. When the file cannot be written, one line on standard error says so
// and the result is 1.
//
// When standard output cannot be written, the report raises a
// std::system_error ("cannot write the test report to standard output:
// <reason>"), reported with the kind IOError.
int runMain(int argc, char** argv, const std::function<int()>& body);

// What the report says of an error that escapes a test ("Unhandled exception:
// <message> [<kind>]") or the body of runMain ("Error: unhandled exception:
// <message> [<kind>]").
struct ErrorDescription {
    std::string message;
    std::string kind;
};

// Describes the errors it knows and gives nothing for any other. It is called
// while the error is being handled and must not throw.
using ErrorDescriber = std::function<std::optional<ErrorDescription>(const std::exception_ptr& error)>;

// Adds a describer. Describers are asked in the order they were added; the
// first description given is used. An error that none describes is reported
// with the kind "<foreign exception>" inside a test and with its demangled
// type name outside (message: what() of a std::exception, else empty).
void addErrorDescriber(ErrorDescriber describer);

namespace detail {

template <typename Error, typename KindOf>
[[nodiscard]] ErrorDescriber describerOf(KindOf kindOf) {
    return [kindOf = std::move(kindOf)](const std::exception_ptr& error) -> std::optional<ErrorDescription> {
        try {
            std::rethrow_exception(error);
        } catch (const Error& e) {
            return ErrorDescription{e.what(), std::string(kindOf(e))};
        } catch (...) {
            return std::nullopt;
        }
    };
}

}  // namespace detail

// Describes errors of type `Error` (and of types derived from it) by their
// what() and the kind `kindOf(error)`:
//   unit_runner::describeErrors<MyError>([](const MyError& e) { return e.kind(); });
template <typename Error, typename KindOf>
requires std::derived_from<Error, std::exception> && std::invocable<const KindOf&, const Error&>
void describeErrors(KindOf kindOf) { addErrorDescriber(detail::describerOf<Error>(std::move(kindOf))); }

// How a value is shown in an operand line. Specialize for your own types:
//   template <> struct unit_runner::ValueText<Point> {
//       static std::string render(const Point& p) { ... }
//   };
template <typename T>
struct ValueText;

}  // namespace unit_runner

// A non-fatal check of one comparison (==, !=, <, <=, >, >=) or of a single
// boolean value: CHECK(r.bots.size() == 2); CHECK(alive);
//
// The check's position is taken where CHECK is written: CHECK is an
// object-like macro so that its own expansion point is the macro name (a
// function-like macro gives clang the closing parenthesis), and it then
// takes its argument list through UNIT_RUNNER_CHECK_ARGS.
#define CHECK                      \
    do {                           \
        UNIT_RUNNER_SUPPRESS_BEGIN \
        ::unit_runner::detail::evaluateCheck(UNIT_RUNNER_HERE, UNIT_RUNNER_CHECK_ARGS
