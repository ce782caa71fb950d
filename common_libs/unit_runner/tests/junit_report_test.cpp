// The JUnit report's pieces: escaping any text into well-formed XML, the
// document made from a run's record, and replacing the report file.
#include "junit_report.hpp"

#include <test_support/environment.hpp>
#include <test_support/xml_tree.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace unit_runner::detail;
using test_support::TempDir;
using unit_runner::ErrorDescription;

// ------------------------------------------------------------------ escaping

const std::string kFFFD = "\xEF\xBF\xBD";

// One row checks both escapers at once. `decoded` is a single field because the attribute and the
// character data must read back as the same string; it differs from `input` only where a byte or
// sequence was replaced by U+FFFD.
struct EscapeCase {
    const char* label;
    std::string input;
    std::string text;       // as character data
    std::string attribute;  // as a double-quoted attribute value
    std::string decoded;    // what a parser gives back for both
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EscapeCase. Printing the label keeps raw control bytes and invalid UTF-8 out of the test output.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, GivesTheExpectedMarkupThatAParserReadsBack) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(xmlText(c.input), c.text);
    EXPECT_EQ(xmlAttribute(c.input), c.attribute);

    // Comparing strings alone would accept a wrong expectation, so the markup also goes through a
    // parser. In the Whitespace row, for example, a raw tab in the attribute would come back as a
    // blank, and only &#9; comes back as a tab.
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"" + xmlAttribute(c.input) + "\">" +
                                 xmlText(c.input) + "</r>";
    const test_support::XmlElement root = test_support::parseXml(document);
    EXPECT_EQ(root.attribute("a"), c.decoded);
    EXPECT_EQ(root.text, c.decoded);
}

