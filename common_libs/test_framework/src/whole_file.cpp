/*
 * Writes the content to a sibling file named by adding .tmp, then syncs, closes and renames it
 * over the target; once that file is open, a failing step goes through one lambda that cleans up
 * and throws.
 */
#include "whole_file.hpp"

#include <battle_test/errors.hpp>
#include "unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace battle_test::detail {

void replaceWholeFile(const std::string& path, std::string_view content) {
    const std::string temporary = path + ".tmp";
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) throw IOError(temporary + ": cannot create (" + std::strerror(errno) + ")");
    auto fail = [&](const std::string& what) {
        // Saved first, because closing and unlinking can overwrite errno before the message is
        // built.
        const int error = errno;
        file.reset();
        ::unlink(temporary.c_str());
        throw IOError(what + " (" + std::strerror(error) + ")");
    };
    std::string_view rest = content;
    while (!rest.empty()) {
        const ssize_t written = ::write(file.get(), rest.data(), rest.size());
        // A signal before any byte went out is no failure.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail(temporary + ": cannot write");
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.get()) != 0) fail(temporary + ": cannot sync");
    file.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(path + ": cannot replace");
}

}  // namespace battle_test::detail
