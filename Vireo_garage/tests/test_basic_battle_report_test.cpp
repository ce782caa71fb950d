// The test program's whole report and exit status, run as a child process:
// on the skip path, with filters, and with a battle played by the fake
// "java" and "nim" programs (a passing battle, one that fails checks, and a
// battle runner that fails); and its JUnit report in those cases.
#include <test_support/battle_fixture.hpp>
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>
#include <test_support/processes.hpp>
#include <test_support/program_run.hpp>
#include <test_support/xml_tree.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// The tests compare the child's whole output, so these texts must match the program's character by
// character, blank lines and line ends included. A reworded suite or test name in the program has
// to be changed here too.
const std::string kSkip =
    "Skipping integration tests: JAR files not found (set TR_SERVER_JAR / TR_BATTLE_RUNNER to override)\n";
// The suite line is printed even when a filter leaves the suite without a test to run, so it is
// kept apart from the line for the test's result.
const std::string kFixtureSuite = "\n[Suite] parseServerOutput\n";
const std::string kFixtureOk = "  [OK] parses a 1-round battle fixture\n";
const std::string kBattleSuite = "\n[Suite] Vireo integration battles\n";
const std::string kBattleOk = "  [OK] completes 1 round vs SittingDuck without crashing\n";

// A cut-down result with the same name as the one in test_support. Inside this namespace the plain
// name means this one, so the library's type is written out in full.
struct ProgramRun {
    std::string out;
    int code;
};

// Environment settings must be made before this call, as the child reads its JAR paths and report
// options from there. An empty filter list passes no arguments and so runs both suites' tests.
ProgramRun run(const std::string& program, const std::vector<std::string>& filters = {}) {
    test_support::ProgramOptions options;
    options.args = filters;
    // Merging the streams lets one comparison cover both: unexpected text on stderr also makes a
    // test fail.
    options.stderrToStdout = true;
    const test_support::ProgramRun child = test_support::runProgram(program, options);
    return {child.out, child.exitCode()};
}

// "<source>(<line>, <column>): Check failed: <check>" for the `nth` CHECK in
// the test program's source whose argument is `check`.
std::string checkLine(const std::string& check, int nth = 1) {
    // The source is read when the test runs, so added or removed lines in the program need no
    // change here. The search does not tell code from comments, though: a comment there that
    // spells out a whole CHECK statement would be counted as a match.
    std::ifstream source(TEST_BASIC_BATTLE_SOURCE);
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        const auto at = line.find("CHECK(" + check + ");");
        // The count goes down on matching lines alone, because the left side is tested first. For
        // r.results.size() == 2, match 1 is in the fixture test and match 2 in the battle test;
        // the rnd.results check does not match, since its text after the parenthesis differs.
        // Columns count from 1, so a CHECK after 12 spaces is at column 13.
        if (at != std::string::npos && --nth == 0) {
            return std::string(TEST_BASIC_BATTLE_SOURCE) + "(" + std::to_string(number) + ", " +
                   std::to_string(at + 1) + "): Check failed: " + check;
        }
    }
    // The empty return value also makes the caller's comparison fail, but this message names the
    // actual cause: the CHECK's text was changed in one place and not in the other.
    ADD_FAILURE() << "no CHECK(" << check << ") in the test program";
    return {};
}

