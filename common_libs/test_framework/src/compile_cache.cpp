#include "compile_cache.hpp"

#include "unique_fd.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere in C++

namespace battle_test::compile_cache {

namespace {

constexpr std::string_view kHeader = "battle-test compile record 1\n";
constexpr std::string_view kEnd = "end\n";
constexpr std::string_view kAbsent = "absent";

std::string outDir(const std::string& absDir) { return absDir + "/out"; }
std::string recordPath(const std::string& absDir, const std::string& botName) {
    return outDir(absDir) + "/." + botName + ".compile-record";
}
std::string buildRecordPath(const std::string& absDir, const std::string& botName) {
    return outDir(absDir) + "/nimcache/" + botName + ".json";
}
std::string executablePath(const std::string& absDir, const std::string& botName) {
    return outDir(absDir) + "/" + botName;
}

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// What a path is now: its identity, "absent" when it does not exist, or
// nothing when that can't be told (a permission error...).
struct Seen {
    std::string identity;
    std::int64_t changedNs = 0;  // the later of its modification and change times
};

std::optional<Seen> look(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Seen{std::string(kAbsent), 0};
        return std::nullopt;
    }
    std::ostringstream identity;
    identity << st.st_dev << ' ' << st.st_ino << ' ' << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' '
             << nanoseconds(st.st_mtim) << ' ' << nanoseconds(st.st_ctim);
    return Seen{identity.str(), std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim))};
}

// Paths go into a line of tab-separated fields.
bool fitsARecord(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find_first_of("\t\n") == std::string_view::npos;
}

// FNV-1a over the environment's entries in sorted order: any variable set,
// unset or changed gives another digest. A compiler and the C compiler it
// runs read many variables; naming the ones that matter would be a guess.
std::string environmentDigest() {
    std::vector<std::string_view> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
    std::sort(entries.begin(), entries.end());
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::string_view entry : entries) {
        for (const char c : entry) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
        hash = (hash ^ 0U) * 0x100000001b3ULL;  // the entry's end
    }
    std::ostringstream text;
    text << std::hex << hash;
    return text.str();
}

