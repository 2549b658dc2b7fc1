// Draws the toolbar pictures of the system-style windows and writes
// them as PNG files into the folder given (player/reaction/tbimages/, which
// the build copies to where "tbimages:" points). The artwork is ours: flat
// symbols on a transparent ground in the system style's palette, 24x24.
#include "platform/datatypes/DataTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Argb = std::uint32_t;
// Side of the square canvas, used for the buffer, the bounds and the saved size. The shapes below
// use fixed coordinates meant for 24, so another value would crop them or leave a margin, not
// scale them.
constexpr int kSize = 24;
// The top byte is opacity, so kClear is fully transparent and the others are solid.
constexpr Argb kClear = 0x00000000, kText = 0xFF2E3436, kAccent = 0xFF3584E4, kSecondary = 0xFF77767B,
               kWhite = 0xFFFFFFFF, kGood = 0xFF26A269, kBad = 0xFFC01C28, kFolder = 0xFFE5A50A;

// Shapes reach the pixels through Put, which overwrites without blending. Edges are therefore
// hard, and a later shape covers an earlier one, so the order of calls in a picture matters.
struct Canvas {
    std::vector<Argb> pixels = std::vector<Argb>(kSize * kSize, kClear);
    void Put(int x, int y, Argb c)
    {
        // Points off the canvas are dropped, so a shape may run over the edge. The test comes
        // before the cast because a negative y would become a huge index. Rows lie one after
        // another: (2, 1) is element 26.
        if (x >= 0 && y >= 0 && x < kSize && y < kSize)
            pixels[std::size_t(y) * kSize + x] = c;
    }
    void Fill(int x, int y, int w, int h, Argb c)
    {
        // A width or height of zero draws nothing; the first row of "tapeeject" relies on this.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                Put(x + i, y + j, c);
    }
    // A triangle pointing right (dir 1) or left (-1), its flat side at x.
    void Triangle(int x, int top, int height, int dir, Argb c)
    {
        for (int j = 0; j < height; ++j) {
            // The reach grows by one pixel per row to the middle and shrinks again: height 12
            // gives 0 to 5, then 5 to 0, so the triangle is 6 pixels wide with its flat column.
            const int reach = std::min(j, height - 1 - j);
            for (int i = 0; i <= reach; ++i)
                Put(x + dir * i, top + j, c);
        }
    }
    void Disc(double cx, double cy, double r, Argb c)
    {
        // Distances are taken from pixel centres, hence the 0.5. A disc at (12, 12) with radius 10
        // thus covers columns 2 to 21, evenly about the middle.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
                    Put(x, y, c);
    }
    // A stroke from (x0, y0) to (x1, y1), width w, round ends.
    void Line(double x0, double y0, double x1, double y1, double w, Argb c)
    {
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double px = x + 0.5 - x0, py = y + 0.5 - y0;
                // t is the place on the stroke nearest to the pixel, 0 at the start and 1 at the
                // end. Clamping it makes the ends round; a stroke of no length keeps t at 0 and
                // becomes a dot instead of dividing by zero.
                const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                if (std::hypot(px - t * dx, py - t * dy) <= w / 2)
                    Put(x, y, c);
            }
    }
    // An arc of a ring between two angles in degrees (0 right, 90 down).
    void Arc(double cx, double cy, double r, double w, double from, double to, Argb c)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                double a = std::atan2(py, px) * 180 / M_PI;
                // atan2 gives -180 to 180. Angles below the start move up one turn, so an arc may
                // run past 180, as from 90 to 270.
                if (a < from)
                    a += 360;
                // The ring reaches w / 2 to each side of r: radius 7 and width 3 cover distances
                // 5.5 to 8.5.
                if (std::abs(std::hypot(px, py) - r) <= w / 2 && a >= from && a <= to)
                    Put(x, y, c);
            }
    }
    // A filled arrow head with its tip at (x, y), pointing along (dx, dy).
    void Head(double x, double y, double dx, double dy, double size, Argb c)
    {
        // Only the direction of (dx, dy) counts, not its length, but it must not be (0, 0), since
        // its length is the divisor.
        const double len = std::hypot(dx, dy), ux = dx / len, uy = dy / len;
        const double bx = x - ux * size, by = y - uy * size;
        // The two base corners lie size to either side of the base's middle, so the head is twice
        // as wide as long. Tip (23, 6), direction (1, 0) and size 6 give corners (17, 12) and (17,
        // 0).
        const double ax = bx - uy * size, ay = by + ux * size, cx2 = bx + uy * size, cy2 = by - ux * size;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px) {
                const double qx = px + 0.5, qy = py + 0.5;
                auto side = [&](double x0, double y0, double x1, double y1) {
                    return (x1 - x0) * (qy - y0) - (y1 - y0) * (qx - x0);
                };
                const double s1 = side(x, y, ax, ay), s2 = side(ax, ay, cx2, cy2), s3 = side(cx2, cy2, x, y);
                // A pixel is inside when it lies on the same side of all three edges. Both signs
                // are accepted, so the order of the corners doesn't matter, and edge points count
                // as inside.
                if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0))
                    Put(px, py, c);
            }
    }
    // A straight arrow from (x0, y0) to its tip at (x1, y1).
    void Arrow(double x0, double y0, double x1, double y1, Argb c)
    {
        const double len = std::hypot(x1 - x0, y1 - y0), ux = (x1 - x0) / len, uy = (y1 - y0) / len;
        // The shaft stops 6 short of the tip while the head is 7 long, so they overlap and the
        // round end is hidden. The two points must differ.
        Line(x0, y0, x1 - ux * 6, y1 - uy * 6, 3, c);
        Head(x1, y1, ux, uy, 7, c);
    }
    bool Save(const std::string &path) const { return datatypes::WritePng(path, kSize, kSize, pixels); }
};

