// A "probe skin": every pixel's colour says which picture it came from and
// where in it, so that a drawing test reads off each pixel of a window the
// source rectangle it was copied from.
//
// Colour = 0xFF000000 | picture << 20 | x << 10 | y (picture 0-15, x and y
// 0-1023), with picture the number of skin::kSkinPictureNames.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

[[nodiscard]] gui::Argb ProbeColour(int picture, int x, int y);
struct ProbeSource {
    int picture = -1, x = 0, y = 0;
    bool operator==(const ProbeSource &) const = default;
};
// What a probe colour encodes; nothing for colours no probe picture has.
[[nodiscard]] std::optional<ProbeSource> DecodeProbe(gui::Argb colour);

struct ProbePicture {
    int picture = 0;
    std::string fileName; // as written, e.g. "Main.BMP"
    int width = 0, height = 0;
};

// The classic sizes of every picture (0-15) under mixed-case file names, BMP
// and PNG alternating.
[[nodiscard]] std::vector<ProbePicture> StandardProbePictures();
// A picture's file bytes: 24-bit BMP for ".bmp" names (any case), else PNG.
[[nodiscard]] std::string ProbePictureBytes(const ProbePicture &picture);
// Writes the pictures into dir (made when missing).
void WriteProbeSkin(const std::filesystem::path &dir, const std::vector<ProbePicture> &pictures);
// The standard set without the given picture numbers.
[[nodiscard]] std::vector<ProbePicture> ProbePicturesWithout(std::set<int> omit);

} // namespace testsupport

namespace skin {
struct LoadedSkin;
}

namespace testsupport {

// Writes the pictures into dir and loads them as the skin; false when the
// load fails.
bool LoadProbeSkin(const std::filesystem::path &dir, const std::vector<ProbePicture> &pictures,
                   skin::LoadedSkin &loaded);

// Not a probe colour (its alpha is not 0xFF): what nothing was drawn over.
inline constexpr gui::Argb kProbeMarker = 0x00123456;

// A 32-bit framebuffer with its port, standing in for a window.
struct ProbeFrame {
    gui::BitMapPtr bitMap;
    gui::RastPortPtr rp;
    ProbeFrame(int width, int height, gui::Argb fill = kProbeMarker);
    gui::Argb At(int x, int y) const;
    // What the pixel was copied from (nothing for a colour no probe has).
    std::optional<ProbeSource> SourceAt(int x, int y) const;
    void Fill(gui::Argb colour);
};

} // namespace testsupport
