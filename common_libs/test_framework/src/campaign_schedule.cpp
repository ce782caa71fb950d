// The campaign's schedule and shards: pure functions of the campaign.
#include <battle_test/campaign.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace battle_test::campaign {

namespace {

// SplitMix64's finaliser: consecutive inputs give unrelated outputs.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31U);
}

// A whole decimal number and nothing else.
std::optional<long long> wholeNumber(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A shard from an index and a count read from variables (named in errors).
Shard shardFrom(const std::string& what, std::optional<long long> index, std::optional<long long> count) {
    if (!index || !count || *count < 1 || *count > 1000000 || *index < 0 || *index >= *count) {
        throw ConfigError("the shard given by " + what + " is not an index from 0 to a count above it");
    }
    return {static_cast<int>(*index), static_cast<int>(*count)};
}

}  // namespace

const char* pairingName(Pairing pairing) {
    switch (pairing) {
        case Pairing::Gauntlet:
            return "gauntlet";
        case Pairing::Versions:
            return "versions";
        case Pairing::All:
            break;
    }
    return "all";
}

std::optional<Pairing> parsePairing(std::string_view text) {
    if (text == "all") return Pairing::All;
    if (text == "gauntlet") return Pairing::Gauntlet;
    if (text == "versions") return Pairing::Versions;
    return std::nullopt;
}

Shard parseShard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        throw ConfigError("bad shard \"" + std::string(text) + "\": expected INDEX/COUNT, e.g. 0/4");
    }
    const auto index = wholeNumber(text.substr(0, slash));
    const auto count = wholeNumber(text.substr(slash + 1));
    if (!index || !count || *count < 1 || *count > 1000000 || *index < 0 || *index >= *count) {
        throw ConfigError("bad shard \"" + std::string(text) + "\": INDEX/COUNT needs 0 <= INDEX < COUNT");
    }
    return {static_cast<int>(*index), static_cast<int>(*count)};
}

bool inShard(int battle, Shard shard, int groupSize) {
    return (battle / std::max(groupSize, 1)) % shard.count == shard.index;
}

std::optional<Shard> shardFromEnvironment(std::optional<int> indexedJobCount) {
    if (const char* id = env("SLURM_ARRAY_TASK_ID")) {
        const char* count = env("SLURM_ARRAY_TASK_COUNT");
        const char* min = env("SLURM_ARRAY_TASK_MIN");
        const auto first = min != nullptr ? wholeNumber(min) : std::optional<long long>(0);
        auto index = wholeNumber(id);
        if (index && first) *index -= *first;
        return shardFrom("SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT", index,
                         count != nullptr ? wholeNumber(count) : std::nullopt);
    }
    if (const char* node = env("CI_NODE_INDEX")) {
        const char* total = env("CI_NODE_TOTAL");
        auto index = wholeNumber(node);
        if (index) *index -= 1;  // GitLab counts its parallel jobs from 1
        return shardFrom("CI_NODE_INDEX (from 1) and CI_NODE_TOTAL", index,
                         total != nullptr ? wholeNumber(total) : std::nullopt);
    }
    if (const char* completion = env("JOB_COMPLETION_INDEX")) {
        if (!indexedJobCount) {
            throw ConfigError("JOB_COMPLETION_INDEX is set: give the Job's completions as the shard count");
        }
        return shardFrom("JOB_COMPLETION_INDEX and the shard count", wholeNumber(completion), *indexedJobCount);
    }
    return std::nullopt;
}

ScheduledBattle scheduleBattle(int sideCount, Pairing pairing, std::uint64_t campaignSeed, int index) {
    ScheduledBattle battle;
    battle.index = index;
    const auto k = static_cast<std::uint64_t>(index);
    std::uint64_t group = 0;
    if (pairing == Pairing::All || sideCount == 2) {
        const auto n = static_cast<std::uint64_t>(sideCount);
        group = k / n;
        const auto shift = static_cast<int>(k % n);
        for (int i = 0; i < sideCount; ++i) battle.sides.push_back((i + shift) % sideCount);
    } else if (pairing == Pairing::Versions) {
        // Versions: each seed is played by the first side and by the second
        // against the same opponent (2, 3, ... in turn), each from both start
        // orders, so the two versions' results can be compared battle by battle.
        group = k / 4;
        const int opponent = 2 + static_cast<int>(group % static_cast<std::uint64_t>(sideCount - 2));
        const int version = static_cast<int>(k % 4) / 2;
        battle.sides = k % 2 == 0 ? std::vector<int>{version, opponent} : std::vector<int>{opponent, version};
    } else {
        // Gauntlet: the first side against side 1, 2, ..., two battles each.
        group = k / 2;
        const int opponent = 1 + static_cast<int>(group % static_cast<std::uint64_t>(sideCount - 1));
        battle.sides = k % 2 == 0 ? std::vector<int>{0, opponent} : std::vector<int>{opponent, 0};
    }
    // The server takes a signed 64-bit seed: keep it in that range, so the
    // text it is sent and the number the ledger keeps are the same.
    battle.seed = mix(campaignSeed ^ mix(group)) >> 1U;
    return battle;
}

}  // namespace battle_test::campaign