class TestProgram : public testing::Test {
protected:
    void SetUp() override {
        // Values inherited from the developer's shell could change the report's look or the fakes'
        // behaviour, so they are cleared first. The two JAR variables are not in the list: each
        // test sets what it needs of them.
        for (const char* name :
             {"UT_COLOR", "UT_OUTPUT_LEVEL", "UT_ABORT_ON_FAILURE", "UT_JUNIT_XML", "TR_BATTLE_RUNNER_DIR",
              "FAKE_SERVER_MODE", "FAKE_RUNNER_MODE", "FAKE_RUNNER_EXIT", "FAKE_NIM_MODE", "FAKE_NIM_FAIL_IN"}) {
            env.unset(name);
        }
        // The program looks up java and nim on PATH, so the fakes must come before a real
        // installation. Their state and call logs go into this test's own directory, which keeps
        // tests from seeing each other's calls.
        env.putFakesFirstOnPath();
        env.set("FAKE_STATE_DIR", dir.path());
        env.set("FAKE_JAVA_LOG", dir / "java.log");
        env.set("FAKE_NIM_LOG", dir / "nim.log");
        // The content does not matter, because the program checks just that the paths are regular
        // files and the fake java does not need a real JAR.
        test_support::writeFile(dir / "server.jar", "not a real jar");
        test_support::writeFile(dir / "runner.jar", "not a real jar");
    }
    // Both JAR files present: the integration suite runs against the fakes,
    // and the fake runner prints `battleOutput`.
    void withJars(const std::string& battleOutput) {
        env.set("TR_SERVER_JAR", dir / "server.jar");
        env.set("TR_BATTLE_RUNNER", dir / "runner.jar");
        test_support::writeFile(dir / "battle.jsonl", battleOutput);
        env.set("FAKE_RUNNER_OUTPUT", dir / "battle.jsonl");
    }
    // After the program has exited: the server it started got SIGTERM.
    void expectServerStopped() {
        // Exactly one server must have been started. The ASSERT also protects servers[0] below; it
        // leaves this helper but not the test that called it.
        const auto servers = test_support::readPids(dir / "server.pid");
        ASSERT_EQ(servers.size(), 1u);
        // The server notes the signal and ends in its own time, possibly after the program has
        // exited, so both checks wait up to 5 s instead of looking once.
        EXPECT_TRUE(test_support::eventually(
            [&] { return test_support::readFile(dir / "server-term").find("TERM") != std::string::npos; },
            std::chrono::seconds(5)));
        EXPECT_TRUE(test_support::waitForProcessEnd(servers[0], std::chrono::seconds(5)));
    }

    // Members are destroyed in reverse order, so env goes first, while the directory its values
    // point into still exists.
    TempDir dir;
    ScopedEnv env;
};

// The extra first line is not JSON. The battle still has to pass, which shows that the parser
// copes with other output from the runner before the events.
const std::string kGoodBattle = "Starting battle\n" + std::string(test_support::kBattleFixture);

TEST_F(TestProgram, SkipPathReportsTheFixtureSuiteAndTheSkipMessage) {
    struct Case {
        const char* what;
        std::string serverJar;
        std::string runnerJar;
    };
    // Each case spoils one JAR path and keeps the other one good, so neither check can hide behind
    // the other. The directory case shows that an existing path is not enough; it must be a
    // regular file.
    for (const Case& c : {Case{"server JAR empty", "", dir / "runner.jar"},
                          Case{"server JAR a directory", dir.path(), dir / "runner.jar"},
                          Case{"server JAR missing", dir / "none.jar", dir / "runner.jar"},
                          Case{"runner JAR missing", dir / "server.jar", dir / "none.jar"},
                          Case{"runner JAR empty", dir / "server.jar", ""}}) {
        env.set("TR_SERVER_JAR", c.serverJar);
        env.set("TR_BATTLE_RUNNER", c.runnerJar);
        const ProgramRun r = run(TEST_BASIC_BATTLE);
        EXPECT_EQ(r.out, kFixtureSuite + kFixtureOk + kSkip) << c.what;
        EXPECT_EQ(r.code, 0) << c.what;
    }
    // The log gathers the calls of all five runs, so one look after the loop covers every case.
    EXPECT_EQ(test_support::readFile(dir / "java.log"), "") << "nothing may be started on the skip path";
}

TEST_F(TestProgram, FiltersOnTheSkipPath) {
    // An empty server path alone leads to the skip, so whatever TR_BATTLE_RUNNER holds makes no
    // difference here.
    env.set("TR_SERVER_JAR", "");
    struct Case {
        std::vector<std::string> filters;
        std::string out;
    };
    // Filters choose tests, while the suite line and the skip message are printed outside the
    // tests. Both therefore appear in every row, and a filter that matches nothing still exits
    // with 0.
    for (const Case& c : {
             Case{{"parseServerOutput"}, kFixtureSuite + kSkip},  // a suite name alone selects nothing
             Case{{"parses*"}, kFixtureSuite + kFixtureOk + kSkip},
             Case{{"parseServerOutput::*"}, kFixtureSuite + kFixtureOk + kSkip},
             Case{{"nothing matches"}, kFixtureSuite + kSkip},
             Case{{""}, kFixtureSuite + kFixtureOk + kSkip},
         }) {
        const ProgramRun r = run(TEST_BASIC_BATTLE, c.filters);
        EXPECT_EQ(r.out, c.out) << c.filters[0];
        EXPECT_EQ(r.code, 0) << c.filters[0];
    }
}

