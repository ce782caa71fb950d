// Headless Chromium for tests of HTML pages: one browser start loads a page,
// prints the DOM its scripts built and takes a screenshot; the screenshot's
// pixels are read back.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The browser on PATH ("chromium" or "chromium-browser"); empty when there is none.
[[nodiscard]] std::string findChromium();

struct Rgb {
    int r, g, b;
};
// Within a small distance (sum of the channels' differences up to `tolerance`).
[[nodiscard]] bool near(const Rgb& a, const Rgb& b, int tolerance = 24);

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // RGB rows
    [[nodiscard]] Rgb at(int x, int y) const;
};
// A PNG file's pixels; std::runtime_error when it cannot be read.
[[nodiscard]] Screenshot readPng(const std::string& path);

struct BrowserRun {
    int exitCode = -1;
    std::string dom;  // the serialised DOM after the page's scripts ran
    std::string err;  // the browser's standard error: console messages and uncaught errors with `logging`
};

// Opens `url` (e.g. "file:///abs/page.html#x") in headless Chromium with a
// `width` x `height` window at scale factor 1, the profile in `scratchDir`,
// the screenshot written to `screenshot`. With `logging`, the console goes
// to standard error (lines holding ":CONSOLE"). Timers run in virtual time
// for `virtualTimeMs` (0: none).
[[nodiscard]] BrowserRun runChromium(const std::string& chromium, const std::string& url, int width, int height,
                                     const std::string& scratchDir, const std::string& screenshot, bool logging = false,
                                     int virtualTimeMs = 0);

}  // namespace test_support