// Rows laid out as input, text, attribute, decoded.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Escaping,
    testing::Values(
        EscapeCase{"Plain", "Vireo 1", "Vireo 1", "Vireo 1", "Vireo 1"},
        EscapeCase{"Empty", "", "", "", ""},
        EscapeCase{"Markup", "a<b&c>\"d'", "a&lt;b&amp;c&gt;\"d'", "a&lt;b&amp;c&gt;&quot;d'", "a<b&c>\"d'"},
        EscapeCase{"CharacterReferenceStaysText", "&amp; &#1;", "&amp;amp; &amp;#1;", "&amp;amp; &amp;#1;",
                   "&amp; &#1;"},
        EscapeCase{"CdataEnd", "]]>", "]]&gt;", "]]&gt;", "]]>"},
        // A parser turns these into blanks in attributes, and CR LF into LF in text.
        EscapeCase{"Whitespace", "a\tb\nc\r\nd", "a\tb\nc&#13;\nd", "a&#9;b&#10;c&#13;&#10;d", "a\tb\nc\r\nd"},
        EscapeCase{"ControlCharacters", std::string("a\0b\x01\x08\x0b\x0c\x1b\x1f", 9),
                   "a" + kFFFD + "b" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD,
                   "a" + kFFFD + "b" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD,
                   "a" + kFFFD + "b" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD},
        EscapeCase{"DeleteIsAllowed", "\x7f", "\x7f", "\x7f", "\x7f"},
        EscapeCase{"ValidMultibyte", "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                   "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                   "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                   "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        EscapeCase{"NotCharactersInXml", "\xEF\xBF\xBE\xEF\xBF\xBF", kFFFD + kFFFD, kFFFD + kFFFD, kFFFD + kFFFD},
        EscapeCase{"ReplacementAndNoncharacterKept", "\xEF\xBF\xBD\xEF\xB7\x90", "\xEF\xBF\xBD\xEF\xB7\x90",
                   "\xEF\xBF\xBD\xEF\xB7\x90", "\xEF\xBF\xBD\xEF\xB7\x90"},
        EscapeCase{"LoneContinuation", "a\x80z", "a" + kFFFD + "z", "a" + kFFFD + "z", "a" + kFFFD + "z"},
        EscapeCase{"InvalidLeadBytes", "\xC0\xAF\xFF\xFE", kFFFD + kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD + kFFFD},
        EscapeCase{"Overlong", "\xE0\x80\x80", kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD},
        EscapeCase{"Surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD},
        EscapeCase{"AboveLastCodePoint", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD + kFFFD},
        // A sequence cut short is one replacement for all its bytes.
        EscapeCase{"TruncatedAtTheEnd", "x\xE4\xB8", "x" + kFFFD, "x" + kFFFD, "x" + kFFFD},
        EscapeCase{"TruncatedBeforeMarkup", "\xF0\x9F\x98<", kFFFD + "&lt;", kFFFD + "&lt;", kFFFD + "<"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.label); });
// clang-format on

// ------------------------------------------------------------------ document

TEST(JunitXml, RendersEveryOutcomeWithCountsAndTimes) {
    // Times are fixed offsets from the clock's epoch, so the durations in the expected document
    // are exact and don't depend on when or how fast the test runs.
    const Clock::time_point t0{};
    const auto ms = [&](int n) { return t0 + std::chrono::milliseconds(n); };

    RunRecord run;
    run.name = "demo";
    run.start = t0;
    // This reference is last used before the next suite is added to run.suites, so it doesn't have
    // to survive the container growing. `outside` below is likewise taken after the push before
    // it.
    SuiteRecord& suite = run.suites.emplace_back();
    suite.name = "a<b";
    suite.start = ms(10);
    // The suite's time is its own end minus start, 2010 - 10 = 2000 ms, and not the sum of its
    // tests, which is only 250 + 1000 + 1 + 0 = 1251 ms.
    suite.end = ms(2010);
    suite.tests.push_back({"passes", false, TestStatus::Ok, "", {}, std::nullopt, ms(10), ms(260)});
    // Failed without an error description becomes <failure>. The fourth value gives the message
    // attribute, and the output lines, joined by line feeds with none at the end, give the
    // element's body.
    suite.tests.push_back({"fails",
                           false,
                           TestStatus::Failed,
                           "f.cpp(1, 2): Check failed: x == 1",
                           {"before", "f.cpp(1, 2): Check failed: x == 1", "x was 0"},
                           std::nullopt,
                           ms(260),
                           ms(1260)});
    // The status is Failed here too; the error description is what turns it into <error> and moves
    // it from the failures count to the errors count. Message and type then come from the
    // description, so "c" shows up only in the body. The quotes are escaped in the attribute but
    // stay as they are in the body.
    suite.tests.push_back({"throws",
                           false,
                           TestStatus::Failed,
                           "c",
                           {"c", "Unhandled exception: no \"server\" [IOError]"},
                           ErrorDescription{"no \"server\"", "IOError"},
                           ms(1260),
                           ms(1261)});
    suite.tests.push_back({"skips", false, TestStatus::Skipped, "", {}, std::nullopt, ms(1261), ms(1261)});
    // Every test of this one left out by the filters.
    run.suites.push_back({"empty", false, {}, ms(2010), ms(2020)});
    // A record for tests outside suites gets the sum of its tests as its time: 250 ms for "loose"
    // plus 3500 - 3000 = 500 ms for "aborts" makes 0.750. Counting from its start until now would
    // give 1.000 instead.
    SuiteRecord& outside = run.suites.emplace_back();
    outside.name = "demo";
    outside.outsideSuites = true;
    outside.start = ms(2500);
    outside.tests.push_back({"loose", false, TestStatus::Ok, "", {}, std::nullopt, ms(2500), ms(2750)});
    // Still running when the report is made (abort-on-failure): counts until now.
    outside.tests.push_back({"aborts", false, TestStatus::Failed, "m", {"m"}, std::nullopt, ms(3000), std::nullopt});

    // The whole text is compared, with indentation and the final line feed. The root's counts are
    // sums over the suites (4 + 0 + 2 = 6 tests), but its time is now minus the run's start,
    // 3.500, while the suites' times add up to only 2.760.
    EXPECT_EQ(junitXml(run, ms(3500)), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="demo" tests="6" failures="2" errors="1" skipped="1" time="3.500">
  <testsuite name="a&lt;b" tests="4" failures="1" errors="1" skipped="1" time="2.000">
    <testcase classname="a&lt;b" name="passes" time="0.250"/>
    <testcase classname="a&lt;b" name="fails" time="1.000">
      <failure message="f.cpp(1, 2): Check failed: x == 1">before
f.cpp(1, 2): Check failed: x == 1
x was 0</failure>
    </testcase>
    <testcase classname="a&lt;b" name="throws" time="0.001">
      <error message="no &quot;server&quot;" type="IOError">c
Unhandled exception: no "server" [IOError]</error>
    </testcase>
    <testcase classname="a&lt;b" name="skips" time="0.000">
      <skipped/>
    </testcase>
  </testsuite>
  <testsuite name="empty" tests="0" failures="0" errors="0" skipped="0" time="0.010"/>
  <testsuite name="demo" tests="2" failures="1" errors="0" skipped="0" time="0.750">
    <testcase classname="demo" name="loose" time="0.250"/>
    <testcase classname="demo" name="aborts" time="0.500">
      <failure message="m">m</failure>
    </testcase>
  </testsuite>
</testsuites>
)");
}

TEST(JunitXml, AnOpenSuiteCountsUntilNowAndAnEmptyRunIsAValidDocument) {
    const Clock::time_point t0{};
    RunRecord run;
    run.name = "empty";
    run.start = t0;
    const test_support::XmlElement empty = test_support::parseXml(junitXml(run, t0));
    EXPECT_EQ(empty.name, "testsuites");
    EXPECT_EQ(empty.attribute("tests"), "0");
    EXPECT_TRUE(empty.children.empty());

    // No end is set, so the time runs to the moment passed to junitXml: 2000 - 100 = 1900 ms,
    // shown as 1.900.
    SuiteRecord& suite = run.suites.emplace_back();
    suite.name = "open";
    suite.start = t0 + std::chrono::milliseconds(100);
    const test_support::XmlElement open = test_support::parseXml(junitXml(run, t0 + std::chrono::seconds(2)));
    // ASSERT, not EXPECT: the next line indexes the first child, which must exist.
    ASSERT_EQ(open.children.size(), 1u);
    EXPECT_EQ(open.children[0].attribute("time"), "1.900");
}

// ------------------------------------------------------------------ the file

std::set<std::string> namesIn(const std::string& folder) {
    // A set, because directory iteration has no defined order. Comparing the full listing is how
    // these tests notice a leftover temporary file.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ReplaceFile, WritesTheFileWithTheUsualModeAndLeavesNothingElse) {
    const TempDir dir;
    // umask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
    // the whole process, and the file must be created under the original mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    replaceFile(dir / "report.xml", "<a/>\n");
    EXPECT_EQ(test_support::readFile(dir / "report.xml"), "<a/>\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"report.xml"});
    struct stat st {};
    ASSERT_EQ(::stat((dir / "report.xml").c_str(), &st), 0);
    // The lower nine bits are the permissions. With a mask of 022 the expected mode is 0644; a
    // temporary file made by mkstemp and merely renamed would show 0600 here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(ReplaceFile, ReplacesAnOldFileByANewOneInsteadOfRewritingIt) {
    const TempDir dir;
    test_support::writeFile(dir / "report.xml", "old report");
    // A second name for the old file: it must keep the old content, which
    // only a replacement (not a rewrite in place) leaves.
    ASSERT_EQ(::link((dir / "report.xml").c_str(), (dir / "old.xml").c_str()), 0);
    replaceFile(dir / "report.xml", "new report");
    EXPECT_EQ(test_support::readFile(dir / "report.xml"), "new report");
    EXPECT_EQ(test_support::readFile(dir / "old.xml"), "old report");
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma between the braces.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"old.xml", "report.xml"}));
}

