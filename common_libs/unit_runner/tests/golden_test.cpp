// Golden tests: run the demo program built on the runner and compare its whole
// standard output (and its standard error where it matters) and its exit
// status with the expected text.
//
// Expected texts name the demo's source as {SRC} and the position of a marked
// CHECK as {@marker}; both are filled in from the demo's source file, so the
// expected line and column are read off the source, not off the runner.
#include <test_support/environment.hpp>
#include "demo_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace unit_runner_test {
namespace {

// ------------------------------------------------------------------ checks

TEST(GoldenChecks, FailedChecksReportPositionSourceAndOperands) {
    // Everything the checks below need comes from this one run of the demo: its standard output,
    // its standard error and its raw wait status.
    const DemoRun result = run("checks");
    // The raw string opens with a line break, which stands for the blank line printed before a
    // suite heading. Inside a suite, result lines are indented by two blanks and failure reports
    // by four, and the reports come before the result line of the test they belong to. A number or
    // string literal gets no "was" line, so 5 < 3 is reported without operands, while the literal
    // true does get one.
    EXPECT_EQ(result.out, expand(R"(
[Suite] checks
  [OK] passing checks
    {SRC}({@rounds}): Check failed: rounds == 1
    rounds was 0
    {SRC}({@score}): Check failed: score >= 42
    score was 41
    {SRC}({@name}): Check failed: name == "Vireo"
    name was SittingDuck
    {SRC}({@survived}): Check failed: survived == true
    survived was false
    true was true
    {SRC}({@single}): Check failed: survived
    survived was false
    {SRC}({@bots}): Check failed: bots == Texts{"Vireo", "SittingDuck"}
    bots was ["SittingDuck", "Vireo"]
    Texts{"Vireo", "SittingDuck"} was ["Vireo", "SittingDuck"]
    {SRC}({@winners}): Check failed: winners == Texts{"Vireo"}
    winners was []
    Texts{"Vireo"} was ["Vireo"]
    {SRC}({@escaped}): Check failed: odd == Texts{}
    odd was ["say \"hi\"", "back\\slash"]
    Texts{} was []
    {SRC}({@comma}): Check failed: std::max(score, 50) != 50
    std::max(score, 50) was 50
    {SRC}({@literals}): Check failed: 5 < 3
    {SRC}({@negative}): Check failed: score == -41
    score was 41
    {SRC}({@once}): Check failed: next() == 5
    next() was 1
  [FAILED] failing checks
    reading round 1
    {SRC}({@round}): Check failed: round == 1
    round was 2
    {SRC}({@round-again}): Check failed: round < 2
    round was 2
  [FAILED] checkpoints
  [OK] passing after failures
)"));
    // The description of the run is streamed in, so it shows up only when this expectation fails.
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
    // Failed checks are reported on standard output alone; a single byte on standard error fails
    // the test.
    EXPECT_EQ(result.err, "");
}

TEST(GoldenChecks, OutsideAnySuiteNothingIsIndentedAndALooseFailureCounts) {
    const DemoRun result = run("no-suite");
    // This text starts right after the opening parenthesis, with no line break, because no blank
    // line comes before output outside a suite. The failed check there has neither indent nor a
    // result line of its own, and the blank line after it belongs to the heading of the next
    // suite.
    EXPECT_EQ(result.out, expand(R"([OK] top-level test
{SRC}({@loose}): Check failed: 2 + 2 == 5
2 + 2 was 4

[Suite] after
  [OK] still runs
)"));
    // Both tests listed in the output are [OK], so the status of 1 can come only from the failed
    // check outside them.
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
}

// ------------------------------------------------------------------ errors

TEST(GoldenErrors, EscapingErrorsAreReportedWithTheirKindAndTheBodyGoesOn) {
    const DemoRun result = run("errors");
    // An error ends its own test and the next one still runs, as the closing "goes on" shows. A
    // check that failed before the error keeps its report, and both stand above one [FAILED] line.
    // An error without a message leaves two blanks before the bracket. The _M_range_check wording
    // is that of libstdc++, so this line depends on the standard library in use.
    EXPECT_EQ(result.out, expand(R"(
[Suite] errors
    looking up round
    Unhandled exception: key not found: round [KeyError]
  [FAILED] raises KeyError
    Unhandled exception: vector::_M_range_check: __n (which is 5) >= this->size() (which is 0) [<foreign exception>]
  [FAILED] reads past the end
    Unhandled exception:  [<foreign exception>]
  [FAILED] throws a non-standard error
    {SRC}({@before-error}): Check failed: x == 2
    x was 1
    Unhandled exception: no server [CatchableError]
  [FAILED] check then error
    Unhandled exception: unit_runner::test("inner") called inside test "nested test" [<foreign exception>]
  [FAILED] nested test
  [OK] goes on
)"));
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
    EXPECT_EQ(result.err, "");
}

TEST(GoldenErrors, TheFirstDescriberAddedThatKnowsAnErrorNamesItsKind) {
    const DemoRun result = run("describers");
    // No position or source name occurs in these reports, so the text is compared as it stands,
    // without expand. The error that two describers know must appear under one kind, here
    // OtherLibraryTimeout, and one that none knows falls back to <foreign exception>.
    EXPECT_EQ(result.out, R"(
[Suite] describers
    Unhandled exception: from the first library [IOError]
  [FAILED] first library's error
    Unhandled exception: from the second library [OtherLibraryError]
  [FAILED] second library's error
    Unhandled exception: known twice [OtherLibraryTimeout]
  [FAILED] error two describers know
    Unhandled exception: unknown to every describer [<foreign exception>]
  [FAILED] error no describer knows
)");
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
    EXPECT_EQ(result.err, "");
}

// One row: the demo scenario to run and the complete standard error expected from it, including
// the final line break.
struct OutsideCase {
    std::string scenario;
    std::string stderrText;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.scenario; }

class GoldenOutside : public testing::TestWithParam<OutsideCase> {};

TEST_P(GoldenOutside, ErrorOutsideAnyTestIsReportedOnStderrWithStatusOne) {
    const DemoRun result = run(GetParam().scenario);
    // The report simply stops after the passing test: the error belongs to no test, so no [FAILED]
    // line appears on standard output and the error is looked for on standard error instead.
    EXPECT_EQ(result.out, "\n[Suite] outside\n  [OK] passes\n");
    EXPECT_EQ(result.err, GetParam().stderrText);
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
}

// The row's index picks its name: 0 gives OurKind and any other index gives ForeignKind.
// GoogleTest requires unique names within an instantiation, so a third row needs a name of its own
// here.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GoldenOutside,
    testing::Values(OutsideCase{"outside", "Error: unhandled exception: key not found: round [KeyError]\n"},
                    OutsideCase{"outside-foreign", "Error: unhandled exception: boom [std::runtime_error]\n"}),
    [](const testing::TestParamInfo<OutsideCase>& info) { return info.index == 0 ? "OurKind" : "ForeignKind"; });

// ----------------------------------------------------------------- filters

struct FilterCase {
    // Becomes the last part of the GoogleTest name through the lambda at the instantiation, so it
    // may hold only letters, digits and underscores and must differ from row to row.
    const char* label;
    // Passed to the demo as command line arguments, one filter in each; an empty vector means no
    // filter at all, which is a different case from one empty string.
    std::vector<std::string> args;
    std::set<std::string> ran;  // the tests expected to run
};

// The demo's filters scenario: suite "alpha" with "first test" and
// "second test", suite "beta" with "first beta test"; a body that runs
// prints "body ran: <name>" before its result line.
std::string filtersOutput(const std::set<std::string>& ran) {
    std::string out;
    // Adds the two lines of a test that is expected to run, and nothing for the others: a test
    // left out by a filter gets no [SKIPPED] line either.
    auto add = [&](const std::string& name) {
        if (ran.count(name) != 0) {
            out += "body ran: " + name + "\n  [OK] " + name + "\n";
        }
    };
    // The headings do not depend on the set. For an empty one the result is "\n[Suite]
    // alpha\n\n[Suite] beta\n", since suite bodies are entered even when none of their tests is
    // selected.
    out += "\n[Suite] alpha\n";
    add("first test");
    add("second test");
    out += "\n[Suite] beta\n";
    add("first beta test");
    return out;
}

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.label; }

class GoldenFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(GoldenFilters, SelectTestsAndSkipTheOthersEntirely) {
    // The braces fill the options in the order arguments, environment variables, kind of standard
    // output.
    const DemoRun result = run("filters", DemoOptions{GetParam().args, {}, StdoutKind::Pipe});
    EXPECT_EQ(result.out, filtersOutput(GetParam().ran));
    // The status is 0 for every row, also for those whose filter selects no test: running nothing
    // is not a failure.
    EXPECT_TRUE(exitedWith(result, 0)) << describe(result);
}

// Shared by the rows without a filter and with an empty one, which must behave alike.
const std::set<std::string> kAllTests{"first test", "second test", "first beta test"};

// A pattern without "::" is held against the test names of both suites: "first*" takes one test
// from each, while "alpha" is no test's name and takes none. With "::" the left part selects the
// suite, and an empty right part means all its tests. A second star is no wildcard, or
// "first*test*" would select "first test". Several filters add up: a test runs if one of them
// matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenFilters,
    testing::Values(FilterCase{"NoFilter", {}, kAllTests},
                    FilterCase{"ExactTestName", {"second test"}, {"second test"}},
                    FilterCase{"SuiteWithStar", {"alpha::*"}, {"first test", "second test"}},
                    FilterCase{"SuiteWithEmptyTestPattern", {"alpha::"}, {"first test", "second test"}},
                    FilterCase{"AnySuiteExactTest", {"*::second test"}, {"second test"}},
                    FilterCase{"SuiteAndTestPrefix", {"beta::first*"}, {"first beta test"}},
                    FilterCase{"PrefixStar", {"sec*"}, {"second test"}},
                    FilterCase{"PrefixStarAcrossSuites", {"first*"}, {"first test", "first beta test"}},
                    FilterCase{"OnlyFirstStarIsSpecial", {"first*test*"}, {}},
                    FilterCase{"SuiteNameAloneSelectsNothing", {"alpha"}, {}},
                    FilterCase{"NoMatch", {"no such test"}, {}}, FilterCase{"EmptyFilterMatchesAll", {""}, kAllTests},
                    FilterCase{"AnyOfSeveral", {"second test", "beta::*"}, {"second test", "first beta test"}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------- levels and colour

const char* const kLevelsPlain = R"(
[Suite] levels
  [OK] passes
    {SRC}({@level}): Check failed: x == 1
    x was 0
  [FAILED] fails
  [SKIPPED] is skipped
)";

// One row: a value for the output level and the two texts it must lead to.
struct LevelCase {
    const char* label;
    const char* level;  // nullptr: unset
    // Still holds the {SRC} and {@level} placeholders; the test expands it before comparing.
    const char* expected;
    const char* stderrText;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.label; }

class GoldenLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(GoldenLevels, ResultLinesFollowTheLevelAndFailureReportsAlwaysPrint) {
    DemoOptions options;
    // A null level adds no variable, which keeps "not set" apart from a set value such as "all",
    // although both rows expect the same report.
    if (GetParam().level != nullptr) {
        options.env.emplace_back("UT_OUTPUT_LEVEL", GetParam().level);
    }
    const DemoRun result = run("levels", options);
    EXPECT_EQ(result.out, expand(GetParam().expected));
    EXPECT_EQ(result.err, GetParam().stderrText);
    // The level changes what is printed but not the verdict: the scenario has one failing check,
    // so the status stays 1 even with "none".
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
}

// Rows laid out as the expected reports read.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenLevels,
    testing::Values(LevelCase{"Default", nullptr, kLevelsPlain, ""},
                    LevelCase{"All", "all", kLevelsPlain, ""},
                    LevelCase{"Failures", "failures", R"(
[Suite] levels
    {SRC}({@level}): Check failed: x == 1
    x was 0
  [FAILED] fails
)", ""},
                    LevelCase{"FailuresAnyCase", "FAILURES", R"(
[Suite] levels
    {SRC}({@level}): Check failed: x == 1
    x was 0
  [FAILED] fails
)", ""},
                    LevelCase{"None", "none", R"(
[Suite] levels
    {SRC}({@level}): Check failed: x == 1
    x was 0
)", ""},
                    LevelCase{"UnknownKeepsDefault", "loud", kLevelsPlain,
                              "unit_runner: ignoring UT_OUTPUT_LEVEL=\"loud\" (expected all, failures or none)\n"}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.label); });
// clang-format on

const char* const kLevelsColored =
    "\n"
    "\x1b[1;34m[Suite] \x1b[0mlevels\n"
    "  \x1b[1;32m[OK] \x1b[0mpasses\n"
    "    {SRC}({@level}): Check failed: x == 1\n"
    "    x was 0\n"
    "  \x1b[1;31m[FAILED] \x1b[0mfails\n"
    "  \x1b[1;33m[SKIPPED] \x1b[0mis skipped\n";

// One row: the colour setting together with the kind of standard output the demo is given, because
// the default depends on both.
struct ColorCase {
    const char* label;
    const char* color;  // nullptr: unset
    StdoutKind stdoutKind;
    // Selects which of the two full texts is expected; they differ in the escape sequences alone.
    bool colored;
    const char* stderrText;
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.label; }

class GoldenColor : public testing::TestWithParam<ColorCase> {};

TEST_P(GoldenColor, ColourOnlyOnATerminalUnlessForced) {
    DemoOptions options;
    // Set for every row, since without a forcing value it is the kind of output that decides: the
    // same unset variable gives plain text on a pipe and colour on a terminal.
    options.stdoutKind = GetParam().stdoutKind;
    if (GetParam().color != nullptr) {
        options.env.emplace_back("UT_COLOR", GetParam().color);
    }
    const DemoRun result = run("levels", options);
    // In the coloured text the escape sequences enclose the bracketed tag and the blank after it.
    // Test names and failure reports stay uncoloured.
    EXPECT_EQ(result.out, expand(GetParam().colored ? kLevelsColored : kLevelsPlain));
    EXPECT_EQ(result.err, GetParam().stderrText);
    EXPECT_TRUE(exitedWith(result, 1)) << describe(result);
}

// "always" is tried on a pipe and "never" on a terminal, each against the default of that output,
// so a setting that had no effect would fail its row. An unknown value leaves the default in place
// and adds one line on standard error.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenColor,
    testing::Values(ColorCase{"PipeDefault", nullptr, StdoutKind::Pipe, false, ""},
                    ColorCase{"PipeAuto", "auto", StdoutKind::Pipe, false, ""},
                    ColorCase{"PipeAlways", "always", StdoutKind::Pipe, true, ""},
                    ColorCase{"TerminalDefault", nullptr, StdoutKind::Terminal, true, ""},
                    ColorCase{"TerminalNever", "never", StdoutKind::Terminal, false, ""},
                    ColorCase{"UnknownKeepsDefault", "purple", StdoutKind::Pipe, false,
                              "unit_runner: ignoring UT_COLOR=\"purple\" (expected always, never or auto)\n"}),
    [](const testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------- abort on failure

struct AbortCase {
    // One row: a scenario, the abort setting and optional filters, with the output and exit status
    // they must produce.
    const char* label;
    const char* scenario;
    const char* setting;  // nullptr: unset
    // Filters for the demo; the row NoFailureNoAbort uses them to leave out the failing test, so
    // that the setting is on but has nothing to act on.
    std::vector<std::string> args;
    const char* expected;
    int status;
};

// The report when nothing is aborted, shared by the rows with the variable unset, "0" and "yes".
// "after the failed check" is printed by the test body itself and shows that a failed check does
// not leave the body. The aborting rows lack that line, the [FAILED] line and the following test.
const char* const kAbortFullRun = R"(
[Suite] abort
    {SRC}({@abort}): Check failed: x == 1
    x was 0
after the failed check
  [FAILED] fails early
  [OK] runs after
exit procedure ran
)";

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.label; }

