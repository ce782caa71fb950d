// The campaign ledger: what the writer appends is what the reader counts;
// cut-off battles are ignored and played again, never half counted; files of
// another campaign and battles counted twice are refused; shards merge into
// what one machine writes.
#include <battle_test/campaign_results.hpp>
#include <test_support/environment.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace battle_test::campaign {

// GoogleTest shows a record as its ledger lines.
void PrintTo(const BattleRecord& battle, std::ostream* out) { *out << battleLines(battle); }

namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// Both sides run a bot of the same name, so nothing but the label tells them apart. Valid battles
// are 0 to 5, valid rounds 1 and 2, and the builds are left empty.
CampaignIdentity identity() { return {{{"new", "Vireo 1.1"}, {"old", "Vireo 1.1"}}, "all", 2, 6, 42, {}}; }

// The index goes into new's score and the seed, so records of different battles never compare
// equal. In round 1 "old" scores 40 and dies, in round 2 it scores 80 and survives, which makes
// swapped or repeated rounds visible too.
BattleRecord played(int index) {
    BattleRecord record;
    record.battle = index;
    record.seed = 1000 + static_cast<std::uint64_t>(index);
    for (int round = 1; round <= 2; ++round) {
        record.rounds.push_back(
            {round, {{"new", 100 + index, 1, true}, {"old", 40 * static_cast<std::int64_t>(round), 2, round == 2}}});
    }
    return record;
}

// The quotes and the line break in the reason must be escaped in the file; written raw, the break
// would split the record over two lines.
BattleRecord failed(int index, const std::string& label) {
    return {index, 1000 + static_cast<std::uint64_t>(index), true, {}, FailureRecord{label, "bot \"x\" crashed\n"}};
}

std::vector<int> indexes(const Ledger& ledger) {
    std::vector<int> result;
    for (const BattleRecord& battle : ledger.battles) result.push_back(battle.battle);
    return result;
}

// Expects `call` to throw LedgerError whose message contains every fragment.
template <typename Call>
void expectLedgerError(Call call, const std::vector<std::string>& fragments) {
    // An exception of another type is not caught here; it reaches GoogleTest and fails the test.
    // The fragments are looked for one by one, so their order in the message does not matter.
    try {
        call();
        ADD_FAILURE() << "no LedgerError";
    } catch (const LedgerError& error) {
        for (const std::string& fragment : fragments) {
            EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
        }
    }
}