struct Picture {
    const char *name;
    std::function<void(Canvas &)> draw;
};

// Shapes shared by the small and large names.
void Tray(Canvas &c)
{
    c.Fill(3, 16, 3, 6, kText);
    c.Fill(18, 16, 3, 6, kText);
    c.Fill(3, 19, 18, 3, kText);
}
void Envelope(Canvas &c)
{
    c.Fill(2, 3, 20, 13, kSecondary);
    // Inset by one pixel, so the grey beneath stays visible as a border.
    c.Fill(3, 4, 18, 11, kWhite);
    c.Line(3.5, 4.5, 12, 10, 1.5, kSecondary);
    c.Line(20.5, 4.5, 12, 10, 1.5, kSecondary);
}
void Plus(Canvas &c)
{
    c.Fill(10, 3, 4, 18, kGood);
    c.Fill(3, 10, 18, 4, kGood);
}
void Undo(Canvas &c)
{
    // Runs from the left over the top and right to the bottom, leaving the lower left quarter
    // open.
    c.Arc(12, 13, 7, 3, -180, 90, kText);
    c.Head(5.5, 8, 0, 1, 5, kText);
    c.Head(5.5, 15, 0, 1, 5, kText);
}
void Shuffle(Canvas &c)
{
    // The round ends of the strokes fill the bends where they meet.
    c.Line(3, 6, 9, 6, 3, kText);
    c.Line(9, 6, 15, 18, 3, kText);
    c.Line(3, 18, 9, 18, 3, kText);
    c.Line(9, 18, 15, 6, 3, kText);
    c.Line(15, 6, 17, 6, 3, kText);
    c.Line(15, 18, 17, 18, 3, kText);
    c.Head(23, 6, 1, 0, 6, kAccent);
    c.Head(23, 18, 1, 0, 6, kAccent);
}
void Folder(Canvas &c)
{
    c.Fill(2, 5, 8, 3, kFolder);
    c.Fill(2, 7, 20, 13, kFolder);
    c.Fill(3, 10, 18, 1, kWhite);
}
void Disk(Canvas &c)
{
    c.Fill(3, 3, 18, 18, kAccent);
    c.Fill(7, 3, 10, 6, kWhite);
    c.Fill(13, 4, 2, 4, kAccent);
    c.Fill(6, 12, 12, 9, kWhite);
    c.Fill(8, 15, 8, 1, kSecondary);
    c.Fill(8, 18, 8, 1, kSecondary);
}
void Cross(Canvas &c)
{
    c.Line(5, 5, 19, 19, 3.5, kBad);
    c.Line(19, 5, 5, 19, 3.5, kBad);
}