TEST(ReplaceFile, APathWithoutAFolderIsInTheCurrentDirectory) {
    const TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    replaceFile("report.xml", "here");
    // The current directory is shared by the whole process, so it is put back before the checks
    // and before the temporary folder goes away.
    fs::current_path(before);
    EXPECT_EQ(test_support::readFile(dir / "report.xml"), "here");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"report.xml"});
}

TEST(ReplaceFile, ASymbolicLinkKeepsLeadingToTheNewReport) {
    const TempDir dir;
    fs::create_directory(dir / "reports");
    test_support::writeFile(dir / "reports/old.xml", "old report");
    struct Case {
        const char* label;
        // A relative target is resolved from the folder of the link, not from the current
        // directory.
        std::string linkTarget;  // as written in the link
        std::string lands;       // where the report is expected, under dir
    };
    for (const Case& c :
         {Case{"absolute", dir / "reports/old.xml", "reports/old.xml"},
          Case{"relative", "reports/old.xml", "reports/old.xml"},
          Case{"dangling", "reports/new.xml", "reports/new.xml"}, Case{"chain", "second", "reports/old.xml"}}) {
        // Removes the links themselves, not the files they lead to. In the first pass neither
        // exists, which fs::remove reports by its result and not as an error.
        fs::remove(dir / "report.xml");
        fs::remove(dir / "second");
        // Made in each pass though only "chain" goes through it (report.xml to second to
        // reports/old.xml), so that the expected listing is the same for each case.
        ASSERT_EQ(::symlink("reports/old.xml", (dir / "second").c_str()), 0);
        ASSERT_EQ(::symlink(c.linkTarget.c_str(), (dir / "report.xml").c_str()), 0) << c.label;
        // The label makes the content unique. Three of the cases land in reports/old.xml, and what
        // an earlier one wrote there must not satisfy a later one.
        replaceFile(dir / "report.xml", std::string("report via ") + c.label);
        // Renaming a new file onto the link's own path would put a regular file in its place; the
        // link has to be followed first.
        EXPECT_TRUE(fs::is_symlink(dir / "report.xml")) << c.label;
        EXPECT_EQ(test_support::readFile(dir / c.lands), std::string("report via ") + c.label) << c.label;
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"report.xml", "reports", "second"})) << c.label;
    }
    // new.xml comes from the dangling case, whose target did not exist before. Nothing else may
    // remain in the folder where the reports really land.
    EXPECT_EQ(namesIn(dir / "reports"), (std::set<std::string>{"new.xml", "old.xml"}));
}

