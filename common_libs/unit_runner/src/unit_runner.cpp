#include <unit_runner/unit_runner.hpp>
#include "check_text.hpp"
#include "junit_report.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace unit_runner {
namespace {

using detail::Clock;
using detail::TestStatus;
enum class OutputLevel { All, Failures, None };

struct Settings {
    bool color = false;
    OutputLevel outputLevel = OutputLevel::All;
    bool abortOnFailure = false;
    std::optional<std::string> junitPath;  // none: no JUnit report
};

// The runner's own failure to write its report.
class ReportWriteError : public std::system_error {
public:
    using std::system_error::system_error;
};

struct Runner {
    // The runner's own errors are described first.
    std::vector<ErrorDescriber> describers = {
        detail::describerOf<ReportWriteError>([](const ReportWriteError&) { return "IOError"; })};

    bool settingsRead = false;
    Settings settings;
    std::vector<std::string> filters;

    bool suiteOpen = false;
    std::string suiteName;

    bool inTest = false;
    std::string testName;
    TestStatus status = TestStatus::Ok;
    std::vector<std::string> checkpoints;

    int programResult = 0;

    // The run as the JUnit report shows it, kept whether or not one is
    // written. The open suites and the running test are indexes into it.
    detail::RunRecord record;
    std::vector<std::size_t> openSuites;  // innermost last
    std::size_t testSuite = 0;
    std::size_t testIndex = 0;
    // The last error seen leaving a suite's body, and the innermost suite it
    // left: where the report puts it when it escapes the program's body.
    std::exception_ptr escapedError;
    std::size_t escapedFrom = 0;
};

// Never destroyed: exit procedures registered by the program (which run
// after main returns, and on std::exit from the abort path) may still report.
Runner& runner() {
    static auto* const instance = new Runner();
    return *instance;
}

// ---------------------------------------------------------------- settings

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

void warnSetting(const char* name, const char* value, const char* expected) {
    std::fprintf(stderr, "unit_runner: ignoring %s=\"%s\" (expected %s)\n", name, value, expected);
    std::fflush(stderr);
}

Settings readSettings() {
    Settings settings;
    bool colorForced = false;
    if (const char* value = std::getenv("UT_COLOR")) {
        const std::string v = lowerCase(value);
        if (v == "always") {
            settings.color = true;
            colorForced = true;
        } else if (v == "never") {
            colorForced = true;
        } else if (v != "auto") {
            warnSetting("UT_COLOR", value, "always, never or auto");
        }
    }
    if (!colorForced) {
        settings.color = ::isatty(STDOUT_FILENO) == 1;
    }
    if (const char* value = std::getenv("UT_OUTPUT_LEVEL")) {
        const std::string v = lowerCase(value);
        if (v == "failures") {
            settings.outputLevel = OutputLevel::Failures;
        } else if (v == "none") {
            settings.outputLevel = OutputLevel::None;
        } else if (v != "all") {
            warnSetting("UT_OUTPUT_LEVEL", value, "all, failures or none");
        }
    }
    if (const char* value = std::getenv("UT_ABORT_ON_FAILURE")) {
        settings.abortOnFailure = std::string_view(value) == "1";
    }
    if (const char* value = std::getenv("UT_JUNIT_XML")) {
        settings.junitPath = value;
    }
    return settings;
}

const Settings& settings() {
    Runner& r = runner();
    if (!r.settingsRead) {
        r.settings = readSettings();
        r.settingsRead = true;
    }
    return r.settings;
}

// ------------------------------------------------------------------ report

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBrightBlue = "\x1b[1;34m";
constexpr std::string_view kBrightGreen = "\x1b[1;32m";
constexpr std::string_view kBrightRed = "\x1b[1;31m";
constexpr std::string_view kBrightYellow = "\x1b[1;33m";

// One report line, flushed at once so that it is ordered with the output of
// child processes and survives a crash. A report that cannot be written is an
// error like any other.
void writeLine(std::string_view text) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                    std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (!ok) {
        const int error = errno;
        std::clearerr(stdout);
        throw ReportWriteError(error, std::generic_category(), "cannot write the test report to standard output");
    }
}

