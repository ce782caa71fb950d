// The error kinds of the battle-test library.
//
// Every failure leaves the library as one of these. `kind()` names the kind
// as the test report shows it ("Unhandled exception: <message> [<kind>]").
#pragma once

#include <stdexcept>
#include <string>

namespace battle_test {

// The general kind; raised as such only by getServerUrl.
class CatchableError : public std::runtime_error {
public:
    explicit CatchableError(const std::string& message) : std::runtime_error(message) {}
    [[nodiscard]] virtual const char* kind() const noexcept { return "CatchableError"; }
};

// `Name` is a class name here, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define BATTLE_TEST_ERROR_KIND(Name)                                               \
    class Name : public CatchableError {                                           \
    public:                                                                        \
        using CatchableError::CatchableError;                                      \
        [[nodiscard]] const char* kind() const noexcept override { return #Name; } \
    }
// NOLINTEND(bugprone-macro-parentheses)

// Missing server JAR, missing bot source, battle runner ending with a non-zero code.
BATTLE_TEST_ERROR_KIND(IOError);
// Failed compile; operating-system failures from sockets and child processes.
BATTLE_TEST_ERROR_KIND(OSError);
// Server not ready in time, battle runner over its limit.
BATTLE_TEST_ERROR_KIND(TimeoutError);
// A required member missing from a battle-runner output line.
BATTLE_TEST_ERROR_KIND(KeyError);
// Malformed JSON on an event line (the JSON reader's parse error).
BATTLE_TEST_ERROR_KIND(JsonParsingError);

#undef BATTLE_TEST_ERROR_KIND

}  // namespace battle_test
