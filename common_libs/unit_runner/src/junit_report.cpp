#include "junit_report.hpp"

#include <xml_text/xml_text.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace unit_runner::detail {
namespace {

// ------------------------------------------------------------------ document

struct Counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;

    Counts& operator+=(const Counts& other) {
        tests += other.tests;
        failures += other.failures;
        errors += other.errors;
        skipped += other.skipped;
        return *this;
    }
};

// A test with an escaping error counts as an error (its failed checks, if
// any, are in the error's text); one with failed checks only as a failure.
Counts countsOf(const SuiteRecord& suite) {
    Counts counts;
    for (const TestRecord& test : suite.tests) {
        ++counts.tests;
        if (test.error) {
            ++counts.errors;
        } else if (test.status == TestStatus::Failed) {
            ++counts.failures;
        } else if (test.status == TestStatus::Skipped) {
            ++counts.skipped;
        }
    }
    return counts;
}

std::string seconds(Clock::duration time) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f", std::chrono::duration<double>(time).count());
    return text.data();
}

Clock::duration testTime(const TestRecord& test, Clock::time_point now) { return test.end.value_or(now) - test.start; }

Clock::duration suiteTime(const SuiteRecord& suite, Clock::time_point now) {
    if (suite.end) {
        return *suite.end - suite.start;
    }
    if (suite.outsideSuites) {
        Clock::duration sum{};
        for (const TestRecord& test : suite.tests) {
            sum += testTime(test, now);
        }
        return sum;
    }
    return now - suite.start;
}

std::string countAttributes(const Counts& counts, Clock::duration time) {
    return " tests=\"" + std::to_string(counts.tests) + "\" failures=\"" + std::to_string(counts.failures) +
           "\" errors=\"" + std::to_string(counts.errors) + "\" skipped=\"" + std::to_string(counts.skipped) +
           "\" time=\"" + seconds(time) + "\"";
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return xmlText(text);
}

void appendTest(std::string& out, const std::string& suiteName, const TestRecord& test, Clock::time_point now) {
    out += "    <testcase classname=\"" + xmlAttribute(suiteName) + "\" name=\"" + xmlAttribute(test.name) +
           "\" time=\"" + seconds(testTime(test, now)) + "\"";
    if (test.error) {
        out += ">\n      <error message=\"" + xmlAttribute(test.error->message) + "\" type=\"" +
               xmlAttribute(test.error->kind) + "\">" + joinedLines(test.failureLines) + "</error>\n    </testcase>\n";
    } else if (test.status == TestStatus::Failed) {
        out += ">\n      <failure message=\"" + xmlAttribute(test.failureMessage) + "\">" +
               joinedLines(test.failureLines) + "</failure>\n    </testcase>\n";
    } else if (test.status == TestStatus::Skipped) {
        out += ">\n      <skipped/>\n    </testcase>\n";
    } else {
        out += "/>\n";
    }
}

// ------------------------------------------------------------------ the file

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The temporary file while it is being written: closed and removed unless
// it was renamed.
class TemporaryFile {
public:
    // `path_` is declared before `fd_`: mkostemp fills in its XXXXXX.
    explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)), fd_(::mkostemp(path_.data(), O_CLOEXEC)) {
        if (fd_ < 0) {
            throwErrno("cannot create a temporary file");
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view content) const {
        while (!content.empty()) {
            const ssize_t written = ::write(fd_, content.data(), content.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno("cannot write");
            }
            content.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Gives the file the mode a newly created file gets (mkostemp makes it
    // private), flushes it to the disk and closes it.
    void finish() {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0) {
            throwErrno("cannot finish");
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            throwErrno("cannot close");
        }
    }

    void renameTo(const std::string& path) {
        if (::rename(path_.c_str(), path.c_str()) != 0) {
            throwErrno("cannot rename");
        }
        renamed_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

std::string xmlText(std::string_view text) { return xml_text::escaped(text, xml_text::Place::CharacterData); }

std::string xmlAttribute(std::string_view text) { return xml_text::escaped(text, xml_text::Place::Attribute); }

std::string junitXml(const RunRecord& run, Clock::time_point now) {
    Counts total;
    std::string suites;
    for (const SuiteRecord& suite : run.suites) {
        const Counts counts = countsOf(suite);
        total += counts;
        suites +=
            "  <testsuite name=\"" + xmlAttribute(suite.name) + "\"" + countAttributes(counts, suiteTime(suite, now));
        if (suite.tests.empty()) {
            suites += "/>\n";
            continue;
        }
        suites += ">\n";
        for (const TestRecord& test : suite.tests) {
            appendTest(suites, suite.name, test, now);
        }
        suites += "  </testsuite>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + xmlAttribute(run.name) + "\"" +
           countAttributes(total, now - run.start) + ">\n" + suites + "</testsuites>\n";
}

namespace {

// A symbolic link says where the report goes: the file it leads to (which
// need not exist yet) is the one replaced, and the link stays a link.
std::string followLinks(std::string path) {
    constexpr int kMaxHops = 40;  // as the kernel's own limit
    for (int hop = 0; hop < kMaxHops; ++hop) {
        std::error_code unused;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, unused))) {
            return path;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(path);
        path = target.is_absolute() ? target.string() : (std::filesystem::path(path).parent_path() / target).string();
    }
    throw std::system_error(ELOOP, std::generic_category(), "cannot follow the link");
}

}  // namespace

void replaceFile(const std::string& requested, std::string_view content) {
    const std::string path = followLinks(requested);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        throw std::system_error(path.empty() ? ENOENT : EISDIR, std::generic_category(), "no file name");
    }
    // A short name of its own, so that any name the folder takes will do.
    TemporaryFile temporary(folder + ".junit-XXXXXX");
    temporary.write(content);
    temporary.finish();
    temporary.renameTo(path);
    // The rename itself reaches the disk with the folder; the report is
    // complete without that, so a failure here is no error.
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace unit_runner::detail