class GoldenAbort : public testing::TestWithParam<AbortCase> {};

TEST_P(GoldenAbort, FirstFailureEndsTheProgramWithoutItsResultLine) {
    DemoOptions options;
    options.args = GetParam().args;
    if (GetParam().setting != nullptr) {
        options.env.emplace_back("UT_ABORT_ON_FAILURE", GetParam().setting);
    }
    const DemoRun result = run(GetParam().scenario, options);
    // "exit procedure ran" closes every expected text, also where the run is aborted, so the abort
    // has to end the program in a way that still runs its exit procedures.
    EXPECT_EQ(result.out, expand(GetParam().expected));
    // With "1" set, the status is still 0 when no test fails.
    EXPECT_TRUE(exitedWith(result, GetParam().status)) << describe(result);
}

// Rows laid out as the expected reports read.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenAbort,
    testing::Values(AbortCase{"FailedCheck", "abort-check", "1", {}, R"(
[Suite] abort
    {SRC}({@abort}): Check failed: x == 1
    x was 0
exit procedure ran
)", 1},
                    AbortCase{"EscapingError", "abort-error", "1", {}, R"(
[Suite] abort
    Unhandled exception: key not found: round [KeyError]
exit procedure ran
)", 1},
                    AbortCase{"NoFailureNoAbort", "abort-check", "1", {"runs after"}, R"(
[Suite] abort
  [OK] runs after
exit procedure ran
)", 0},
                    AbortCase{"Unset", "abort-check", nullptr, {}, kAbortFullRun, 1},
                    AbortCase{"Zero", "abort-check", "0", {}, kAbortFullRun, 1},
                    AbortCase{"OtherValueIsOff", "abort-check", "yes", {}, kAbortFullRun, 1}),
    [](const testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.label); });
