// Looking at what a plug-in program running as its own process drew: its
// headless windows leave PNG snapshots (TARNVALE_SNAPSHOTS), and the
// newest whole one shows whether the bars follow the spectrum of the two
// sines of plugtest::AnalysedSine(96, 192) (left entry 48, right entry 96).
#pragma once

#include "support/TestSupport.h"

#include "platform/datatypes/DataTypes.h"
#include "shared/PluginProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plugtest {

inline std::string PluginProgramPath(const std::string &name)
{
    return std::string(TARNVALE_BUILD_DIR) + "/bin/Plugins/" + name;
}

struct SnapshotCase {
    const char *name;
    std::uint32_t wants;
    int width, height;                     // of its window
    int left, top;                         // of the picture in it
    int leftColumn, rightColumn;           // where entries 48 and 96 stand, or next to them
    int quietLeftColumn, quietRightColumn; // far from both
};
inline const SnapshotCase kSnapshotCases[] = {
    {"Lumaband", plugport::kWantSamples | plugport::kWantTrackInfo, 512, 132, 0, 0, 208, 351, 60, 480},
    // F2: odd columns only, entries 49 and 95.
    {"Panoglow", plugport::kWantTrackInfo, 640, 480, 64, 100, 207, 351, 61, 481},
};

// The newest snapshot that decodes whole; count is how many there are.
inline std::optional<datatypes::Pixels> LatestSnapshot(const std::filesystem::path &dir, std::size_t &count)
{
    std::vector<std::filesystem::path> shots;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".png")
            shots.push_back(e.path());
    count = shots.size();
    std::sort(shots.begin(), shots.end());
    for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
        const std::string bytes = testsupport::ReadFile(*it);
        auto pixels =
            datatypes::DecodePicture(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
        if (pixels)
            return pixels;
    }
    return std::nullopt;
}

// Bar height of a column standing on baseRow (background black, peaks white).
inline int SnapshotBar(const datatypes::Pixels &p, int x, int baseRow)
{
    auto at = [&](int y) { return p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] & 0xFFFFFFu; };
    int h = 0;
    while (h < 127 && at(baseRow - h) != 0x000000u && at(baseRow - h) != 0xFFFFFFu)
        ++h;
    return h;
}

// Waits for a snapshot whose bars show the two sines where they belong and
// nothing far from them.
inline ::testing::AssertionResult FollowsTheSpectrum(const SnapshotCase &c, const std::filesystem::path &shots)
{
    std::string last = "no snapshot";
    const bool ok = testsupport::Eventually([&] {
        std::size_t count = 0;
        const auto p = LatestSnapshot(shots, count);
        if (!p || count < 5 || p->width != c.width || p->height != c.height) {
            last = p ? std::to_string(count) + " snapshots of " + std::to_string(p->width) + "x" +
                           std::to_string(p->height)
                     : std::to_string(count) + " snapshots, none whole";
            return false;
        }
        const int base = c.top + 130;
        const int l = SnapshotBar(*p, c.left + c.leftColumn, base);
        const int r = SnapshotBar(*p, c.left + c.rightColumn, base);
        const int ql = SnapshotBar(*p, c.left + c.quietLeftColumn, base);
        const int qr = SnapshotBar(*p, c.left + c.quietRightColumn, base);
        last = "bars " + std::to_string(l) + " " + std::to_string(r) + ", far off " + std::to_string(ql) + " " +
               std::to_string(qr) + ", " + std::to_string(count) + " snapshots";
        return l >= 80 && r >= 80 && ql + 40 < l && qr + 40 < r;
    }, std::chrono::seconds(60));
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << c.name << ": " << last;
}

} // namespace plugtest