TEST(CampaignLedger, WhatIsAppendedIsReadBackInBattleOrder) {
    TempDir dir;
    const std::string path = dir / "ledger.jsonl";
    BattleRecord unseeded = played(1);
    unseeded.seeded = false;
    {
        LedgerWriter writer(path, identity());
        EXPECT_TRUE(writer.existing().battles.empty());
        // Appended as 4, 0, 1, 3, so the ascending order expected from the reader cannot come from
        // the file.
        writer.append(played(4));
        writer.append(failed(0, "old"));
        writer.append(unseeded);
        writer.append(failed(3, ""));  // no bot to blame
        EXPECT_TRUE(writer.done(4));
        // Battle 2 was never appended. A caller can ask this to find out which battles are still
        // to be played.
        EXPECT_FALSE(writer.done(2));
    }
    const Ledger ledger = readLedger(path);
    EXPECT_EQ(ledger.identity, identity());
    EXPECT_EQ(indexes(ledger), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(ledger.battles[0], failed(0, "old"));
    // Whole records are compared, so the flag for an unseeded battle must survive the file as
    // well.
    EXPECT_EQ(ledger.battles[1], unseeded);
    EXPECT_EQ(ledger.battles[2], failed(3, ""));
    EXPECT_EQ(ledger.battles[3], played(4));
    EXPECT_TRUE(ledger.incomplete.empty());
    EXPECT_EQ(ledger.tornLines, 0);
    // One line per round, one per failure, after the header.
    const std::string text = readFile(path);
    // In file order: the header 1, battle 4 2 lines, battle 0 1, battle 1 2, battle 3 1, together
    // 7. Unescaped line breaks in the two failure reasons would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 1 + 2 + 1);
}

TEST(CampaignLedger, ALongLedgerIsReadWhole) {
    // Thousands of lines: the parser's memory is not reused across lines in a
    // way that fails once the first block is used up.
    CampaignIdentity big = identity();
    // Needed because an index at or above the battle count is refused, and 1499 is far outside the
    // usual 6.
    big.battles = 1500;
    TempDir dir;
    const std::string path = dir / "ledger.jsonl";
    std::string text = headerLine(big);
    // Gives 3000 round lines after the header, put together in memory and written at once rather
    // than through the writer.
    for (int index = 0; index < big.battles; ++index) text += battleLines(played(index));
    writeFile(path, text);
    const Ledger ledger = readLedger(path);
    ASSERT_EQ(ledger.battles.size(), 1500U);
    EXPECT_EQ(ledger.battles.back(), played(1499));
}

TEST(CampaignLedger, CutOffBattlesAreIgnoredAndPlayedAgain) {
    TempDir dir;
    const std::string path = dir / "ledger.jsonl";
    const std::string lines0 = battleLines(played(0));
    const std::string lines2 = battleLines(played(2));
    // Keeps the line break, so this is a whole, valid line of an unfinished battle. That differs
    // from battle 5, whose line is cut itself.
    const std::string firstRoundOf2 = lines2.substr(0, lines2.find('\n') + 1);
    // Battle 2 cut after its first round; battle 5 cut in the middle of a line.
    writeFile(path, headerLine(identity()) + firstRoundOf2 + lines0 + battleLines(played(5)).substr(0, 30));

    const Ledger ledger = readLedger(path);
    EXPECT_EQ(indexes(ledger), (std::vector<int>{0}));
    // The two kinds of damage are reported apart: battle 2 has readable rounds and is listed by
    // index, while the torn line of battle 5 cannot be read, so it is just counted.
    EXPECT_EQ(ledger.incomplete, (std::vector<int>{2}));
    EXPECT_EQ(ledger.tornLines, 1);

    // Resumed: the torn tail is cut, battle 2 is not done, and its new
    // attempt (starting again at round 1) is the one counted.
    {
        LedgerWriter writer(path, identity());
        EXPECT_TRUE(writer.done(0));
        EXPECT_FALSE(writer.done(2));
        EXPECT_FALSE(writer.done(5));
        // The writer still reports what it found on opening, although the tail is no longer in the
        // file.
        EXPECT_EQ(writer.existing().tornLines, 1);
        // The file now holds round 1 of battle 2 twice, once from the old attempt. The reader must
        // let the new round 1 restart the battle instead of refusing it as out of sequence.
        writer.append(played(2));
        // Had the torn tail stayed, this record's first line would be glued to its 30 characters
        // and be unreadable.
        writer.append(played(5));
    }
    const Ledger resumed = readLedger(path);
    EXPECT_EQ(indexes(resumed), (std::vector<int>{0, 2, 5}));
    // Equality with a fresh record proves there are two rounds, not three with the leftover one.
    EXPECT_EQ(resumed.battles[1], played(2));
    EXPECT_TRUE(resumed.incomplete.empty());
    EXPECT_EQ(resumed.tornLines, 0);
}

TEST(CampaignLedger, AFileCutInsideItsHeaderStartsAfresh) {
    TempDir dir;
    const std::string path = dir / "ledger.jsonl";
    // Twenty characters hold no complete header and no line break, so no identity can be compared
    // and no battle is lost by starting again.
    writeFile(path, headerLine(identity()).substr(0, 20));
    {
        LedgerWriter writer(path, identity());
        writer.append(played(1));
    }
    EXPECT_EQ(indexes(readLedger(path)), (std::vector<int>{1}));
}

TEST(CampaignLedger, AnotherCampaignsFileIsRefusedNamingWhatDiffers) {
    struct Case {
        const char* name;
        CampaignIdentity other;
        std::string fragment;
    };
    // Each variant changes one property of the identity, so the message must name exactly that
    // one.
    CampaignIdentity sides = identity();
    // Just the label changes. The fragment expected below ends at "release", before the bot name.
    sides.sides[1].label = "release";
    CampaignIdentity pairing = identity();
    pairing.pairing = "gauntlet";
    CampaignIdentity rounds = identity();
    rounds.roundsPerBattle = 3;
    CampaignIdentity battles = identity();
    battles.battles = 7;
    CampaignIdentity seed = identity();
    seed.seed = 43;
    const std::vector<Case> cases = {
        {"sides", sides,
         "its sides are new (Vireo 1.1), old (Vireo 1.1), this campaign's are new (Vireo 1.1), release"},
        {"pairing", pairing, "its pairing is all, this campaign's is gauntlet"},
        {"rounds", rounds, "its rounds per battle is 2, this campaign's is 3"},
        {"battles", battles, "its battle count is 6, this campaign's is 7"},
        {"seed", seed, "its seed is 42, this campaign's is 43"},
    };
    TempDir dir;
    const std::string path = dir / "ledger.jsonl";
    { LedgerWriter(path, identity()).append(played(0)); }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal comes from the constructor, before anything could be appended under the
        // wrong identity.
        expectLedgerError([&] { LedgerWriter writer(path, c.other); }, {path, "another campaign", c.fragment});
        // Shards of different campaigns do not merge either.
        const std::string otherPath = dir / (std::string(c.name) + ".jsonl");
        { const LedgerWriter headerOnly(otherPath, c.other); }
        // Opening a writer is enough to write a header, so the second file is a valid ledger
        // without battles. It is refused for its header alone, measured against the first file.
        expectLedgerError([&] { (void)mergeLedgers({path, otherPath}); }, {otherPath, "not of the campaign"});
    }
    // The refused file is untouched.
    EXPECT_EQ(indexes(readLedger(path)), (std::vector<int>{0}));
}

