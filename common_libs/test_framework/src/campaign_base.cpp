/*
 * Unpacks the tree of a git commit into a cache folder and returns where the bot's folder lies
 * inside it, running git and tar as child processes. checkoutBase checks the revision text and the
 * folder, resolves both through git, and returns early when the commit's cache folder already has
 * its marker. Otherwise it unpacks into a staging folder and renames the result into place. A
 * revision or folder that does not fit ends in ConfigError, a failing archive or unpack step in
 * IOError.
 */
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_base.hpp>
#include <battle_test/errors.hpp>
#include "child_process.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace battle_test::campaign {

namespace {

namespace fs = std::filesystem;

constexpr auto kGitLimit = std::chrono::seconds(120);
// Written last into a commit's folder: a folder without it was cut off while
// written, and is written again.
constexpr const char* kCompleteMarker = ".battle_campaign-complete";

struct Run {
    int code = 0;
    std::string output;  // standard output and error together
};

// Reading the output and waiting for the exit share one deadline, so a child gets 120 seconds in
// all, not for each step. A non-zero exit code is returned, not thrown; the caller judges it.
Run run(const std::string& program, const std::vector<std::string>& args, const std::string& dir = {}) {
    ChildProcess child = ChildProcess::start(program, args, dir);
    const auto deadline = ChildProcess::Clock::now() + kGitLimit;
    Run result;
    (void)child.readAll(result.output, deadline);
    result.code = child.waitForExit(deadline);
    child.close();
    // Git ends a printed path or hash with a newline. Without this a 40-digit hash would arrive as
    // 41 characters and fail the length check in checkoutBase, and paths could not be passed on.
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == '\r')) {
        result.output.pop_back();
    }
    return result;
}

// For steps where a failure is not the user's input: any non-zero exit becomes an IOError carrying
// git's own output. Where a failure means a wrong argument, checkoutBase calls run itself and
// throws ConfigError.
std::string git(const std::string& repo, std::vector<std::string> args, const std::string& what) {
    args.insert(args.begin(), {"-C", repo});
    Run result = run("git", args);
    if (result.code != 0) throw IOError("git failed to " + what + ": " + result.output);
    return result.output;
}

bool isHex(const std::string& text) {
    // The lambda takes unsigned char because std::isxdigit is undefined for negative values, which
    // a plain char may hold.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A revision as one may type it (a branch, tag, hash, HEAD~2, origin/main):
// nothing that git could take as an option, no blanks or control characters.
void checkRevisionText(const std::string& revision) {
    // "HEAD~2" passes; "-x", "a b", an empty text and one of 257 characters do not.
    const bool plain = !revision.empty() && revision.size() <= 256 && revision.front() != '-' &&
                       std::none_of(revision.begin(), revision.end(),
                                    [](unsigned char c) { return std::iscntrl(c) != 0 || std::isspace(c) != 0; });
    if (!plain) throw ConfigError("--base: \"" + revision + "\" is no git revision");
}

// A path inside the repository as git prints it: relative, plain components.
bool plainRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    // Compares whole components, so "a..b" passes while "a/../b" is refused.
    for (const auto& part : fs::path(path)) {
        if (part == ".." || part == ".") return false;
    }
    return true;
}

}  // namespace

std::string defaultBaseCache() {
    // A variable that is unset, empty or relative is skipped, so the cache moves with the working
    // directory only in the last fallback.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        return (fs::path(cache) / "battle_campaign" / "base").string();
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return (fs::path(home) / ".cache" / "battle_campaign" / "base").string();
    }
    return ".battle_campaign/base";
}

// The whole tree is unpacked, not only the bot's folder. For a bot at bots/a and commit C, the
// returned dir is <cacheRoot>/C/bots/a. Uncommitted changes are not in it, as the tree comes from
// the commit.
BaseCheckout checkoutBase(const std::string& botDir, const std::string& revision, const std::string& cacheRoot) {
    checkRevisionText(revision);
    std::error_code ec;
    if (!fs::is_directory(botDir, ec)) throw ConfigError("--base: no bot folder " + botDir);
    const std::string dir = fs::absolute(botDir).lexically_normal().string();
    const Run top = run("git", {"-C", dir, "rev-parse", "--show-toplevel"});
    if (top.code != 0) throw ConfigError("--base: " + botDir + " is not inside a git work tree: " + top.output);
    // Git prints the folder relative to the top with a trailing slash, and nothing for the top
    // itself. That empty result fails plainRelativePath and leads to the error below.
    const std::string prefix = git(dir, {"rev-parse", "--show-prefix"}, "find the bot folder in its repository");
    std::string relative = prefix;
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (!plainRelativePath(relative)) {
        throw ConfigError("--base: " + botDir + " must be a folder inside its repository, not its top");
    }

    // "^{commit}" follows a tag to its commit and refuses anything that leads to none. The output
    // holds standard error too, so the length (40 digits for SHA-1, 64 for SHA-256) and the hex
    // check make sure it is a bare hash.
    const Run verified =
        run("git", {"-C", top.output, "rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"});
    if (verified.code != 0 || !(verified.output.size() == 40 || verified.output.size() == 64) ||
        !isHex(verified.output)) {
        throw ConfigError("--base: \"" + revision + "\" names no commit of the repository at " + top.output);
    }
    BaseCheckout checkout;
    checkout.commit = verified.output;
    checkout.shortCommit = checkout.commit.substr(0, 7);
    // Asks git whether the folder exists in that commit before anything is unpacked.
    if (run("git", {"-C", top.output, "cat-file", "-e", checkout.commit + ":" + relative}).code != 0) {
        throw ConfigError("--base: " + relative + " does not exist at " + checkout.shortCommit + " (" + revision + ")");
    }

    // Keyed by the full hash: a branch that has moved gets a new folder, and two names of one
    // commit share theirs.
    const fs::path tree = fs::absolute(fs::path(cacheRoot)) / checkout.commit;
    checkout.dir = (tree / relative).string();
    if (fs::exists(tree / kCompleteMarker, ec)) return checkout;

    // Written beside, then renamed into place: a cut-off write leaves no
    // folder that looks whole.
    fs::create_directories(tree.parent_path(), ec);
    if (ec) throw IOError("cannot create " + tree.parent_path().string() + ": " + ec.message());
    // The process id keeps campaigns running at the same time out of each other's staging folder.
    // It lies beside the target because a rename does not work across file systems.
    const fs::path staging = tree.parent_path() / (checkout.commit + ".partial-" + std::to_string(::getpid()));
    fs::remove_all(staging, ec);
    fs::create_directories(staging / "tree", ec);
    if (ec) throw IOError("cannot create " + staging.string() + ": " + ec.message());
    const std::string archive = (staging / "tree.tar").string();
    (void)git(top.output, {"archive", "--format=tar", "-o", archive, checkout.commit},
              "write the tree of " + checkout.shortCommit);
    const Run untar = run("tar", {"-x", "-f", archive, "-C", (staging / "tree").string()});
    if (untar.code != 0) throw IOError("tar failed to unpack " + archive + ": " + untar.output);
    // Written before the rename, so the marker appears in the cache together with the whole tree.
    std::ofstream(staging / "tree" / kCompleteMarker) << checkout.commit << '\n';
    // A rename cannot replace a folder that has contents, so an incomplete tree has to go first.
    fs::remove_all(tree, ec);
    fs::rename(staging / "tree", tree, ec);
    if (ec) throw IOError("cannot move " + (staging / "tree").string() + " to " + tree.string() + ": " + ec.message());
    fs::remove_all(staging, ec);
    return checkout;
}

}  // namespace battle_test::campaign