// The failure reports of the broken fixture's test, each line after `indent`.
std::string brokenFixtureReport(const std::string& indent) {
    // Laid out one report line per source line.
    // clang-format off
    return indent + checkLine("r.results.size() == 2") + "\n" +
           indent + "r.results.size() was 0\n" +
           indent + checkLine("r.winners == Texts{\"Vireo\"}") + "\n" +
           indent + "r.winners was []\n" +
           indent + "Texts{\"Vireo\"} was [\"Vireo\"]\n";
    // clang-format on
}

// A failing fixture test must fail the run even though the skip path ends it.
TEST_F(TestProgram, FailedFixtureFailsTheRunOnTheSkipPath) {
    env.set("TR_SERVER_JAR", "");
    const ProgramRun r = run(TEST_BASIC_BATTLE_BROKEN_FIXTURE);
    EXPECT_EQ(r.out,
              kFixtureSuite + brokenFixtureReport("    ") + "  [FAILED] parses a 1-round battle fixture\n" + kSkip);
    EXPECT_EQ(r.code, 1);
}

TEST_F(TestProgram, PassingBattleReportsBothSuitesOkAndStopsTheServer) {
    withJars(kGoodBattle);
    const ProgramRun r = run(TEST_BASIC_BATTLE);
    EXPECT_EQ(r.out, kFixtureSuite + kFixtureOk + kBattleSuite + kBattleOk);
    EXPECT_EQ(r.code, 0);

    const std::string root = WORKSPACE_ROOT;
    const auto compiles = test_support::readCalls(dir / "nim.log");
    // One compile per bot, in the order of the program's bot directories: Vireo, then its
    // adversary.
    ASSERT_EQ(compiles.size(), 2u);
    EXPECT_EQ(compiles[0].cwd, root + "/Vireo_garage");
    EXPECT_EQ(compiles[0].args, (std::vector<std::string>{"c", "src/Vireo.nim"}));
    EXPECT_EQ(compiles[1].args, (std::vector<std::string>{"c", "src/SittingDuck.nim"}));
    const auto javas = test_support::readCalls(dir / "java.log");
    // The battle runner is the second java call. Its last argument is the list of bot directories,
    // joined by a comma without a space.
    ASSERT_EQ(javas.size(), 2u);
    EXPECT_EQ(javas[1].args.back(),
              root + "/Vireo_garage," + root + "/common_libs/test_framework/adversaries/SittingDuck");
    expectServerStopped();
}

// A battle whose result fails several of the integration test's checks.
const std::string kFailingBattle =
    R"({"event":"game_started","bots":["Vireo","SittingDuck"]})"
    "\n"
    R"({"event":"round_ended","round":1,"results":[{"name":"Vireo","score":-5,"rank":1,"survived":true},)"
    R"({"name":"SittingDuck","score":0,"rank":2,"survived":false},)"
    R"({"name":"Extra","score":3,"rank":3,"survived":false}]})"
    "\n"
    R"({"event":"battle_ended","results":[{"name":"Vireo","totalScore":10,"rank":1,"firstPlaces":1,)"
    R"("survivalCount":1},{"name":"Vireo","totalScore":-7,"rank":2,"firstPlaces":0,"survivalCount":0},)"
    R"({"name":"Other","totalScore":1,"rank":3,"firstPlaces":0,"survivalCount":0}]})"
    "\n";

// The failure reports of the integration test on kFailingBattle, each line
// after `indent`.
std::string failingBattleReport(const std::string& indent) {
    // Laid out one report line per source line.
    // clang-format off
    return indent + checkLine("r.results.size() == 2", 2) + "\n" +
           indent + "r.results.size() was 3\n" +
           indent + checkLine("duck.name == \"SittingDuck\"") + "\n" +
           indent + "duck.name was \n" +
           indent + checkLine("vir.totalScore >= 0") + "\n" +
           indent + "vir.totalScore was -7\n" +
           indent + checkLine("rnd.results.size() == 2") + "\n" +
           indent + "rnd.results.size() was 3\n" +
           indent + checkLine("br.score >= 0") + "\n" +
           indent + "br.score was -5\n";
    // clang-format on
}

