/*
 * Gives a test its own surroundings and puts them back: environment variables changed through
 * ScopedEnv are restored when it is destroyed, and a TempDir is removed with its contents. Both
 * setters call remember before they touch a variable. The file helpers write and read whole files
 * as raw bytes.
 */
#include <test_support/environment.hpp>
#include <test_support/fakes.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
        // No saved value means the variable did not exist, so it is removed rather than set to
        // nothing.
        if (old) {
            ::setenv(name.c_str(), old->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

void ScopedEnv::putFakesFirstOnPath() {
    const char* path = std::getenv("PATH");
    set("PATH", fakesDir() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
}

void ScopedEnv::remember(const std::string& name) {
    // Only the first change saves: after setting X to 1 and then 2, the destructor restores what X
    // held before the 1.
    if (saved_.count(name) != 0) {
        return;
    }
    const char* value = std::getenv(name.c_str());
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "battle_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace test_support
