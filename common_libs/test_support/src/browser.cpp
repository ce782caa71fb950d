/*
 * Finds a Chromium on PATH, runs it headless on a page, and reads the screenshot it saves so that
 * tests can compare pixels. runChromium leaves starting, time limit and output gathering to
 * runProgram, and returns the page's DOM as the standard output. The screenshot goes to a file the
 * caller names, which readPng turns into packed RGB bytes for Screenshot::at and near.
 */
#include <test_support/browser.hpp>
#include <test_support/program_run.hpp>

#include <cstdlib>
#include <filesystem>
#include <png.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace test_support {

std::string findChromium() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Folder order wins over name order: both names are tried in one PATH folder before the
        // next folder is looked at.
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return {};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    // The three channel differences are summed: (10,20,30) and (12,19,33) differ by 2+1+3 = 6, so
    // they are near at tolerance 6 but not at 5.
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= tolerance;
}

Rgb Screenshot::at(int x, int y) const {
    // At width 10, pixel (2,1) starts at byte (1*10+2)*3 = 36. An x equal to the width lands on
    // the next row's first pixel, so x must stay below it.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {pixels.at(i), pixels.at(i + 1), pixels.at(i + 2)};
}

Screenshot readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it; at() relies on its three bytes per
    // pixel.
    image.format = PNG_FORMAT_RGB;
    Screenshot shot;
    shot.width = static_cast<int>(image.width);
    shot.height = static_cast<int>(image.height);
    shot.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, shot.pixels.data(), 0, nullptr) == 0) {
        throw std::runtime_error("cannot decode " + path + ": " + image.message);
    }
    return shot;
}

BrowserRun runChromium(const std::string& chromium, const std::string& url, int width, int height,
                       const std::string& scratchDir, const std::string& screenshot, bool logging, int virtualTimeMs) {
    ProgramOptions options;
    options.args = {"--headless",
                    "--no-sandbox",
                    "--user-data-dir=" + scratchDir + "/profile",
                    "--disable-gpu",
                    "--no-first-run",
                    "--disable-background-networking",
                    "--disable-component-update",
                    "--disable-sync",
                    "--hide-scrollbars",
                    "--force-device-scale-factor=1",
                    "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                    "--screenshot=" + screenshot,
                    "--dump-dom"};
    if (logging) {
        options.args.emplace_back("--enable-logging=stderr");
        options.args.emplace_back("--v=0");
    }
    if (virtualTimeMs > 0) options.args.push_back("--virtual-time-budget=" + std::to_string(virtualTimeMs));
    options.args.push_back(url);
    // A browser that runs longer is killed by runProgram, and its exit code then reads 137 (128 +
    // SIGKILL).
    options.limit = std::chrono::seconds(90);
    const ProgramRun run = runProgram(chromium, options);
    return {run.exitCode(), run.out, run.err};
}

}  // namespace test_support