// clang-format on

// ----------------------------------------------------------------- signals

struct SignalCase {
    // The signal's name without its SIG prefix. It tells the demo which signal to use, through
    // GOLDEN_SIGNAL, and also serves as the test's name.
    const char* name;
    int number;
    const char* message;
    bool trace;  // a fault or an interrupt; a request to end (SIGTERM, SIGHUP) gets its message alone
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << c.name; }

class GoldenSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(GoldenSignals, HandlerWritesTraceAndMessageThenDiesByTheSignal) {
    const DemoRun result = run("signal", DemoOptions{{}, {{"GOLDEN_SIGNAL", GetParam().name}}, StdoutKind::Pipe});
    // The heading was printed before the signal struck and must still reach the pipe, with no
    // result line after it.
    EXPECT_EQ(result.out, "\n[Suite] signals\n");
    // The terminating signal can be read from a wait status only if the process died by one, so
    // this has to stop the test before the next line. A handler that ended with a plain exit would
    // fail here.
    ASSERT_TRUE(WIFSIGNALED(result.waitStatus)) << describe(result);
    EXPECT_EQ(WTERMSIG(result.waitStatus), GetParam().number);

    const std::string last = std::string(GetParam().message) + "\n";
    // For a request to end, the message has to be the whole of standard error, so a stack trace in
    // front of it would fail the comparison.
    if (!GetParam().trace) {
        EXPECT_EQ(result.err, last);
        return;
    }
    const std::string header = "Stack trace (most recent call first):\n";
    // Both ends are asserted, not merely expected, because the cut below takes their lengths off
    // the text and makes sense only if they are there.
    ASSERT_TRUE(result.err.starts_with(header)) << result.err;
    ASSERT_TRUE(result.err.ends_with(last)) << result.err;
    // What remains between the heading and the final message: starting after the heading, its
    // length is the whole length less both of them.
    const std::string trace = result.err.substr(header.size(), result.err.size() - header.size() - last.size());
    // The frames vary with the build and the system, so the trace is not compared as a whole; it
    // is enough that it names the demo program somewhere.
    EXPECT_NE(trace.find("golden_demo"), std::string::npos) << "no frame of the program in:\n" << trace;
}

