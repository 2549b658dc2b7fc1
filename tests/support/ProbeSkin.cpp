/*
 * Makes skin pictures whose pixels carry their own origin and reads that origin back from drawn
 * pixels. ProbePictureBytes fills an image with ProbeColour values and encodes it, WriteProbeSkin
 * stores the files, and LoadProbeSkin hands their directory to the skin loader. A test then draws
 * into a ProbeFrame and asks SourceAt, which undoes the packing through DecodeProbe.
 */
#include "support/ProbeSkin.h"

#include "platform/datatypes/DataTypes.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cctype>

namespace testsupport {

gui::Argb ProbeColour(int picture, int x, int y)
{
    // Out-of-range values wrap: x 1024 encodes as 0. Picture 1 at x 2, y 3 gives 0xFF100803.
    return 0xFF000000u | std::uint32_t(picture & 0xF) << 20 | std::uint32_t(x & 0x3FF) << 10 |
           std::uint32_t(y & 0x3FF);
}

std::optional<ProbeSource> DecodeProbe(gui::Argb colour)
{
    // Alpha is the sole test, so fill a frame with a colour whose alpha is not 0xFF to tell
    // undrawn pixels apart.
    if ((colour >> 24) != 0xFF)
        return std::nullopt;
    return ProbeSource{int((colour >> 20) & 0xF), int((colour >> 10) & 0x3FF), int(colour & 0x3FF)};
}

std::vector<ProbePicture> StandardProbePictures()
{
    return {
        {0, "CButtons.bmp", 136, 36},  {1, "Main.BMP", 275, 116},     {2, "monoster.png", 58, 24},
        {3, "NUMBERS.bmp", 99, 13},    {4, "PlayPaus.png", 42, 9},    {5, "posbar.Bmp", 307, 10},
        {6, "ShufRep.bmp", 92, 85},    {7, "TEXT.png", 155, 18},      {8, "titlebar.bmp", 344, 87},
        {9, "Volume.BMP", 68, 433},    {10, "anim.png", 648, 18},     {11, "EQmain.bmp", 275, 315},
        {12, "PLEDIT.BMP", 280, 186},  {13, "Balance.bmp", 68, 433},  {14, "nums_ex.png", 108, 13},
        {15, "VolBar.bmp", 68, 433},
    };
}

std::vector<ProbePicture> ProbePicturesWithout(std::set<int> omit)
{
    std::vector<ProbePicture> pictures = StandardProbePictures();
    std::erase_if(pictures, [&](const ProbePicture &p) { return omit.count(p.picture) != 0; });
    return pictures;
}

namespace {

void Put16(std::string &s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string &s, std::uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string Bmp24(int width, int height, const std::vector<gui::Argb> &pixels)
{
    // BMP rows are padded to a multiple of 4 bytes: width 275 needs 825 and takes 828.
    const std::uint32_t rowBytes = (std::uint32_t(width) * 3 + 3) & ~3u;
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels.
    Put32(s, 54 + rowBytes * std::uint32_t(height));
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, std::uint32_t(width));
    Put32(s, std::uint32_t(height));
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, rowBytes * std::uint32_t(height));
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    // A positive height means bottom-up rows, so the last row goes first. Pixels are stored blue,
    // green, red; alpha is dropped.
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const gui::Argb p = pixels[std::size_t(y) * width + x];
            row += char(p & 0xFF);
            row += char((p >> 8) & 0xFF);
            row += char((p >> 16) & 0xFF);
        }
        row.resize(rowBytes, '\0');
        s += row;
    }
    return s;
}

} // namespace

std::string ProbePictureBytes(const ProbePicture &picture)
{
    std::vector<gui::Argb> pixels(std::size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            pixels[std::size_t(y) * picture.width + x] = ProbeColour(picture.picture, x, y);
    std::string lower = picture.fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The length test keeps size() - 4 from wrapping on short names.
    if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".bmp")
        return Bmp24(picture.width, picture.height, pixels);
    // WritePng works on a path, so the bytes take a detour through a file, read back before dir is
    // destroyed.
    const TempDir dir;
    const std::string path = dir / "probe.png";
    // On failure the result is empty, and WriteProbeSkin then writes an empty file.
    if (!datatypes::WritePng(path, picture.width, picture.height, pixels))
        return {};
    return ReadFile(path);
}

void WriteProbeSkin(const std::filesystem::path &dir, const std::vector<ProbePicture> &pictures)
{
    std::filesystem::create_directories(dir);
    for (const ProbePicture &p : pictures)
        WriteFile(dir / p.fileName, ProbePictureBytes(p));
}

} // namespace testsupport

#include "player/skin/SkinLoad.h"

namespace testsupport {

bool LoadProbeSkin(const std::filesystem::path &dir, const std::vector<ProbePicture> &pictures,
                   skin::LoadedSkin &loaded)
{
    WriteProbeSkin(dir, pictures);
    skin::UnloadSkin(loaded);
    // Just a result of exactly 1 counts as loaded.
    return skin::LoadSkin({dir.string(), "", ""}, loaded) == 1;
}

// rp is made from bitMap, so bitMap must stay declared first in the struct.
ProbeFrame::ProbeFrame(int width, int height, gui::Argb fill)
    : bitMap(gui::AllocBitMap(width, height, 32, 0, nullptr)), rp(gui::CreateRastPort(bitMap.get()))
{
    Fill(fill);
}

gui::Argb ProbeFrame::At(int x, int y) const
{
    // There is no bounds check: x and y must lie inside the bitmap.
    return bitMap->pixels[std::size_t(y) * bitMap->width + x];
}

std::optional<ProbeSource> ProbeFrame::SourceAt(int x, int y) const
{
    return DecodeProbe(At(x, y));
}

void ProbeFrame::Fill(gui::Argb colour)
{
    std::fill(bitMap->pixels.begin(), bitMap->pixels.end(), colour);
}

} // namespace testsupport