std::string colored(std::string_view text, std::string_view color) {
    if (!settings().color) {
        return std::string(text);
    }
    std::string out;
    out.reserve(color.size() + text.size() + kReset.size());
    out.append(color).append(text).append(kReset);
    return out;
}

void printSuiteLine(std::string_view name) {
    writeLine("");
    writeLine(colored("[Suite] ", kBrightBlue) + std::string(name));
}

// ------------------------------------------------------------ JUnit record

// The suite of what happens outside every suite (tests and failures there),
// made when first needed.
std::size_t outsideSuitesIndex() {
    std::vector<detail::SuiteRecord>& suites = runner().record.suites;
    for (std::size_t i = 0; i < suites.size(); ++i) {
        if (suites[i].outsideSuites) {
            return i;
        }
    }
    detail::SuiteRecord& suite = suites.emplace_back();
    suite.name = runner().record.name;
    suite.outsideSuites = true;
    suite.start = Clock::now();
    return suites.size() - 1;
}

// The suite a test or a failure belongs to: the innermost open one.
std::size_t currentSuiteIndex() {
    const Runner& r = runner();
    return r.openSuites.empty() ? outsideSuitesIndex() : r.openSuites.back();
}

// The record of the failures outside any test in a suite, made when first
// needed.
detail::TestRecord& outsideTestRecord(std::size_t suiteIndex) {
    std::vector<detail::TestRecord>& tests = runner().record.suites[suiteIndex].tests;
    for (detail::TestRecord& test : tests) {
        if (test.outsideAnyTest) {
            return test;
        }
    }
    detail::TestRecord& test = tests.emplace_back();
    test.name = detail::kOutsideAnyTest;
    test.outsideAnyTest = true;
    test.start = Clock::now();
    test.end = test.start;
    return test;
}

detail::TestRecord& runningTestRecord() {
    Runner& r = runner();
    return r.record.suites[r.testSuite].tests[r.testIndex];
}

// Writes the JUnit report when UT_JUNIT_XML asks for one. A report that
// cannot be written is one line on standard error and gives false.
bool writeJunitReport() {
    const std::optional<std::string>& path = settings().junitPath;
    if (!path) {
        return true;
    }
    try {
        detail::replaceFile(*path, detail::junitXml(runner().record, Clock::now()));
        return true;
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const std::system_error*>(&e);
        // The path as one line, whatever it holds.
        std::string shown = *path;
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
        std::fprintf(stderr, "unit_runner: cannot write the JUnit report to \"%s\": %s\n", shown.c_str(),
                     error != nullptr ? error->code().message().c_str() : e.what());
        std::fflush(stderr);
        return false;
    }
}

// ------------------------------------------------------------------ report

// Prints the checkpoint list (there is no stack trace to show: checks have
// none and a C++ exception does not carry one), then empties it. The lines
// also go to the record of the running test (or of the failures outside any
// test), whose first report's `headline` names the failure.
void printFailureReport(std::string_view headline) {
    Runner& r = runner();
    std::vector<std::string> lines;
    lines.swap(r.checkpoints);
    detail::TestRecord& record = r.inTest ? runningTestRecord() : outsideTestRecord(currentSuiteIndex());
    record.status = TestStatus::Failed;
    if (record.failureMessage.empty()) {
        record.failureMessage = headline;
    }
    record.failureLines.insert(record.failureLines.end(), lines.begin(), lines.end());
    const std::string indent = r.suiteOpen ? "    " : "";
    for (const std::string& line : lines) {
        writeLine(indent + line);
    }
}