// The file the child-process facility would run for `program` started in
// `workDir`: a name with a '/' is itself, else the first executable regular
// file among the PATH folders (an empty entry is the current folder, an
// unset PATH "/bin:/usr/bin"). Relative results are taken from `workDir`,
// where the child looks them up.
std::optional<std::string> findProgram(const std::string& program, const std::string& workDir) {
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
        candidates.push_back(program);
    } else {
        const char* path = std::getenv("PATH");
        const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
        std::size_t from = 0;
        for (;;) {
            const std::size_t colon = std::min(folders.find(':', from), folders.size());
            const std::string_view folder = folders.substr(from, colon - from);
            candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
            if (colon == folders.size()) break;
            from = colon + 1;
        }
    }
    for (std::string& candidate : candidates) {
        if (candidate.front() != '/') candidate = workDir + "/" + candidate;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The record's leading lines: what was run where, with which environment
// and which compiler. Empty when the compiler is not found or a path can't
// be written into a record.
std::string keyOf(const std::string& absDir, const std::string& botName) {
    const std::optional<std::string> nim = findProgram("nim", absDir);
    if (!nim || !fitsARecord(*nim) || !fitsARecord(absDir) || botName.find_first_of("\t\n/") != std::string::npos) {
        return {};
    }
    const std::optional<Seen> compiler = look(*nim);
    if (!compiler || compiler->identity == kAbsent) return {};
    std::string key;
    key += "command\t" + absDir + "\tnim\tc\tsrc/" + botName + ".nim\n";
    key += "environment\t" + environmentDigest() + "\n";
    key += "compiler\t" + *nim + "\t" + compiler->identity + "\n";
    return key;
}

// Where nim 1.6 looks for configuration and packages besides the files it
// read: a file that appears there later changes what a compile would do.
std::vector<std::string> probedPaths(const std::string& absDir, const std::string& botName) {
    std::vector<std::string> paths;
    // nim.cfg and config.nims in every folder from the root down to the
    // main source's folder.
    const std::string srcDir = absDir + "/src";
    paths.emplace_back("/nim.cfg");
    paths.emplace_back("/config.nims");
    for (std::size_t next = srcDir.find('/', 1);; next = srcDir.find('/', next + 1)) {
        const std::string folder = srcDir.substr(0, next);
        paths.push_back(folder + "/nim.cfg");
        paths.push_back(folder + "/config.nims");
        if (next == std::string::npos) break;
    }
    for (const char* extension : {".nim.cfg", ".nimcfg", ".nims"}) {
        paths.push_back(srcDir + "/" + botName + extension);
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string userConfig;
    if (xdg != nullptr && *xdg != '\0') {
        userConfig = xdg;
    } else if (home != nullptr && *home != '\0') {
        userConfig = std::string(home) + "/.config";
    }
    if (!userConfig.empty()) {
        paths.push_back(userConfig + "/nim/nim.cfg");
        paths.push_back(userConfig + "/nim/config.nims");
    }
    if (home != nullptr && *home != '\0') {
        paths.push_back(std::string(home) + "/.nimble/pkgs");
        paths.push_back(std::string(home) + "/.nimble/pkgs2");
    }
    for (const char* fixed : {"/etc/nim/nim.cfg", "/etc/nim/config.nims", "/opt/nimble/pkgs", "/opt/nimble/pkgs2",
                              // Changes with every Debian package installed,
                              // upgraded or removed: compilers, headers and
                              // libraries among them.
                              "/var/lib/dpkg/status"}) {
        paths.emplace_back(fixed);
    }
    return paths;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string readWhole(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid()) return text;
    std::array<char, 8192> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// The inputs nim's build record names: every file it read (`read`), and
// the C header every generated file includes and the program of its link
// command, the C compiler (`tools`). False when the record is missing, is
// not for this executable or lists no files.
bool inputsFromBuildRecord(const std::string& absDir, const std::string& botName, std::vector<std::string>& read,
                           std::vector<std::string>& tools) {
    boost::system::error_code ec;
    const boost::json::value record = boost::json::parse(readWhole(buildRecordPath(absDir, botName)), ec);
    if (ec || !record.is_object()) return false;
    const boost::json::object& fields = record.get_object();

    const boost::json::value* output = fields.if_contains("outputFile");
    if (output == nullptr || !output->is_string() || output->get_string() != executablePath(absDir, botName)) {
        return false;
    }

    const boost::json::value* depfiles = fields.if_contains("depfiles");
    if (depfiles == nullptr || !depfiles->is_array() || depfiles->get_array().empty()) return false;
    for (const boost::json::value& entry : depfiles->get_array()) {
        if (!entry.is_array() || entry.get_array().empty() || !entry.get_array()[0].is_string()) return false;
        read.emplace_back(entry.get_array()[0].get_string());
        // The C header every generated file includes sits beside system.nim.
        const std::string& file = read.back();
        constexpr std::string_view kSystem = "/system.nim";
        if (file.size() > kSystem.size() && file.compare(file.size() - kSystem.size(), kSystem.size(), kSystem) == 0) {
            tools.push_back(parentOf(file) + "/nimbase.h");
        }
    }

    const boost::json::value* link = fields.if_contains("linkcmd");
    if (link == nullptr || !link->is_string()) return false;
    const std::string_view command = link->get_string();
    const std::string linker(command.substr(0, command.find(' ')));
    if (linker.empty()) return false;
    const std::optional<std::string> found = findProgram(linker, absDir);
    if (!found) return false;
    tools.push_back(*found);
    return true;
}

// Writes `text` as the file at `path` in one step: a reader sees the old
// file, the new one, or none.
bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::int64_t fileSystemNow() {
    // File times come from the kernel's coarse clock: a file written after
    // this reading carries a time at or after it.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

}  // namespace

bool upToDate(const std::string& absDir, const std::string& botName) {
    const std::string record = readWhole(recordPath(absDir, botName));
    const std::string key = keyOf(absDir, botName);
    if (key.empty() || record.size() < kHeader.size() + key.size() + kEnd.size()) return false;
    if (record.compare(0, kHeader.size(), kHeader) != 0 || record.compare(kHeader.size(), key.size(), key) != 0 ||
        record.compare(record.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
        return false;
    }

    // Then one line per path: "input" or "output", the path, its identity.
    std::istringstream lines(
        record.substr(kHeader.size() + key.size(), record.size() - kHeader.size() - key.size() - kEnd.size()));
    bool output = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) return false;
        const std::string kind = line.substr(0, tab1);
        const std::optional<Seen> now = look(line.substr(tab1 + 1, tab2 - tab1 - 1));
        if (!now || now->identity != std::string_view(line).substr(tab2 + 1)) return false;
        if (kind == "output") {
            output = now->identity != kAbsent;
        } else if (kind != "input") {
            return false;
        }
    }
    return output;
}

Pending beforeCompile(const std::string& absDir, const std::string& botName) {
    ::unlink(recordPath(absDir, botName).c_str());
    ::unlink(buildRecordPath(absDir, botName).c_str());
    return Pending{absDir, botName, keyOf(absDir, botName), fileSystemNow()};
}

void afterCompile(const Pending& pending) noexcept {
    try {
        if (pending.key.empty()) return;
        std::vector<std::string> read;
        std::vector<std::string> tools;
        if (!inputsFromBuildRecord(pending.absDir, pending.botName, read, tools)) return;

        std::set<std::string> inputs(read.begin(), read.end());
        inputs.insert(tools.begin(), tools.end());
        // The folders of the files read: a module added beside them may be
        // found first by the next compile.
        for (const std::string& file : read) inputs.insert(parentOf(file));
        for (std::string& probe : probedPaths(pending.absDir, pending.botName)) inputs.insert(std::move(probe));

        std::string text(kHeader);
        text += pending.key;
        for (const std::string& path : inputs) {
            const std::optional<Seen> seen = look(path);
            if (!fitsARecord(path) || !seen || seen->changedNs >= pending.startNs) return;
            text += "input\t" + path + "\t" + seen->identity + "\n";
        }
        const std::string executable = executablePath(pending.absDir, pending.botName);
        const std::optional<Seen> produced = look(executable);
        if (!produced || produced->identity == kAbsent) return;
        text += "output\t" + executable + "\t" + produced->identity + "\n";
        text += kEnd;
        // The environment, the compiler or the sources may have changed while
        // it ran: the key must still be the one it started with.
        if (keyOf(pending.absDir, pending.botName) != pending.key) return;
        (void)replaceFile(recordPath(pending.absDir, pending.botName), text);
    } catch (...) {
        // No record: the next compile runs.
    }
}

}  // namespace battle_test::compile_cache