// One file is written per entry, so names must be unique: two equal ones would share a path.
const Picture kPictures[] = {
    {"tapeeject", [](Canvas &c) {
         // Widths go 0, 2, up to 14; the last row spans columns 5 to 18, like the bar below.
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
         // Bars stand on row 19, each 3 wide with a gap of 1.
         const int heights[5] = {6, 12, 16, 10, 4};
         for (int b = 0; b < 5; ++b)
             c.Fill(3 + 4 * b, 20 - heights[b], 3, heights[b], b == 2 ? kAccent : kText);
     }},
    // The playlist and Find windows' sets: large names for big fonts, the
    // "list_" names for the small ones; both drawn at the same size.
    {"nav_north", [](Canvas &c) { c.Arrow(12, 21, 12, 3, kText); }},
    {"list_nav_north", [](Canvas &c) { c.Arrow(12, 21, 12, 3, kText); }},
    {"list_outgoing", [](Canvas &c) {
         c.Arrow(12, 15, 12, 2, kAccent);
         Tray(c);
     }},
    {"nav_south", [](Canvas &c) { c.Arrow(12, 3, 12, 21, kText); }},
    {"list_nav_south", [](Canvas &c) { c.Arrow(12, 3, 12, 21, kText); }},
    {"list_incoming", [](Canvas &c) {
         c.Arrow(12, 2, 12, 15, kAccent);
         Tray(c);
     }},
    {"nav_east", [](Canvas &c) { c.Arrow(3, 12, 21, 12, kText); }},
    {"list_nav_east", [](Canvas &c) { c.Arrow(3, 12, 21, 12, kText); }},
    {"list_mailforwarded", [](Canvas &c) {
         // The envelope comes first because the arrow's head reaches up over it.
         Envelope(c);
         c.Arrow(9, 19, 23, 19, kAccent);
     }},
    {"nav_west", [](Canvas &c) { c.Arrow(21, 12, 3, 12, kText); }},
    {"list_nav_west", [](Canvas &c) { c.Arrow(21, 12, 3, 12, kText); }},
    {"list_mailreplied", [](Canvas &c) {
         Envelope(c);
         c.Arrow(15, 19, 1, 19, kAccent);
     }},
    {"add", [](Canvas &c) { Plus(c); }},
    {"list_add", [](Canvas &c) { Plus(c); }},
    {"remove", [](Canvas &c) { c.Fill(4, 10, 16, 4, kBad); }},
    {"list_remove", [](Canvas &c) { c.Fill(4, 10, 16, 4, kBad); }},
    {"sortdown", [](Canvas &c) {
         // Widths 12, 9, 6 and 3 leave room for the arrow's head at the lower right.
         for (int row = 0; row < 4; ++row)
             c.Fill(3, 4 + 5 * row, 12 - 3 * row, 2, kText);
         c.Arrow(19, 3, 19, 21, kAccent);
     }},
    {"list_text", [](Canvas &c) {
         for (int row = 0; row < 5; ++row)
             c.Fill(3, 3 + 4 * row, row % 2 ? 12 : 18, 2, kText);
     }},
    {"undo", [](Canvas &c) { Undo(c); }},
    {"list_undo", [](Canvas &c) { Undo(c); }},
    {"tapeshuffle", [](Canvas &c) { Shuffle(c); }},
    {"list_tapeshuffle", [](Canvas &c) { Shuffle(c); }},
    {"open", [](Canvas &c) { Folder(c); }},
    {"list_drawer", [](Canvas &c) { Folder(c); }},
    {"save", [](Canvas &c) { Disk(c); }},
    {"list_save", [](Canvas &c) { Disk(c); }},
    {"list_tapeplay", [](Canvas &c) { c.Triangle(7, 4, 16, 1, kAccent); }},
    {"cancel", [](Canvas &c) { Cross(c); }},
    {"list_cancel", [](Canvas &c) { Cross(c); }},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeToolbarImages <folder>\n");
        return 20;
    }
    for (const Picture &p : kPictures) {
        // A new canvas for each picture, so nothing carries over from the last.
        Canvas c;
        p.draw(c);
        const std::string path = std::string(argv[1]) + "/" + p.name + ".png";
        // The first failure ends the run; pictures already written stay in the folder.
        if (!c.Save(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 20;
        }
    }
    return 0;
}