void printTestResult(std::string_view suiteName, std::string_view testName, TestStatus status) {
    const OutputLevel level = settings().outputLevel;
    if (level == OutputLevel::None || (level == OutputLevel::Failures && status != TestStatus::Failed)) {
        return;
    }
    std::string line = suiteName.empty() ? "" : "  ";
    switch (status) {
        case TestStatus::Ok:
            line += colored("[OK] ", kBrightGreen);
            break;
        case TestStatus::Failed:
            line += colored("[FAILED] ", kBrightRed);
            break;
        case TestStatus::Skipped:
            line += colored("[SKIPPED] ", kBrightYellow);
            break;
    }
    line += testName;
    writeLine(line);
}

// After a failure has been reported: ends the program when abort-on-failure
// is on (exit procedures still run; the JUnit report is written first, with
// the test that failed), else the run goes on.
void abortIfRequested() {
    if (settings().abortOnFailure) {
        std::fflush(stdout);
        (void)writeJunitReport();
        std::exit(1);
    }
}

// A failure, named by `headline`, has been added to the checkpoint list:
// mark it, report it.
void recordFailure(std::string_view headline) {
    Runner& r = runner();
    if (r.inTest) {
        r.status = TestStatus::Failed;
    } else {
        // A check outside any test has no test result to carry the failure.
        r.programResult = 1;
    }
    printFailureReport(headline);
    abortIfRequested();
}

// ----------------------------------------------------------------- signals

void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void writeAll(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

const char* signalMessage(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT: Interrupted by Ctrl-C.\n";
        case SIGTERM:
            return "SIGTERM: Terminated.\n";
        case SIGHUP:
            return "SIGHUP: Hangup.\n";
        case SIGSEGV:
            return "SIGSEGV: Illegal storage access. (Attempt to read through a null or dangling pointer?)\n";
        case SIGABRT:
            return "SIGABRT: Abnormal termination.\n";
        case SIGFPE:
            return "SIGFPE: Arithmetic error.\n";
        case SIGILL:
            return "SIGILL: Illegal operation.\n";
        default:
            return "Fatal signal.\n";
    }
}

// The program's clean-up, called by the handler before the signal is raised
// again.
std::atomic<SignalCleanup> signalCleanup{nullptr};
static_assert(std::atomic<SignalCleanup>::is_always_lock_free, "read inside a signal handler");

// Signals sent to the program from outside, which a handler may meet while
// it handles another.
constexpr std::array<int, 3> kRequests = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: write, backtrace_symbols_fd (which does not
// allocate; backtrace itself was warmed up in init so that it does not load
// its unwinder here), sigaction, the clean-up (which promises the same) and
// raise.
extern "C" void onFatalSignal(int sig) {
    const int savedErrno = errno;
    // A request to end (SIGTERM, SIGHUP) is not a fault: its message alone.
    if (sig != SIGTERM && sig != SIGHUP) {
        writeAll(STDERR_FILENO, "Stack trace (most recent call first):\n");
        std::array<void*, 64> frames{};
        const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
        ::backtrace_symbols_fd(frames.data(), count, STDERR_FILENO);
    }
    writeAll(STDERR_FILENO, signalMessage(sig));
    if (const SignalCleanup cleanup = signalCleanup.load()) {
        cleanup();
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    errno = savedErrno;
    // Blocked while this handler runs: delivered with the default action as
    // soon as it returns (a fault re-executes and meets the default too).
    // Sent to this thread, it comes before any request sent to the process
    // meanwhile (held back by the handler's mask), so the program dies by it.
    ::raise(sig);
}

void installSignalHandlers() {
    std::array<void*, 2> warmUp{};
    (void)::backtrace(warmUp.data(), static_cast<int>(warmUp.size()));

    // A stack of its own, so a stack overflow can still be reported. Kept when
    // one is already installed (AddressSanitizer installs its own).
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        // Never freed: a signal may still come while static objects are
        // being destroyed.
        static constexpr std::size_t kStackSize = std::size_t{64} * 1024;
        static char* const alternateStack = new char[kStackSize];
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = kStackSize;
        (void)::sigaltstack(&stack, nullptr);
    }

    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    // One handler at a time: a request from outside waits while another
    // signal is being handled.
    sigemptyset(&action.sa_mask);
    for (const int request : kRequests) {
        sigaddset(&action.sa_mask, request);
    }
    action.sa_flags = SA_ONSTACK;
    for (const int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(sig, &action, nullptr);
    }

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// ------------------------------------------------------------- exceptions

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle hands back a malloc'ed text: std::free releases it.
    const std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                          std::free);
    return (status == 0 && readable != nullptr) ? readable.get() : name;
}

