// battle_replay: turns a battle recording (.battle.gz) into a replay page.
//
//   battle_replay RECORDING [-o PAGE]
//
// PAGE defaults to RECORDING with ".battle.gz" (or ".gz") replaced by
// ".html", else with ".html" appended. What the page could not show is
// listed on standard error as "Warning: ..." lines. Exit status 0 when the
// page was written, 1 when the recording cannot be made into one (the
// message says why), 2 for bad arguments.
#include <battle_test/replay.hpp>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage = "usage: battle_replay RECORDING.battle.gz [-o PAGE.html]";

int badUsage(const std::string& problem) {
    std::cerr << "Error: " << problem << "\n" << kUsage << "\n";
    return 2;
}

std::string defaultPage(const std::string& recording) {
    for (const std::string_view ending : {".battle.gz", ".gz"}) {
        if (recording.size() > ending.size() && recording.ends_with(ending)) {
            return recording.substr(0, recording.size() - ending.size()) + ".html";
        }
    }
    return recording + ".html";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string recording;
    std::string page;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) return badUsage("-o needs a file name");
            page = args[++i];
        } else if (args[i] == "-h" || args[i] == "--help") {
            std::cout << kUsage << "\n";
            return 0;
        } else if (recording.empty() && !args[i].empty() && args[i][0] != '-') {
            recording = args[i];
        } else {
            return badUsage("unexpected argument \"" + args[i] + "\"");
        }
    }
    if (recording.empty()) return badUsage("no recording named");
    if (page.empty()) page = defaultPage(recording);
    try {
        for (const std::string& problem : battle_test::writeReplayPage(recording, page)) {
            std::cerr << "Warning: " << problem << "\n";
        }
    } catch (const battle_test::CatchableError& e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    std::cout << page << "\n";
    return 0;
}
