// A test's surroundings: environment variables set for a while, a scratch
// directory, whole files written and read.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace test_support {

// Sets environment variables for the life of the object and restores the
// earlier values (or their absence) afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // The fake programs (fakesDir()) first on PATH, the rest of PATH after
    // them (bash, sleep...).
    void putFakesFirstOnPath();

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh directory under the system's temporary folder, removed with all its
// contents at the end. `path()` is canonical, as the fakes report it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `content` as the whole file, creating the folders above it.
void writeFile(const std::string& path, const std::string& content);
// The whole file; empty when it cannot be read.
[[nodiscard]] std::string readFile(const std::string& path);

}  // namespace test_support
