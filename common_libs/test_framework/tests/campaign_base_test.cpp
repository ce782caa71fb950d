// A bot as of a git revision: the tree of that commit, written once into the
// cache; revisions that name no commit, or text that git could read as an
// option, are refused before anything is written.
#include <battle_test/campaign.hpp>
#include <battle_test/campaign_base.hpp>
#include <test_support/environment.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace battle_test::campaign {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace fs = std::filesystem;

// Runs a shell command line made of the test's own temporary paths.
void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class CampaignBase : public ::testing::Test {
protected:
    void SetUp() override {
        repo_ = dir_ / "repo";
        fs::create_directories(repo_ + "/Bot/src");
        fs::create_directories(repo_ + "/lib");
        writeFile(repo_ + "/Bot/Bot.json", R"({"name":"Bot","version":"1"})");
        writeFile(repo_ + "/Bot/src/Bot.nim", "echo 1\n");
        writeFile(repo_ + "/lib/client.nim", "# client 1\n");
        git("init -q");
        git("add -A");
        git("commit -q -m one");
        writeFile(repo_ + "/Bot/src/Bot.nim", "echo 2\n");
        writeFile(repo_ + "/lib/client.nim", "# client 2\n");
        git("commit -q -a -m two");
        fs::create_directories(repo_ + "/Other");
        writeFile(repo_ + "/Other/Other.json", "{}");
        git("add -A");
        git("commit -q -m three");
    }
    void git(const std::string& args) {
        sh("git -C '" + repo_ + "' -c user.name=t -c user.email=t@example.invalid " + args + " >/dev/null 2>&1");
    }
    TempDir dir_;
    std::string repo_;
};

TEST_F(CampaignBase, TheBotFolderIsTheOneOfTheCommitWithTheTreeAroundIt) {
    const std::string cache = dir_ / "cache";
    const BaseCheckout base = checkoutBase(repo_ + "/Bot", "HEAD~2", cache);
    EXPECT_EQ(base.commit.size(), 40U);
    EXPECT_EQ(base.shortCommit, base.commit.substr(0, 7));
    EXPECT_EQ(base.dir, cache + "/" + base.commit + "/Bot");
    EXPECT_EQ(readFile(base.dir + "/src/Bot.nim"), "echo 1\n");
    // What the bot's build takes from beside its folder is of the same commit.
    EXPECT_EQ(readFile(cache + "/" + base.commit + "/lib/client.nim"), "# client 1\n");
    EXPECT_FALSE(fs::exists(cache + "/" + base.commit + "/Other"));

    // The same commit by another name: the same folder, not written again.
    writeFile(base.dir + "/out-marker", "kept");
    const BaseCheckout again = checkoutBase(repo_ + "/Bot/", base.commit.substr(0, 10), cache);
    EXPECT_EQ(again.dir, base.dir);
    EXPECT_EQ(readFile(again.dir + "/out-marker"), "kept");
    // Another commit: a folder of its own.
    const BaseCheckout head = checkoutBase(repo_ + "/Bot", "HEAD", cache);
    EXPECT_NE(head.dir, base.dir);
    EXPECT_EQ(readFile(head.dir + "/src/Bot.nim"), "echo 2\n");
}

TEST_F(CampaignBase, BadRevisionsAndFoldersAreRefused) {
    const std::string cache = dir_ / "cache";
    for (const std::string revision :
         {"", "--output=/tmp/x", "-h", "HEAD~9", "no-such-branch", "HEAD two", "HEAD\n", "HEAD:Bot/Bot.json"}) {
        EXPECT_THROW((void)checkoutBase(repo_ + "/Bot", revision, cache), ConfigError) << "\"" << revision << "\"";
    }
    // A folder that did not exist then.
    EXPECT_THROW((void)checkoutBase(repo_ + "/Other", "HEAD~1", cache), ConfigError);
    // Outside a work tree, or the top of one.
    fs::create_directories(dir_ / "plain/Bot");
    EXPECT_THROW((void)checkoutBase(dir_ / "plain/Bot", "HEAD", cache), ConfigError);
    EXPECT_THROW((void)checkoutBase(repo_, "HEAD", cache), ConfigError);
    // Nothing was written for any of them.
    EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
}  // namespace battle_test::campaign