TEST(ReplaceFile, ALinkLoopIsAnError) {
    const TempDir dir;
    // A symbolic link can be made before its target exists, which is what lets the two point at
    // each other.
    ASSERT_EQ(::symlink("b.xml", (dir / "a.xml").c_str()), 0);
    ASSERT_EQ(::symlink("a.xml", (dir / "b.xml").c_str()), 0);
    try {
        replaceFile(dir / "a.xml", "content");
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ELOOP) << e.what();
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.xml", "b.xml"}));
}

TEST(ReplaceFile, TheLongestNameAFolderTakesWillDo) {
    const TempDir dir;
    // The name already has the greatest length, so a temporary name built by adding a suffix to it
    // would fail with ENAMETOOLONG.
    const std::string name(NAME_MAX, 'r');
    replaceFile(dir / name, "long");
    EXPECT_EQ(test_support::readFile(dir / name), "long");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{name});
}

TEST(ReplaceFile, APathThatCannotBeWrittenThrowsItsReasonAndLeavesNothing) {
    const TempDir dir;
    test_support::writeFile(dir / "plain", "a file");
    fs::create_directory(dir / "folder");
    struct Case {
        std::string path;
        int error;
    };
    // "folder/" has an empty last component but must still be reported as a directory, and the
    // empty path as missing, not as the current directory.
    for (const Case& c : {Case{dir / "missing/report.xml", ENOENT}, Case{dir / "folder", EISDIR},
                          Case{dir / "plain/report.xml", ENOTDIR}, Case{dir / "folder/", EISDIR}, Case{"", ENOENT}}) {
        try {
            replaceFile(c.path, "content");
            // Records the failure without leaving the test, so the remaining paths are still
            // tried.
            ADD_FAILURE() << c.path << ": no error";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.error) << c.path << ": " << e.what();
        }
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder", "plain"})) << c.path;
        // The listing above does not look into subfolders, so a file left behind by the "folder/"
        // case would only be noticed here.
        EXPECT_TRUE(fs::is_empty(dir / "folder")) << c.path;
        EXPECT_EQ(test_support::readFile(dir / "plain"), "a file") << c.path;
    }
}

}  // namespace