TEST(CampaignLedger, BadFilesAreRefusedWithFileAndLine) {
    const std::string header = headerLine(identity());
    const std::string good = battleLines(played(0));
    struct Case {
        const char* name;
        std::string content;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"no header", good, ":1: not a campaign ledger"},
        {"empty", "", "no campaign header"},
        {"malformed", header + "{\"battle\":\n", ":2: malformed JSON"},
        {"not an object", header + "[1]\n", ":2: not a JSON object"},
        {"index out of range",
         header + R"({"battle":6,"seed":1,"failure":{"label":"old","reason":"x"}})"
                  "\n",
         ":2: battle 6 is outside 0..5"},
        {"unknown side",
         header + R"({"battle":1,"seed":1,"failure":{"label":"nobody","reason":"x"}})"
                  "\n",
         "unknown side \"nobody\""},
        {"missing member",
         header + R"({"battle":1,"seed":1,"round":1,"sides":[{"label":"new","score":1,"rank":1}]})"
                  "\n",
         ":2: missing \"survived\""},
        {"one side",
         header + R"({"battle":1,"seed":1,"round":1,"sides":[{"label":"new","score":1,"rank":1,"survived":true}]})"
                  "\n",
         "at least two sides"},
        {"round out of range",
         header + R"({"battle":1,"seed":1,"round":3,"sides":[]})"
                  "\n",
         "round 3 is outside 1..2"},
        {"round without its predecessor", header + good.substr(good.find('\n') + 1),
         "round 2 of battle 0 does not follow"},
        {"counted twice", header + good + good, ":4: battle 0 counted twice"},
        {"wrong format",
         R"({"campaign":{"format":2}})"
         "\n",
         "ledger format 2"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.jsonl";
        writeFile(path, c.content);
        expectLedgerError([&] { (void)readLedger(path); }, {path, c.fragment});
    }
    // A file that does not exist is an error for the reader, whereas a writer creates it.
    expectLedgerError([&] { (void)readLedger(dir / "missing.jsonl"); }, {"missing.jsonl", "cannot open"});
}

TEST(CampaignLedger, WriterRefusesWhatTheReaderWouldRefuse) {
    TempDir dir;
    const std::string path = dir / "ledger.jsonl";
    // Stays open to the end of the test, which is what makes the second writer on the same path
    // fail.
    LedgerWriter writer(path, identity());
    writer.append(played(0));
    // Left with one round of two. In the file this would look like a battle cut off, so the writer
    // must not accept it as played.
    BattleRecord short1 = played(1);
    short1.rounds.pop_back();
    BattleRecord stranger = played(2);
    // The unknown label is in the second round, so checking the first round alone would let it
    // through.
    stranger.rounds[1].sides[0].label = "stranger";
    expectLedgerError([&] { writer.append(played(0)); }, {"battle 0 is counted already"});
    expectLedgerError([&] { writer.append(short1); }, {"battle 1 has 1 rounds, the campaign 2"});
    expectLedgerError([&] { writer.append(stranger); }, {"unknown side \"stranger\""});
    // The count is 6 and indexes start at 0, so 6 is the first one outside.
    expectLedgerError([&] { writer.append(played(6)); }, {"battle 6 is outside 0..5"});
    // A second campaign on the same file at the same time is refused.
    expectLedgerError([&] { LedgerWriter second(path, identity()); }, {"in use by another campaign"});
    // Rounds and failures refer to a side by its label, so two sides sharing one could not be told
    // apart, even with different bots.
    expectLedgerError(
        [&] {
            LedgerWriter bad(dir / "x.jsonl", CampaignIdentity{{{"a", "A"}, {"a", "B"}}, "all", 1, 1, 0, {}});
        },
        {"the label \"a\" names two sides"});
    // A refused append leaves nothing behind, not even the valid first round of the battle with
    // the stranger.
    EXPECT_EQ(indexes(readLedger(path)), (std::vector<int>{0}));
}