TEST_P(GoldenSignals, HandlerRunsTheCleanupOnceAndStillDiesByTheSignal) {
    // Removed together with its content at the end of the test, so the file has to be read before
    // that.
    const test_support::TempDir dir;
    const std::string file = dir / "clean-up";
    const DemoRun result =
        run("signal",
            DemoOptions{{}, {{"GOLDEN_SIGNAL", GetParam().name}, {"GOLDEN_CLEANUP_FILE", file}}, StdoutKind::Pipe});
    ASSERT_TRUE(WIFSIGNALED(result.waitStatus)) << describe(result);
    EXPECT_EQ(WTERMSIG(result.waitStatus), GetParam().number);
    // Compared at the end only, because the rows for faults and interrupts have a stack trace
    // before the message.
    EXPECT_TRUE(result.err.ends_with(std::string(GetParam().message) + "\n")) << result.err;
    // The whole content is compared, so a clean-up that did not run and one that left a second
    // line would both fail.
    EXPECT_EQ(test_support::readFile(file), "clean-up ran\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenSignals,
    testing::Values(SignalCase{"INT", SIGINT, "SIGINT: Interrupted by Ctrl-C.", true},
                    SignalCase{"SEGV", SIGSEGV,
                               "SIGSEGV: Illegal storage access. (Attempt to read through a null or dangling pointer?)",
                               true},
                    SignalCase{"ABRT", SIGABRT, "SIGABRT: Abnormal termination.", true},
                    SignalCase{"FPE", SIGFPE, "SIGFPE: Arithmetic error.", true},
                    SignalCase{"ILL", SIGILL, "SIGILL: Illegal operation.", true},
                    SignalCase{"TERM", SIGTERM, "SIGTERM: Terminated.", false},
                    SignalCase{"HUP", SIGHUP, "SIGHUP: Hangup.", false}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A second request to end that arrives while the first is being handled (the
// clean-up sends it) is dropped: one message, one clean-up, death by the
// first signal.
TEST(GoldenSignals, ASecondRequestDuringTheHandlerIsDropped) {
    const std::string interrupted = "SIGINT: Interrupted by Ctrl-C.\n";
    const std::string terminated = "SIGTERM: Terminated.\n";
    const std::string hangup = "SIGHUP: Hangup.\n";
    const std::string segv = "SIGSEGV: Illegal storage access. (Attempt to read through a null or dangling pointer?)\n";
    // The first signal goes to the demo itself and the second is sent by its clean-up; number and
    // message belong to the first, which must decide how the program dies.
    struct Case {
        const char* first;
        int number;
        std::string message;  // the last line of standard error
        const char* second;
        std::string secondMessage;  // must not be printed
    };
    // TERM is paired with INT and HUP on either side, so neither order nor kind lets the later
    // request win. The last row starts with a fault instead of a request and expects the same.
    const std::vector<Case> cases = {
        {"INT", SIGINT, interrupted, "TERM", terminated}, {"TERM", SIGTERM, terminated, "INT", interrupted},
        {"TERM", SIGTERM, terminated, "HUP", hangup},     {"HUP", SIGHUP, hangup, "TERM", terminated},
        {"SEGV", SIGSEGV, segv, "INT", interrupted},
    };
    for (const Case& c : cases) {
        // Adds the pair, for example "TERM then HUP", to each failure message inside the loop. A
        // failed ASSERT leaves the whole test, so the pairs after it are not tried.
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        // A fresh folder for each pair: a clean-up file left by the pair before would otherwise be
        // read as this one's.
        const test_support::TempDir dir;
        const std::string file = dir / "clean-up";
        const DemoRun result =
            run("signal",
                DemoOptions{
                    {},
                    {{"GOLDEN_SIGNAL", c.first}, {"GOLDEN_CLEANUP_FILE", file}, {"GOLDEN_CLEANUP_SIGNAL", c.second}},
                    StdoutKind::Pipe});
        ASSERT_TRUE(WIFSIGNALED(result.waitStatus)) << describe(result);
        EXPECT_EQ(WTERMSIG(result.waitStatus), c.number);
        EXPECT_TRUE(result.err.ends_with(c.message)) << result.err;
        EXPECT_EQ(result.err.find(c.secondMessage), std::string::npos) << result.err;
        // The first and the last occurrence coincide if the heading appears once. They also do if
        // it is absent, as both searches then return npos, which covers the TERM and HUP rows that
        // print no trace.
        EXPECT_EQ(result.err.find("Stack trace"), result.err.rfind("Stack trace")) << "one report only:\n"
                                                                                   << result.err;
        EXPECT_EQ(test_support::readFile(file), "clean-up ran\n");
    }
}

TEST(GoldenSigpipe, AClosedOutputIsAnErrorNotADeathBySigpipe) {
    // The demo writes to a pipe that nobody reads. By default such a write raises SIGPIPE and
    // kills the process silently.
    const DemoRun result = run("filters", DemoOptions{{}, {}, StdoutKind::ClosedPipe});
    // Requires a regular exit: a death by signal would fail here, before the exit status is read
    // from a value that does not hold one.
    ASSERT_TRUE(WIFEXITED(result.waitStatus)) << describe(result);
    EXPECT_EQ(WEXITSTATUS(result.waitStatus), 1);
    // "Broken pipe" is the system's text for EPIPE, so the failed write has come back as an error
    // and taken the path of any other error outside a test.
    EXPECT_EQ(result.err,
              "Error: unhandled exception: cannot write the test report to standard output: Broken pipe [IOError]\n");
}

}  // namespace
}  // namespace unit_runner_test
