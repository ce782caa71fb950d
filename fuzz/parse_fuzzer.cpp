// Arbitrary bytes into the battle-runner output parser. The only errors it
// may raise are a missing member (KeyError) and malformed JSON
// (JsonParsingError); anything else escaping, a crash, a leak or a hang is a
// finding. The result must also agree with the rules that tie it together.
#include <battle_test/battle_result.hpp>
#include <battle_test/errors.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkResult(std::string_view text, const battle_test::BattleResult& r) {
    // winners: exactly the names of the totals whose rank is 1, in order.
    std::size_t w = 0;
    for (const auto& bot : r.results) {
        if (bot.rank != 1) continue;
        require(w < r.winners.size() && r.winners[w] == bot.name);
        ++w;
    }
    require(w == r.winners.size());
    // Only lines that start with "{" can add anything.
    if (text.find('{') == std::string_view::npos) require(r.bots.empty() && r.rounds.empty() && r.results.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // libFuzzer hands out bytes; the parser reads them as characters.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        checkResult(text, battle_test::parseServerOutput(text));
    } catch (const battle_test::KeyError&) {
    } catch (const battle_test::JsonParsingError&) {
    }
    return 0;
}
