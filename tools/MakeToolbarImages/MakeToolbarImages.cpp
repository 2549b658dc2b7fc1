// Draws the toolbar pictures of the system-style main window and writes
// them as PNG files into the folder given (player/reaction/tbimages/, which
// the build copies to where "tbimages:" points). The artwork is ours: flat
// symbols on a transparent ground in the system style's palette, 24x24.
#include "platform/datatypes/DataTypes.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Argb = std::uint32_t;
constexpr int kSize = 24;
constexpr Argb kClear = 0x00000000, kText = 0xFF2E3436, kAccent = 0xFF3584E4, kSecondary = 0xFF77767B,
               kWhite = 0xFFFFFFFF;

struct Canvas {
    std::vector<Argb> pixels = std::vector<Argb>(kSize * kSize, kClear);
    void Put(int x, int y, Argb c)
    {
        if (x >= 0 && y >= 0 && x < kSize && y < kSize)
            pixels[std::size_t(y) * kSize + x] = c;
    }
    void Fill(int x, int y, int w, int h, Argb c)
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                Put(x + i, y + j, c);
    }
    // A triangle pointing right (dir 1) or left (-1), its flat side at x.
    void Triangle(int x, int top, int height, int dir, Argb c)
    {
        for (int j = 0; j < height; ++j) {
            const int reach = std::min(j, height - 1 - j);
            for (int i = 0; i <= reach; ++i)
                Put(x + dir * i, top + j, c);
        }
    }
    void Disc(double cx, double cy, double r, Argb c)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
                    Put(x, y, c);
    }
    bool Save(const std::string &path) const { return datatypes::WritePng(path, kSize, kSize, pixels); }
};

struct Picture {
    const char *name;
    std::function<void(Canvas &)> draw;
};

const Picture kPictures[] = {
    {"tapeeject", [](Canvas &c) {
         for (int j = 0; j < 8; ++j)
             c.Fill(12 - j, 5 + j, 2 * j, 1, kText);
         c.Fill(5, 15, 14, 3, kText);
     }},
    {"tapestart", [](Canvas &c) {
         c.Fill(4, 6, 2, 12, kText);
         c.Triangle(14, 6, 12, -1, kText);
         c.Triangle(20, 6, 12, -1, kText);
     }},
    {"tapestop", [](Canvas &c) { c.Fill(6, 6, 12, 12, kText); }},
    {"tapeplay", [](Canvas &c) { c.Triangle(7, 4, 16, 1, kAccent); }},
    {"tapeend", [](Canvas &c) {
         c.Triangle(4, 6, 12, 1, kText);
         c.Triangle(10, 6, 12, 1, kText);
         c.Fill(18, 6, 2, 12, kText);
     }},
    {"tapepause", [](Canvas &c) {
         c.Fill(7, 5, 4, 14, kText);
         c.Fill(13, 5, 4, 14, kText);
     }},
    {"list_info", [](Canvas &c) {
         c.Disc(12, 12, 10, kAccent);
         c.Fill(11, 6, 2, 2, kWhite);
         c.Fill(11, 10, 2, 8, kWhite);
     }},
    {"list_log", [](Canvas &c) {
         c.Fill(4, 3, 16, 18, kSecondary);
         c.Fill(5, 4, 14, 16, kWhite);
         for (int row = 0; row < 4; ++row)
             c.Fill(7, 7 + 3 * row, row % 2 ? 7 : 10, 1, kText);
     }},
    {"list_sound", [](Canvas &c) {
         const int heights[5] = {6, 12, 16, 10, 4};
         for (int b = 0; b < 5; ++b)
             c.Fill(3 + 4 * b, 20 - heights[b], 3, heights[b], b == 2 ? kAccent : kText);
     }},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeToolbarImages <folder>\n");
        return 20;
    }
    for (const Picture &p : kPictures) {
        Canvas c;
        p.draw(c);
        const std::string path = std::string(argv[1]) + "/" + p.name + ".png";
        if (!c.Save(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 20;
        }
    }
    return 0;
}