TEST_F(TestProgram, BattleThatFailsChecksReportsEachFailure) {
    withJars(kFailingBattle);
    const ProgramRun r = run(TEST_BASIC_BATTLE);
    // Five checks fail. The three final results break the size check; the second Vireo entry
    // overwrites the first, so the total is -7; without a SittingDuck entry duck keeps its empty
    // name, and its default total passes. In the round, the third result breaks the size check and
    // Vireo's -5 the score check.
    EXPECT_EQ(r.out, kFixtureSuite + kFixtureOk + kBattleSuite + failingBattleReport("    ") +
                         "  [FAILED] completes 1 round vs SittingDuck without crashing\n");
    EXPECT_EQ(r.code, 1);
    expectServerStopped();
}

TEST_F(TestProgram, BattleRunnerErrorIsReportedWithItsKind) {
    // The runner's output is quoted in the error message. As it ends with a line break, the kind
    // lands on a line of its own, after a space.
    withJars("boom\n");
    env.set("FAKE_RUNNER_EXIT", "2");
    const ProgramRun r = run(TEST_BASIC_BATTLE);
    EXPECT_EQ(r.out, kFixtureSuite + kFixtureOk + kBattleSuite +
                         "    Unhandled exception: BattleRunner exited with code 2\nOutput:\nboom\n [IOError]\n"
                         "  [FAILED] completes 1 round vs SittingDuck without crashing\n");
    EXPECT_EQ(r.code, 1);
    // The server must be stopped on this path too, where the battle ends in an exception and not
    // in a result.
    expectServerStopped();
}

TEST_F(TestProgram, FiltersWithBothJarsPresent) {
    // The order of the two blocks matters, since they share one directory: the empty java log can
    // be checked only before the second block starts a battle, and the single server expected
    // there relies on the first block starting none.
    withJars(kGoodBattle);
    {
        // Only the fixture test: the battle suite is announced, nothing is started.
        const ProgramRun r = run(TEST_BASIC_BATTLE, {"parseServerOutput::*"});
        EXPECT_EQ(r.out, kFixtureSuite + kFixtureOk + kBattleSuite);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(test_support::readFile(dir / "java.log"), "");
    }
    {
        // Only the battle: the fixture suite line stands alone.
        const ProgramRun r = run(TEST_BASIC_BATTLE, {"completes*"});
        EXPECT_EQ(r.out, kFixtureSuite + kBattleSuite + kBattleOk);
        EXPECT_EQ(r.code, 0);
        expectServerStopped();
    }
}

// ------------------------------------------------------------ JUnit report

const std::string kFixtureCase = R"(    testcase classname="parseServerOutput" name="parses a 1-round battle fixture")"
                                 "\n";
// Indentation in the outline shows depth, two spaces a level: testsuite at 2, testcase at 4,
// failure or error at 6 and its text at 8. That is why the failure reports are built with eight
// spaces for the outline and four for the console.
const std::string kBattleCase =
    R"(    testcase classname="Vireo integration battles" name="completes 1 round vs SittingDuck without crashing")"
    "\n";

// "<name>" tests="<tests>" failures="<failures>" errors="<errors>" skipped="0"
std::string counts(const std::string& name, int tests, int failures, int errors) {
    // A test counts once however many of its checks fail: the battle with five failed checks gives
    // tests 2, failures 1, errors 0 for the whole program. An exception counts under errors
    // instead.
    return "name=\"" + name + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"" + std::to_string(errors) + "\" skipped=\"0\"\n";
}

struct JunitCase {
    const char* what;
    // Run in the loop just before the program starts, not while the table is built; otherwise the
    // rows would overwrite each other's environment before the first run.
    std::function<void()> arrange;
    const char* program;
    std::string console;  // the whole console report, as without the setting
    int code;
    std::string outline;
};