std::string currentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string("unknown");
}

// Called inside a catch handler: the current error as the report shows it.
// A describer's kind wins; any other error is named `foreignKind()`.
template <typename ForeignKind>
ErrorDescription describeCurrent(ForeignKind foreignKind) {
    const std::exception_ptr error = std::current_exception();
    for (const ErrorDescriber& describer : runner().describers) {
        if (std::optional<ErrorDescription> description = describer(error)) {
            return *std::move(description);
        }
    }
    try {
        throw;
    } catch (const std::exception& e) {
        return {e.what(), foreignKind()};
    } catch (...) {
        return {"", foreignKind()};
    }
}

// For the report of an error that escapes a test.
ErrorDescription describeInTest() {
    return describeCurrent([] { return std::string("<foreign exception>"); });
}

// For the report of an error that escapes everything: a foreign error is
// named by its type, which is all there is to go on.
ErrorDescription describeUnhandled() { return describeCurrent(currentExceptionTypeName); }

// Restores the runner's suite state when a suite body ends, by return or by
// an escaping error.
class SuiteScope {
public:
    explicit SuiteScope(std::string_view name) : savedOpen_(runner().suiteOpen), savedName_(runner().suiteName) {
        Runner& r = runner();
        r.suiteName = std::string(name);
        r.suiteOpen = true;
        detail::SuiteRecord& suite = r.record.suites.emplace_back();
        suite.name = std::string(name);
        suite.start = Clock::now();
        r.openSuites.push_back(r.record.suites.size() - 1);
    }
    ~SuiteScope() {
        Runner& r = runner();
        r.record.suites[r.openSuites.back()].end = Clock::now();
        r.openSuites.pop_back();
        r.suiteOpen = savedOpen_;
        r.suiteName = std::move(savedName_);
    }
    SuiteScope(const SuiteScope&) = delete;
    SuiteScope& operator=(const SuiteScope&) = delete;

private:
    bool savedOpen_;
    std::string savedName_;
};

class TestScope {
public:
    explicit TestScope(std::string_view name) {
        Runner& r = runner();
        r.testSuite = currentSuiteIndex();
        detail::TestRecord& test = r.record.suites[r.testSuite].tests.emplace_back();
        test.name = std::string(name);
        test.start = Clock::now();
        r.testIndex = r.record.suites[r.testSuite].tests.size() - 1;
        r.inTest = true;
        r.testName = std::string(name);
        r.status = TestStatus::Ok;
        r.checkpoints.clear();
    }
    ~TestScope() {
        Runner& r = runner();
        r.inTest = false;
        r.testName.clear();
        r.checkpoints.clear();
    }
    TestScope(const TestScope&) = delete;
    TestScope& operator=(const TestScope&) = delete;
};

bool isSelected(std::string_view testName) {
    const Runner& r = runner();
    if (r.filters.empty()) {
        return true;
    }
    return std::any_of(r.filters.begin(), r.filters.end(),
                       [&](const std::string& filter) { return detail::filterMatches(filter, r.suiteName, testName); });
}

}  // namespace

// ------------------------------------------------------------- public API