TEST(CampaignLedger, ShardsMergeIntoWhatOneMachineWrites) {
    TempDir dir;
    std::vector<std::string> shards;
    for (int shard = 0; shard < 3; ++shard) {
        shards.push_back(dir / ("shard" + std::to_string(shard) + ".jsonl"));
        LedgerWriter writer(shards.back(), identity());
        // Each shard finishes its battles out of order.
        for (int index = 5; index >= 0; --index) {
            // Shard 0 gets battles 3 and 0, shard 1 gets 4 and 1, shard 2 gets 5 and 2. Together
            // they cover 0 to 5 with no overlap, which the merge requires.
            if (index % 3 != shard) continue;
            writer.append(index == 4 ? failed(4, "new") : played(index));
        }
    }
    const std::string single = dir / "single.jsonl";
    {
        LedgerWriter writer(single, identity());
        // Battle 4 fails here too, so the records are the same as in the shards and just the order
        // of writing differs.
        for (int index : {3, 1, 0, 5, 4, 2}) writer.append(index == 4 ? failed(4, "new") : played(index));
    }
    const Ledger merged = mergeLedgers(shards);
    const Ledger one = readLedger(single);
    EXPECT_EQ(merged.battles, one.battles);
    EXPECT_EQ(indexes(merged), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Written out, both give the same file byte for byte.
    writeLedger(dir / "merged-out.jsonl", merged);
    // The input files list their battles in different orders; writing from a ledger that has been
    // read and sorted removes that difference.
    writeLedger(dir / "single-out.jsonl", one);
    EXPECT_EQ(readFile(dir / "merged-out.jsonl"), readFile(dir / "single-out.jsonl"));
    // What was written out can be read again with the same records.
    EXPECT_EQ(readLedger(dir / "merged-out.jsonl").battles, one.battles);

    // Overlapping shards are refused, naming both files.
    expectLedgerError(
        [&] {
            (void)mergeLedgers({shards[0], single});
        },
        {"battle 0 is counted in both", shards[0], single});
    // With no file there is no header to take the campaign's identity from.
    expectLedgerError([&] { (void)mergeLedgers({}); }, {"no ledger to merge"});
}

TEST(CampaignLedger, MergeKeepsABattleCutInOneShardWhenAnotherCountsIt) {
    TempDir dir;
    const std::string a = dir / "a.jsonl";
    const std::string b = dir / "b.jsonl";
    const std::string lines = battleLines(played(2));
    // Shard a has a whole line for round 1 of battle 2 and then goes on to battle 3, so battle 2
    // is incomplete there and not torn.
    writeFile(a, headerLine(identity()) + lines.substr(0, lines.find('\n') + 1) + battleLines(played(3)));
    writeFile(b, headerLine(identity()) + lines);
    const Ledger merged = mergeLedgers({a, b});
    EXPECT_EQ(indexes(merged), (std::vector<int>{2, 3}));
    // Battle 2 is complete in b, so it no longer counts as incomplete in the merge, and its
    // partial copy in a is not taken for a second count.
    EXPECT_TRUE(merged.incomplete.empty());
}

}  // namespace
}  // namespace battle_test::campaign