// Each ending of the program, with UT_JUNIT_XML set: the console report and
// status are the ones the program gives without it, and the report holds the
// suites that ran, each test with its outcome and failure text.
TEST_F(TestProgram, JunitReportShowsBothTestsWithTheirOutcomesAndFailureTexts) {
    // The report's root element carries the name of the program, so the broken variant needs its
    // own.
    const std::string program = "test_basic_battle";
    const std::string broken = "test_basic_battle_broken_fixture";
    const std::string battleFailed = "  [FAILED] completes 1 round vs SittingDuck without crashing\n";
    // This text appears in three forms: as it is on the console, with its line breaks written as
    // \n in the message attribute, and split into indented lines in the element's text.
    const std::string runnerError = "BattleRunner exited with code 2\nOutput:\nboom\n";
    // Laid out as the outlines read.
    // clang-format off
    const std::vector<JunitCase> cases{
        {"skip path", [this] { env.set("TR_SERVER_JAR", ""); }, TEST_BASIC_BATTLE,
         kFixtureSuite + kFixtureOk + kSkip, 0,
         "testsuites " + counts(program, 1, 0, 0) +
         "  testsuite " + counts("parseServerOutput", 1, 0, 0) + kFixtureCase},
        {"failed fixture on the skip path", [this] { env.set("TR_SERVER_JAR", ""); },
         TEST_BASIC_BATTLE_BROKEN_FIXTURE,
         kFixtureSuite + brokenFixtureReport("    ") + "  [FAILED] parses a 1-round battle fixture\n" + kSkip, 1,
         "testsuites " + counts(broken, 1, 1, 0) +
         "  testsuite " + counts("parseServerOutput", 1, 1, 0) + kFixtureCase +
         "      failure message=\"" + checkLine("r.results.size() == 2") + "\"\n" +
         brokenFixtureReport("        ")},
        {"passing battle", [this] { withJars(kGoodBattle); }, TEST_BASIC_BATTLE,
         kFixtureSuite + kFixtureOk + kBattleSuite + kBattleOk, 0,
         "testsuites " + counts(program, 2, 0, 0) +
         "  testsuite " + counts("parseServerOutput", 1, 0, 0) + kFixtureCase +
         "  testsuite " + counts("Vireo integration battles", 1, 0, 0) + kBattleCase},
        {"battle failing checks", [this] { withJars(kFailingBattle); }, TEST_BASIC_BATTLE,
         kFixtureSuite + kFixtureOk + kBattleSuite + failingBattleReport("    ") + battleFailed, 1,
         "testsuites " + counts(program, 2, 1, 0) +
         "  testsuite " + counts("parseServerOutput", 1, 0, 0) + kFixtureCase +
         "  testsuite " + counts("Vireo integration battles", 1, 1, 0) + kBattleCase +
         "      failure message=\"" + checkLine("r.results.size() == 2", 2) + "\"\n" +
         failingBattleReport("        ")},
        {"battle runner error", [this] { withJars("boom\n"); env.set("FAKE_RUNNER_EXIT", "2"); },
         TEST_BASIC_BATTLE,
         kFixtureSuite + kFixtureOk + kBattleSuite + "    Unhandled exception: " + runnerError + " [IOError]\n" +
             battleFailed, 1,
         "testsuites " + counts(program, 2, 0, 1) +
         "  testsuite " + counts("parseServerOutput", 1, 0, 0) + kFixtureCase +
         "  testsuite " + counts("Vireo integration battles", 1, 0, 1) + kBattleCase +
         "      error message=\"BattleRunner exited with code 2\\nOutput:\\nboom\\n\" type=\"IOError\"\n"
         "        Unhandled exception: BattleRunner exited with code 2\n"
         "        Output:\n"
         "        boom\n"
         "         [IOError]\n"},
    };
    // clang-format on
    for (const JunitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier row may have set, so that a row with a good battle does not
        // inherit a failing exit code and rows can be reordered.
        env.unset("FAKE_RUNNER_EXIT");
        c.arrange();
        env.set("UT_JUNIT_XML", dir / "report.xml");
        const ProgramRun r = run(c.program);
        EXPECT_EQ(r.out, c.console);
        EXPECT_EQ(r.code, c.code);
        const std::string report = test_support::readFile(dir / "report.xml");
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(test_support::junitOutline(test_support::parseXml(report)), c.outline);
        // Without this, a run that wrote no report would be judged by the report of the row before
        // it, and the check for an empty file would not notice.
        std::remove((dir / "report.xml").c_str());
    }
}

}  // namespace
