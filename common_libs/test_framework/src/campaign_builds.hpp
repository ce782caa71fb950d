// What each side of a campaign runs, as the results file records it: the
// digests of its compiled executable and its configuration file.
#pragma once

#include <battle_test/campaign.hpp>

#include <string>
#include <vector>

namespace battle_test::campaign {

// SHA-1 of the file's bytes as 40 hex digits; "absent" for a missing file.
// IOError when it cannot be read.
[[nodiscard]] std::string fileDigest(const std::string& path);

// Compiles the sides' directories (each once, as compileBots does, so an
// unchanged bot is not compiled again) and returns each side's build, in
// the order of `sides` (resolveSides(bots)).
[[nodiscard]] std::vector<SideBuild> compileSides(const std::vector<BotSide>& bots, const std::vector<Side>& sides);

}  // namespace battle_test::campaign