void init(int argc, char** argv) {
    installSignalHandlers();
    Runner& r = runner();
    r.settings = readSettings();
    r.settingsRead = true;
    if (r.record.suites.empty()) {
        const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "unit_runner";
        r.record.name = std::string(program.substr(program.rfind('/') + 1));
        r.record.start = Clock::now();
    }
    r.filters.clear();
    for (int i = 1; i < argc; ++i) {
        r.filters.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
}

void suite(std::string_view name, const std::function<void()>& body) {
    if (runner().inTest) {
        throw std::logic_error("unit_runner::suite(\"" + std::string(name) + "\") called inside test \"" +
                               runner().testName + "\"");
    }
    SuiteScope scope(name);
    try {
        printSuiteLine(name);
        body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // The innermost suite an error leaves is the one it is reported in,
        // should it escape the program's body.
        Runner& r = runner();
        const std::exception_ptr error = std::current_exception();
        if (error != r.escapedError) {
            r.escapedError = error;
            r.escapedFrom = r.openSuites.back();
        }
        throw;
    }
}

void test(std::string_view name, const std::function<void()>& body) {
    Runner& r = runner();
    if (r.inTest) {
        throw std::logic_error("unit_runner::test(\"" + std::string(name) + "\") called inside test \"" + r.testName +
                               "\"");
    }
    if (!isSelected(name)) {
        return;
    }
    TestScope scope(name);
    std::optional<ErrorDescription> escaped;
    try {
        body();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (...) {
        escaped = describeInTest();
    }
    if (escaped) {
        runningTestRecord().error = escaped;
        const std::string line = "Unhandled exception: " + escaped->message + " [" + escaped->kind + "]";
        r.checkpoints.push_back(line);
        recordFailure(line);
    }
    if (r.status == TestStatus::Failed) {
        r.programResult = 1;
    }
    detail::TestRecord& record = runningTestRecord();
    record.status = r.status;
    record.end = Clock::now();
    printTestResult(r.suiteName, name, r.status);
}

void checkpoint(std::string_view line) { runner().checkpoints.emplace_back(line); }

void skip() {
    Runner& r = runner();
    if (!r.inTest) {
        throw std::logic_error("unit_runner::skip() called outside a test");
    }
    if (r.status != TestStatus::Failed) {
        r.status = TestStatus::Skipped;
    }
}

int programResult() { return runner().programResult; }

void setSignalCleanup(SignalCleanup cleanup) { signalCleanup.store(cleanup); }

void addErrorDescriber(ErrorDescriber describer) { runner().describers.push_back(std::move(describer)); }

int runMain(int argc, char** argv, const std::function<int()>& body) {
    init(argc, argv);
    int result = 0;
    try {
        result = body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        const ErrorDescription error = describeUnhandled();
        const std::string line = "Error: unhandled exception: " + error.message + " [" + error.kind + "]";
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        // In the report: with the failures outside any test of the suite
        // the error left, or of the program when it left no suite.
        Runner& r = runner();
        detail::TestRecord& record =
            outsideTestRecord(std::current_exception() == r.escapedError ? r.escapedFrom : outsideSuitesIndex());
        record.status = TestStatus::Failed;
        record.error = error;
        record.failureLines.push_back(line);
        result = 1;
    }
    return writeJunitReport() ? result : 1;
}

namespace detail {

std::string quoteListItem(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string renderPointer(const volatile void* pointer) {
    if (pointer == nullptr) {
        return "nullptr";
    }
    // The address is printed as the number it is.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    const auto address = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer));
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "0x%llx", address);
    return buffer.data();
}

void reportFailedCheck(const SourcePos& pos, std::string_view expression, std::string_view op, const std::string& left,
                       const std::string& right) {
    Runner& r = runner();
    const std::string checkLine = std::string(pos.file) + "(" + std::to_string(pos.line) + ", " +
                                  std::to_string(pos.column) + "): Check failed: " + std::string(expression);
    r.checkpoints.push_back(checkLine);
    if (op.empty()) {
        if (!isLiteralOperand(expression)) {
            r.checkpoints.push_back(std::string(expression) + " was " + left);
        }
    } else {
        const OperandTexts texts = splitOperands(expression, op);
        if (!isLiteralOperand(texts.left)) {
            r.checkpoints.push_back(texts.left + " was " + left);
        }
        if (!isLiteralOperand(texts.right)) {
            r.checkpoints.push_back(texts.right + " was " + right);
        }
    }
    recordFailure(checkLine);
}

}  // namespace detail
}  // namespace unit_runner
