// Golden tests of the JUnit report: the demo program runs each scenario once
// without and once with UT_JUNIT_XML; the console (standard output, standard
// error, exit status) must be the same, and the report, read back by an XML
// parser, must hold the expected suites, tests, failure texts and errors.
//
// A report is compared as an outline (test_support::junitOutline).
//
// Where the console's failure reports are pinned by the console's own golden
// tests, an expected outline binds the report to them: a line
// "{console:<test>}" stands for the failure report lines that the console
// printed before "[FAILED] <test>", without their indent.
#include <test_support/environment.hpp>
#include <test_support/xml_tree.hpp>
#include "demo_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace unit_runner_test {
namespace {

namespace fs = std::filesystem;
using test_support::XmlElement;

// The UTF-8 form of U+FFFD, the replacement character. It is spliced into the outlines by
// concatenation because escapes such as \xEF are not interpreted inside a raw string.
const std::string kFFFD = "\xEF\xBF\xBD";

// Collects the names of files and folders directly inside the folder, without descending. A set
// makes the result independent of the order in which the iterator delivers them, which is
// unspecified.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A line break ends a line and does not start another, so "a\nb" and "a\nb\n" both give two lines.
// Blank lines in between are kept, and an empty text gives no line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further line break, end is npos and the length is far too large; substr cuts
        // it down to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        // Needed to finish after an unterminated last line: npos + 1 wraps around to 0, and the
        // loop would start over from the beginning.
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// `outline` with each "{console:<test>}" line replaced by the lines of the
// failure reports printed in `console` before "  [FAILED] <test>" (those
// indented four blanks), indented as the placeholder.
std::string withConsoleReports(const std::string& outline, const std::string& console) {
    const std::vector<std::string> printed = linesOf(console);
    std::string out;
    for (const std::string& line : linesOf(outline)) {
        const std::size_t at = line.find("{console:");
        if (at == std::string::npos) {
            out += line + "\n";
            continue;
        }
        // Skips the 9 characters of "{console:" and leaves off the closing brace, hence 10. For
        // "{console:checkpoints}" indented by 8 the line has 29 characters: 11 of them are taken
        // from position 17, which gives "checkpoints". The placeholder must therefore be the last
        // thing on its line.
        const std::string test = line.substr(at + 9, line.size() - at - 10);
        // The whole line has to match, including the indent of two blanks, so this works for tests
        // inside a suite and for uncoloured output.
        const auto result = std::find(printed.begin(), printed.end(), "  [FAILED] " + test);
        if (result == printed.end()) {
            // Records a failure without leaving the function; the placeholder is dropped and the
            // comparison that follows shows the gap as well.
            ADD_FAILURE() << "the console reports no failed test \"" << test << "\"";
            continue;
        }
        auto first = result;
        // Walks back over the report lines directly above the result. For "checkpoints" it stops
        // below "  [FAILED] failing checks", whose indent is only two blanks, so the reports of
        // the test before are not taken in. The test against begin() comes first because there is
        // no line before it to look at.
        while (first != printed.begin() && (first - 1)->starts_with("    ")) {
            --first;
        }
        for (auto report = first; report != result; ++report) {
            // Replaces the console's four blanks by whatever stands before the placeholder, so the
            // lines fit the depth of the outline.
            out += line.substr(0, at) + report->substr(4) + "\n";
        }
    }
    return out;
}

// Takes the options by value and returns the changed copy, so the caller's own set stays as it was
// and can still be used for the run without a report.
DemoOptions withEnv(DemoOptions options, const std::string& name, const std::string& value) {
    options.env.emplace_back(name, value);
    return options;
}

// ------------------------------------------------------- every ending

struct ReportCase {
    // One row: a scenario with its options, the outline its report must have and the exit status
    // expected of both runs.
    const char* label;
    const char* scenario;
    DemoOptions options;
    std::string outline;  // expanded ({SRC}, {@marker}, {console:<test>})
    int status;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

class JunitReport : public testing::TestWithParam<ReportCase> {};

TEST_P(JunitReport, IsWrittenForEveryEndingAndLeavesTheConsoleAsItWas) {
    const ReportCase& c = GetParam();
    // The yardstick for the second run, and the source of the console lines put into the outline.
    // The second run differs from it by the one added variable.
    const DemoRun plain = run(c.scenario, c.options);
    const test_support::TempDir dir;
    const DemoRun reported = run(c.scenario, withEnv(c.options, "UT_JUNIT_XML", dir / "report.xml"));

    EXPECT_EQ(reported.out, plain.out);
    EXPECT_EQ(reported.err, plain.err);
    // The raw wait status is compared, so a difference in the way the process ended would show up
    // as well as one in the exit status.
    EXPECT_EQ(reported.waitStatus, plain.waitStatus);
    EXPECT_TRUE(exitedWith(reported, c.status)) << describe(reported);

    // The report must be the one thing left in the folder; a temporary file beside it would fail
    // here.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"report.xml"});
    const XmlElement root = test_support::parseXml(test_support::readFile(dir / "report.xml"));
    // The lines taken from the console already carry the real path and positions; expand then
    // fills in those in the outline's own lines.
    EXPECT_EQ(test_support::junitOutline(root), expand(withConsoleReports(c.outline, plain.out)));
}

// The start of the root line, without the counts: each outline goes on with its own, beginning
// with a blank. It has to stay above kLevels, whose initial value is built from it.
const std::string kHead = "testsuites name=\"unit_runner_golden_demo\"";

// Shared by three rows, with the default settings, with output level "none" and with forced
// colour, which ties the report to the tests and not to the console's settings. A skipped test
// counts in tests="3" too. The xml delimiter is used for all outlines because some contain a
// parenthesis followed by a quote, as in name="(outside any test)", which would end a plain raw
// string.
const std::string kLevels = kHead + R"xml( tests="3" failures="1" errors="0" skipped="1"
  testsuite name="levels" tests="3" failures="1" errors="0" skipped="1"
    testcase classname="levels" name="passes"
    testcase classname="levels" name="fails"
      failure message="{SRC}({@level}): Check failed: x == 1"
        {SRC}({@level}): Check failed: x == 1
        x was 0
    testcase classname="levels" name="is skipped"
      skipped
)xml";

// Used by the two aborting rows below and by one of the rows with an unwritable path.
const DemoOptions kAbort{{}, {{"UT_ABORT_ON_FAILURE", "1"}}, StdoutKind::Pipe};

// Rows laid out as the outlines read.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, JunitReport,
    testing::Values(
        ReportCase{"AllPassTestsLeftOutAreNotListed", "filters", {{"alpha::*"}, {}, StdoutKind::Pipe}, kHead + R"xml( tests="2" failures="0" errors="0" skipped="0"
  testsuite name="alpha" tests="2" failures="0" errors="0" skipped="0"
    testcase classname="alpha" name="first test"
    testcase classname="alpha" name="second test"
  testsuite name="beta" tests="0" failures="0" errors="0" skipped="0"
)xml", 0},
        ReportCase{"FailedChecks", "checks", {}, kHead + R"xml( tests="4" failures="2" errors="0" skipped="0"
  testsuite name="checks" tests="4" failures="2" errors="0" skipped="0"
    testcase classname="checks" name="passing checks"
    testcase classname="checks" name="failing checks"
      failure message="{SRC}({@rounds}): Check failed: rounds == 1"
        {console:failing checks}
    testcase classname="checks" name="checkpoints"
      failure message="{SRC}({@round}): Check failed: round == 1"
        {console:checkpoints}
    testcase classname="checks" name="passing after failures"
)xml", 1},
        ReportCase{"EscapingErrors", "errors", {}, kHead + R"xml( tests="6" failures="0" errors="5" skipped="0"
  testsuite name="errors" tests="6" failures="0" errors="5" skipped="0"
    testcase classname="errors" name="raises KeyError"
      error message="key not found: round" type="KeyError"
        looking up round
        Unhandled exception: key not found: round [KeyError]
    testcase classname="errors" name="reads past the end"
      error message="vector::_M_range_check: __n (which is 5) >= this->size() (which is 0)" type="<foreign exception>"
        Unhandled exception: vector::_M_range_check: __n (which is 5) >= this->size() (which is 0) [<foreign exception>]
    testcase classname="errors" name="throws a non-standard error"
      error message="" type="<foreign exception>"
        Unhandled exception:  [<foreign exception>]
    testcase classname="errors" name="check then error"
      error message="no server" type="CatchableError"
        {SRC}({@before-error}): Check failed: x == 2
        x was 1
        Unhandled exception: no server [CatchableError]
    testcase classname="errors" name="nested test"
      error message="unit_runner::test("inner") called inside test "nested test"" type="<foreign exception>"
        Unhandled exception: unit_runner::test("inner") called inside test "nested test" [<foreign exception>]
    testcase classname="errors" name="goes on"
)xml", 1},
        ReportCase{"Skipped", "levels", {}, kLevels, 1},
        ReportCase{"OutputLevelNoneStillReportsEveryTest", "levels", {{}, {{"UT_OUTPUT_LEVEL", "none"}}, StdoutKind::Pipe},
                   kLevels, 1},
        ReportCase{"ColourHasNoPartInTheReport", "levels", {{}, {{"UT_COLOR", "always"}}, StdoutKind::Pipe}, kLevels, 1},
        ReportCase{"AbortOnAFailedCheck", "abort-check", kAbort, kHead + R"xml( tests="1" failures="1" errors="0" skipped="0"
  testsuite name="abort" tests="1" failures="1" errors="0" skipped="0"
    testcase classname="abort" name="fails early"
      failure message="{SRC}({@abort}): Check failed: x == 1"
        {SRC}({@abort}): Check failed: x == 1
        x was 0
)xml", 1},
        ReportCase{"AbortOnAnEscapingError", "abort-error", kAbort, kHead + R"xml( tests="1" failures="0" errors="1" skipped="0"
  testsuite name="abort" tests="1" failures="0" errors="1" skipped="0"
    testcase classname="abort" name="fails early"
      error message="key not found: round" type="KeyError"
        Unhandled exception: key not found: round [KeyError]
)xml", 1},
        ReportCase{"ErrorLeavingASuite", "outside", {}, kHead + R"xml( tests="2" failures="0" errors="1" skipped="0"
  testsuite name="outside" tests="2" failures="0" errors="1" skipped="0"
    testcase classname="outside" name="passes"
    testcase classname="outside" name="(outside any test)"
      error message="key not found: round" type="KeyError"
        Error: unhandled exception: key not found: round [KeyError]
)xml", 1},
        ReportCase{"ForeignErrorLeavingASuite", "outside-foreign", {}, kHead + R"xml( tests="2" failures="0" errors="1" skipped="0"
  testsuite name="outside" tests="2" failures="0" errors="1" skipped="0"
    testcase classname="outside" name="passes"
    testcase classname="outside" name="(outside any test)"
      error message="boom" type="std::runtime_error"
        Error: unhandled exception: boom [std::runtime_error]
)xml", 1},
        ReportCase{"ErrorBetweenSuitesAfterACaughtOne", "caught-then-outside", {}, kHead + R"xml( tests="2" failures="0" errors="1" skipped="0"
  testsuite name="caught" tests="1" failures="0" errors="0" skipped="0"
    testcase classname="caught" name="passes"
  testsuite name="unit_runner_golden_demo" tests="1" failures="0" errors="1" skipped="0"
    testcase classname="unit_runner_golden_demo" name="(outside any test)"
      error message="between the suites" type="IOError"
        Error: unhandled exception: between the suites [IOError]
)xml", 1},
        ReportCase{"OutsideEverySuite", "no-suite", {}, kHead + R"xml( tests="3" failures="1" errors="0" skipped="0"
  testsuite name="unit_runner_golden_demo" tests="2" failures="1" errors="0" skipped="0"
    testcase classname="unit_runner_golden_demo" name="top-level test"
    testcase classname="unit_runner_golden_demo" name="(outside any test)"
      failure message="{SRC}({@loose}): Check failed: 2 + 2 == 5"
        {SRC}({@loose}): Check failed: 2 + 2 == 5
        2 + 2 was 4
  testsuite name="after" tests="1" failures="0" errors="0" skipped="0"
    testcase classname="after" name="still runs"
)xml", 1},
        ReportCase{"HostileNamesAndMessages", "hostile", {}, kHead + R"xml( tests="2" failures="1" errors="1" skipped="0"
  testsuite name="<suite> & "quotes" 'apostrophes' )xml" + kFFFD + R"xml(" tests="2" failures="1" errors="1" skipped="0"
    testcase classname="<suite> & "quotes" 'apostrophes' )xml" + kFFFD + R"xml(" name="tab\there, newline\nthere, CR\r, bad )xml" + kFFFD + kFFFD + ", cut " + kFFFD + R"xml("
      failure message="{SRC}({@hostile}): Check failed: text == "plain""
        checkpoint ]]> )xml" + kFFFD + R"xml([31m
        {SRC}({@hostile}): Check failed: text == "plain"
        text was <b>&amp;)xml" + kFFFD + kFFFD + kFFFD + R"xml(
    testcase classname="<suite> & "quotes" 'apostrophes' )xml" + kFFFD + R"xml(" name="error <&>"
      error message="message "<&>" )xml" + kFFFD + " " + kFFFD + kFFFD + kFFFD + R"xml(\nsecond line" type="<Kind&")xml" + kFFFD + R"xml(>"
        Unhandled exception: message "<&>" )xml" + kFFFD + " " + kFFFD + kFFFD + kFFFD + R"xml(
        second line [<Kind&")xml" + kFFFD + R"xml(>]
)xml", 1}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.label); });
// clang-format on

// ------------------------------------------------- a path that cannot be written

struct UnwritableCase {
    // One row: a scenario, a report path that cannot be written and the two changing parts of the
    // message this must produce.
    const char* label;
    const char* scenario;
    DemoOptions options;
    std::string path;  // under the test's folder, which holds "plain" (a file) and "folder"
    // The path as the message prints it, also relative to the test's folder. It differs from path
    // in one row, where the line break appears as "?" to keep the message on one line.
    std::string shown;
    // The system's own text for the error, so it tells apart a missing folder, a folder in place
    // of a file and a file in place of a folder.
    const char* reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.label; }

class JunitUnwritable : public testing::TestWithParam<UnwritableCase> {};

TEST_P(JunitUnwritable, IsOneLineOnStandardErrorAndStatusOne) {
    const UnwritableCase& c = GetParam();
    const test_support::TempDir dir;
    // Both entries are made before the runs because rows rely on them: "folder" is itself the
    // target in one, and "plain" is used as if it were a folder in another.
    test_support::writeFile(dir / "plain", "a file");
    fs::create_directory(dir / "folder");
    // An empty path is handed over as it is, so that row tests a variable that is set but empty;
    // joined to the folder it would no longer be empty.
    const std::string path = c.path.empty() ? "" : dir / c.path;
    const std::string shown = c.path.empty() ? "" : dir / c.shown;

    const DemoRun plain = run(c.scenario, c.options);
    const DemoRun reported = run(c.scenario, withEnv(c.options, "UT_JUNIT_XML", path));
    EXPECT_EQ(reported.out, plain.out);
    // The message comes after whatever the scenario writes to standard error by itself, such as
    // the error outside any test, and nothing follows it.
    EXPECT_EQ(reported.err,
              plain.err + "unit_runner: cannot write the JUnit report to \"" + shown + "\": " + c.reason + "\n");
    // Holds for the filters scenario too, whose tests all pass: a report that cannot be written is
    // enough to turn the status into 1.
    EXPECT_TRUE(exitedWith(reported, 1)) << describe(reported);
    // The failed attempt must leave no trace: neither a new file nor a created "missing" folder.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder", "plain"}));
    // The listing above does not look into subfolders, so a file left inside "folder" has to be
    // looked for separately.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// One row a line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, JunitUnwritable,
    testing::Values(
        UnwritableCase{"MissingFolder", "filters", {}, "missing/report.xml", "missing/report.xml", "No such file or directory"},
        UnwritableCase{"PathIsAFolder", "filters", {}, "folder", "folder", "Is a directory"},
        UnwritableCase{"UnderAFile", "filters", {}, "plain/report.xml", "plain/report.xml", "Not a directory"},
        UnwritableCase{"EmptyPath", "filters", {}, "", "", "No such file or directory"},
        UnwritableCase{"ControlCharactersShownAsOneLine", "filters", {}, "new\nline/report.xml", "new?line/report.xml", "No such file or directory"},
        UnwritableCase{"OnAbortOnFailure", "abort-check", kAbort, "missing/report.xml", "missing/report.xml", "No such file or directory"},
        UnwritableCase{"AfterAnErrorOutsideAnyTest", "outside", {}, "missing/report.xml", "missing/report.xml", "No such file or directory"}),
    [](const testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.label); });
// clang-format on

}  // namespace
}  // namespace unit_runner_test
