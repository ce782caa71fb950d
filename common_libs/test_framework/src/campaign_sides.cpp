// Telling a campaign's sides apart, also when two run bots of one name.
#include "campaign_sides.hpp"

#include <battle_test/campaign.hpp>
#include <battle_test/errors.hpp>

#include <boost/json.hpp>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace battle_test::campaign {

namespace {

namespace fs = std::filesystem;

// Absolute and lexically normal, without a trailing separator.
fs::path normalDir(const std::string& dir) {
    // An ending separator would leave filename() empty, and configFile builds the file's name from
    // the last component. "bots/foo/" therefore has to end up as ".../bots/foo". The size test
    // keeps the root "/" from being emptied.
    std::string text = fs::absolute(fs::path(dir)).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Expects a path from normalDir, or one built with a proper last component: /a/foo gives
// /a/foo/foo.json.
fs::path configFile(const fs::path& dir) { return dir / (dir.filename().string() + ".json"); }

// A missing file, broken JSON and a value that is not an object all give nullopt. The caller
// decides what that means: identityOf falls back to the directory's name, stage throws.
std::optional<boost::json::object> readConfig(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text.str(), ec);
    if (ec || !value.is_object()) return std::nullopt;
    return value.as_object();
}

// A missing key and a value of another type both read as an empty string, so a version written as
// a JSON number counts as no version.
std::string member(const boost::json::object& config, const char* key) {
    const auto* value = config.if_contains(key);
    return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
}

struct Identity {
    std::string name;
    std::string version;
};

// The bot's name and version from its configuration file; the directory's
// name (and no version) when the file cannot be read: the battle runner
// then reports the failure.
Identity identityOf(const fs::path& dir) {
    if (const auto config = readConfig(configFile(dir))) {
        Identity id{member(*config, "name"), member(*config, "version")};
        // Without a usable name the version is dropped too, and the directory's name is used
        // alone.
        if (!id.name.empty()) return id;
    }
    return {dir.filename().string(), ""};
}

// A copy of `dir` under `target` whose configuration names the bot `name`:
// the configuration file rewritten, every other entry a symbolic link.
void stage(const fs::path& dir, const fs::path& target, const std::string& name) {
    // Read before anything is removed, so a bad configuration throws while an earlier staged copy
    // is still in place.
    auto config = readConfig(configFile(dir));
    if (!config) {
        throw ConfigError("cannot give the side in " + dir.string() +
                          " a name of its own: " + configFile(dir).string() + " is not a readable JSON object");
    }
    (*config)["name"] = name;
    std::error_code ec;
    // Leftovers of an earlier run must go first: create_symlink fails on a name that already
    // exists.
    fs::remove_all(target, ec);
    fs::create_directories(target, ec);
    if (ec) throw IOError("cannot create " + target.string() + ": " + ec.message());
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path leaf = entry.path().filename();
        // A link here would make the write below go through it into the bot's own configuration
        // file.
        if (leaf == configFile(dir).filename()) continue;
        fs::create_symlink(entry.path(), target / leaf, ec);
        if (ec) throw IOError("cannot link " + (target / leaf).string() + ": " + ec.message());
    }
    std::ofstream out(configFile(target));
    out << boost::json::serialize(*config) << '\n';
    // The flush brings buffered write errors out before the test, which also catches a file that
    // could not be opened.
    if (!out.flush()) throw IOError("cannot write " + configFile(target).string());
}

}  // namespace

std::string botConfigFile(const std::string& dir) { return configFile(normalDir(dir)).string(); }

// Keeps the order of `bots`: entry i belongs to bots[i], and prepareSides pairs them by index.
std::vector<Side> resolveSides(const std::vector<BotSide>& bots) {
    if (bots.size() < 2) throw ConfigError("a campaign needs at least two bot directories");
    std::vector<Side> sides;
    std::map<std::string, int> taken;
    for (const BotSide& bot : bots) {
        const Identity id = identityOf(normalDir(bot.dir));
        std::string label = bot.label.empty() ? id.name : bot.label;
        // Three unlabelled bots named "foo" become "foo", "foo-2" and "foo-3". Labels are handed
        // out in order, so a given label equal to one derived earlier throws.
        if (bot.label.empty() && taken.count(label) != 0) {
            // A derived label gets a number; a given one must be unique.
            int n = 2;
            while (taken.count(label + "-" + std::to_string(n)) != 0) ++n;
            label += "-" + std::to_string(n);
        } else if (taken.count(label) != 0) {
            throw ConfigError("two sides have the label \"" + label + "\"");
        }
        taken[label] = 1;
        sides.push_back({label, id.version.empty() ? id.name : id.name + " " + id.version});
    }
    return sides;
}

std::vector<SideSetup> prepareSides(const std::vector<BotSide>& bots, const std::string& stagingDir) {
    const std::vector<Side> sides = resolveSides(bots);
    std::vector<SideSetup> setups;
    std::map<std::string, int> nameCount;
    for (std::size_t i = 0; i < bots.size(); ++i) {
        const Identity id = identityOf(normalDir(bots[i].dir));
        setups.push_back({sides[i], bots[i].dir, bots[i].dir, id.name});
        ++nameCount[id.name];
    }
    for (std::size_t i = 0; i < setups.size(); ++i) {
        SideSetup& s = setups[i];
        // The counts must be complete before this loop, because all sides sharing a name are
        // staged, the first one included.
        if (nameCount[s.name] < 2) continue;
        const fs::path dir = normalDir(s.dir);
        // The last component stays the same, since the configuration file is named after it. The
        // index keeps apart two sides whose directories have equal names.
        const fs::path target = normalDir(stagingDir) / std::to_string(i) / dir.filename();
        stage(dir, target, s.side.label);
        s.runDir = target.string();
        s.name = s.side.label;
    }
    // A label used as the new name can hit another bot's own name. With bots "A", "A" and "B",
    // labelling the first "B" has "B" reported twice, which shows up only after the renaming.
    std::map<std::string, int> reported;
    for (const SideSetup& s : setups) {
        if (++reported[s.name] > 1) {
            throw ConfigError("two sides would both be reported as \"" + s.name +
                              "\": give the sides labels that differ from the other bots' names");
        }
    }
    return setups;
}

}  // namespace battle_test::campaign
