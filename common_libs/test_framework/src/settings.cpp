/*
 * Resolves the launch paths from environment variables, read anew on each call, with defaults
 * below the projects or workspace root.
 */
#include <battle_test/settings.hpp>

#include <cstdlib>
#include <sys/stat.h>

namespace battle_test {

namespace {

// The variable's value when set (even empty), else `fallback`.
std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : fallback;
}

}  // namespace

std::string serverJarPath() {
    // The fallback is built before the lookup, so projectsRoot() runs even when the variable is
    // set.
    return envOr("TR_SERVER_JAR",
                 projectsRoot() + "/tank-royale/server/build/libs/robocode-tankroyale-server-0.35.5-all.jar");
}

std::string runnerJarPath() {
    return envOr("TR_BATTLE_RUNNER",
                 projectsRoot() + "/tank-royale/runner/examples/lib/robocode-tankroyale-runner.jar");
}

std::string battleRunnerDir() { return envOr("TR_BATTLE_RUNNER_DIR", workspaceRoot() + "/tools/battle_runner"); }

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat() follows symbolic links, so a link to a JAR passes; a directory or failed lookup gives
    // false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace battle_test
