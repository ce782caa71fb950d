/*
 * Compiles the bots of a campaign and takes a digest of what each side runs. compileSides gathers
 * the distinct bot directories, compiles them in one call, then joins each side's label with the
 * digests of its executable and configuration file, both from fileDigest.
 */
#include "campaign_builds.hpp"

#include <battle_test/bot_compiler.hpp>
#include <battle_test/errors.hpp>
#include "campaign_sides.hpp"

#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace battle_test::campaign {

namespace fs = std::filesystem;

std::string fileDigest(const std::string& path) {
    std::error_code ec;
    // A bot without one (its runner reports that) is recorded as such: a later build that has one differs.
    if (!fs::exists(path, ec)) return "absent";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IOError("cannot read " + path + " to record its build (" + std::strerror(errno) + ")");
    boost::uuids::detail::sha1 sha;
    std::array<char, 65536> buffer{};
    // The last read usually comes up short and sets the fail bit, yet gcount still tells how many
    // bytes arrived, and they are hashed before the loop ends. Hence the check for bad()
    // afterwards, not fail().
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha.process_bytes(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw IOError("cannot read " + path + " to record its build");
    boost::uuids::detail::sha1::digest_type digest{};
    sha.get_digest(digest);
    std::string hex;
    for (const unsigned int word : digest) {
        // Eight digits and the closing zero. Padding keeps the length fixed: a word of 0x1a gives
        // "0000001a".
        std::array<char, 9> text{};
        std::snprintf(text.data(), text.size(), "%08x", word);
        hex += text.data();
    }
    return hex;
}

std::vector<SideBuild> compileSides(const std::vector<BotSide>& bots, const std::vector<Side>& sides) {
    std::vector<std::string> dirs;
    for (const BotSide& bot : bots) {
        // Keeps the order of first appearance, since executables[k] is read as the build of
        // dirs[k]. Sides in a, b, a compile a and b, and the third side takes index 0 again.
        if (std::find(dirs.begin(), dirs.end(), bot.dir) == dirs.end()) dirs.push_back(bot.dir);
    }
    const std::vector<std::string> executables = compileBots(dirs);
    std::vector<SideBuild> builds;
    for (std::size_t i = 0; i < bots.size() && i < sides.size(); ++i) {
        const auto at = std::find(dirs.begin(), dirs.end(), bots[i].dir) - dirs.begin();
        builds.push_back({sides[i].label, fileDigest(executables[static_cast<std::size_t>(at)]),
                          fileDigest(botConfigFile(bots[i].dir))});
    }
    return builds;
}

}  // namespace battle_test::campaign
