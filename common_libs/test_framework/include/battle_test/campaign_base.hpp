// A bot as it was at a git revision: the side a change is compared with.
#pragma once

#include <string>

namespace battle_test::campaign {

struct BaseCheckout {
    std::string commit;       // the full hash the revision names
    std::string shortCommit;  // its first 7 digits
    std::string dir;          // the bot's folder as of that commit, in the cache
};

// Gives the folder `botDir` (inside a git work tree) as it is at
// `revision`. The whole tree of that commit is written once into
// `cacheRoot`/<full hash>/ (git archive, then tar), so that paths a bot's
// build takes from outside its folder (its nim.cfg's client library) are
// those of the same commit; later calls for the same commit reuse it, and
// the bot compiled there stays compiled (compileBots skips an unchanged
// bot). git and tar run as child processes with argument vectors.
//
// The revision is checked before use: text that could read as an option or
// holds blanks or control characters is refused, then `git rev-parse
// --verify <revision>^{commit}` must name a commit. ConfigError for a
// revision that names no commit, a folder outside a git work tree, or a
// folder absent at that commit; IOError when git or tar fail otherwise.
[[nodiscard]] BaseCheckout checkoutBase(const std::string& botDir, const std::string& revision,
                                        const std::string& cacheRoot);

// The cache folder when none is given: $XDG_CACHE_HOME/battle_campaign/base,
// else $HOME/.cache/battle_campaign/base, else .battle_campaign/base.
[[nodiscard]] std::string defaultBaseCache();

}  // namespace battle_test::campaign
