// The sides of a campaign as the battle runner sees them: which directory it
// is given for each side, and which name it reports for it.
#pragma once

#include <battle_test/campaign.hpp>

#include <string>
#include <vector>

namespace battle_test::campaign {

struct SideSetup {
    Side side;           // label and "<name> <version>"
    std::string dir;     // the directory as given: compiled there
    std::string runDir;  // what the battle runner gets: `dir`, or a staged copy
    std::string name;    // the name the runner reports for this side
};

// The bot's configuration file, <dir>/<dir name>.json, `dir` made absolute
// and normal first.
[[nodiscard]] std::string botConfigFile(const std::string& dir);

// resolveSides, then a staged copy (under `stagingDir`/<side index>/) for
// every side whose bot name another side's bot shares, named by its label.
// ConfigError when the names the runner would report are still not unique.
[[nodiscard]] std::vector<SideSetup> prepareSides(const std::vector<BotSide>& bots, const std::string& stagingDir);

}  // namespace battle_test::campaign
