// The run as JUnit XML (the form CI systems read) and writing it to a file:
// the record the runner keeps while tests run, the XML text made from it, and
// the atomic replacement of the report file.
#pragma once

#include <unit_runner/unit_runner.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace unit_runner::detail {

using Clock = std::chrono::steady_clock;

enum class TestStatus { Ok, Failed, Skipped };

// The name of the record of what fails outside any test: a check there, or
// an error that escapes the program's body.
inline constexpr std::string_view kOutsideAnyTest = "(outside any test)";

// One test that ran, or the failures that happened outside any test.
struct TestRecord {
    std::string name;
    bool outsideAnyTest = false;
    TestStatus status = TestStatus::Ok;
    // The first failure report's headline: its check line, or its
    // "Unhandled exception: ..." line.
    std::string failureMessage;
    // Every failure report's lines, as the console shows them without its
    // indent, one per line.
    std::vector<std::string> failureLines;
    // The error that escaped the test (or the program's body).
    std::optional<ErrorDescription> error;
    Clock::time_point start;
    std::optional<Clock::time_point> end;  // none while it runs
};

struct SuiteRecord {
    std::string name;
    // The suite of what happens outside every suite, named after the
    // program; its time is that of its tests.
    bool outsideSuites = false;
    std::vector<TestRecord> tests;
    Clock::time_point start;
    std::optional<Clock::time_point> end;  // none while the suite is open
};

struct RunRecord {
    std::string name;  // the program's
    std::vector<SuiteRecord> suites;
    Clock::time_point start;
};

// The whole document. Whatever still runs at `now` (the test and suites that
// abort-on-failure leaves) counts until `now`.
[[nodiscard]] std::string junitXml(const RunRecord& run, Clock::time_point now);

// `text` as XML 1.0 character data, or as the value of a double-quoted
// attribute: markup characters become references (in an attribute also tab,
// line feed and carriage return, which a parser would otherwise turn into
// blanks); characters XML 1.0 does not allow (control characters, U+FFFE,
// U+FFFF) and invalid UTF-8 (each maximal invalid part) become U+FFFD.
[[nodiscard]] std::string xmlText(std::string_view text);
[[nodiscard]] std::string xmlAttribute(std::string_view text);

// Makes `content` the file at `path` in one step: writes a temporary file in
// the same folder, flushes it to the disk and renames it over `path`, so a
// reader sees the old file or the new one, never a part. The file gets the
// usual mode (0666 less the umask). When `path` is a symbolic link, the file
// it leads to is replaced and the link kept. Throws std::system_error, and
// leaves no temporary behind, when any step fails.
void replaceFile(const std::string& path, std::string_view content);

}  // namespace unit_runner::detail