namespace battle_test::campaign {
namespace {

// The defaults describe one fixed pair of builds; a test changes one argument to alter just the
// executable of "new" or just the configuration of "old". The entries are in the order of the
// sides, as a ledger requires.
CampaignIdentity built(const std::string& newExecutable, const std::string& oldConfig = "c0") {
    CampaignIdentity id = identity();
    id.builds = {{"new", newExecutable, "c1"}, {"old", "e0", oldConfig}};
    return id;
}

TEST(CampaignLedgerBuilds, AResumeWithAnotherBuildIsRefusedNamingTheSide) {
    TempDir dir;
    const std::string path = dir / "c.jsonl";
    {
        LedgerWriter writer(path, built("e1"));
        writer.append(played(0));
    }
    // The builds are part of the header, so a later run has something to compare with.
    EXPECT_EQ(readLedger(path).identity.builds, built("e1").builds);
    // The same builds resume.
    EXPECT_TRUE(LedgerWriter(path, built("e1")).done(0));
    // A changed executable or configuration of one side: refused, the side named.
    expectLedgerError([&] { LedgerWriter writer(path, built("e2")); },
                      {path, "side \"new\" is another build", "executable differs", "e1", "e2"});
    // The executables are equal this time, so the difference in configuration alone must be
    // enough, and the other side must be named.
    expectLedgerError([&] { LedgerWriter writer(path, built("e1", "c9")); },
                      {"side \"old\" is another build", "configuration file differs"});
    // The file was left as it was.
    EXPECT_EQ(indexes(readLedger(path)), std::vector<int>{0});
}

TEST(CampaignLedgerBuilds, AMergeOfOtherBuildsIsRefusedAndFilesWithoutBuildsMerge) {
    TempDir dir;
    const std::string a = dir / "a.jsonl";
    const std::string b = dir / "b.jsonl";
    const std::string old = dir / "old.jsonl";
    // The unnamed writer is gone at the end of the statement, so the file is free when it is
    // opened again.
    LedgerWriter(a, built("e1")).append(played(0));
    LedgerWriter(b, built("e2")).append(played(1));
    LedgerWriter(old, identity()).append(played(2));
    // The message names both files: b as the one that does not fit and a as the one it was
    // compared with.
    expectLedgerError([&] { (void)mergeLedgers({a, b}); }, {b, a, "side \"new\" is another build"});
    // A file from before builds were recorded merges with any; the merge keeps the builds it knows.
    const Ledger merged = mergeLedgers({old, a});
    EXPECT_EQ(indexes(merged), (std::vector<int>{0, 2}));
    // The file without builds comes first in the list, so the builds have to be taken from a later
    // file and not just from the first.
    EXPECT_EQ(merged.identity.builds, built("e1").builds);
    // ...and writes them: the merged file is of those builds.
    writeLedger(dir / "m.jsonl", merged);
    expectLedgerError([&] { LedgerWriter writer(dir / "m.jsonl", built("e2")); }, {"side \"new\""});
    // A file without builds is resumed by any build: nothing to compare with.
    EXPECT_TRUE(LedgerWriter(old, built("e7")).done(2));
    // Resuming does not add builds to the header: the file still has none after a run with "e7",
    // so another build could resume it as well.
    EXPECT_TRUE(readLedger(old).identity.builds.empty());
}

TEST(CampaignLedgerBuilds, BuildsMustFollowTheSides) {
    TempDir dir;
    // Describes the same campaign as identity() and stops just before the list of builds; each
    // case adds its list and closes the object, so the list is the one thing that can be wrong.
    const std::string header =
        R"({"campaign":{"format":1,"sides":[{"label":"new","bot":"Vireo 1.1"},{"label":"old","bot":"Vireo 1.1"}],)"
        R"("pairing":"all","rounds":2,"battles":6,"seed":42,"builds":)";
    writeFile(dir / "short.jsonl", header + R"([{"label":"new","executable":"e","config":"c"}]}})" + "\n");
    expectLedgerError([&] { (void)readLedger(dir / "short.jsonl"); }, {"short.jsonl:1", "every side once"});
    // Both sides are there, once each, but swapped. That is refused too, instead of being matched
    // up by label.
    writeFile(dir / "order.jsonl",
              header +
                  R"([{"label":"old","executable":"e","config":"c"},{"label":"new","executable":"e","config":"c"}]}})" +
                  "\n");
    expectLedgerError([&] { (void)readLedger(dir / "order.jsonl"); }, {"order.jsonl:1", "sides' order"});
}

}  // namespace
}  // namespace battle_test::campaign
