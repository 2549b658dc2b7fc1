/*
 * Builds a grid of polygons as text lists and marks their pixels in the same pass, so that both
 * stay in step.
 */
#include "support/TiledRegion.h"

namespace testsupport {

TiledRegion MakeTiledRegion(int columns, int rows)
{
    TiledRegion r;
    r.inside.assign(275 * 116, false);
    const auto point = [&](int x, int y) {
        r.pointList += (r.points++ ? ", " : "") + std::to_string(x) + "," + std::to_string(y);
    };
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The grid must stay inside the window: the default last cell starts at 248,102 and
            // ends before 260,112; at most 21 x 10 cells fit.
            const int x = 1 + column * 13, y = 3 + row * 11;
            const bool cut = (row + column) % 2 == 1;
            if (cut) {
                point(x, y), point(x + 8, y), point(x + 8, y + 4), point(x + 12, y + 4);
                point(x + 12, y + 10), point(x, y + 10);
            } else {
                point(x, y), point(x + 12, y), point(x + 12, y + 10), point(x, y + 10);
            }
            r.numPoints += std::string(r.polygons++ ? "," : "") + (cut ? "6" : "4");
            // Right and bottom edges are left out: 120 pixels for a rectangle, 104 with the corner
            // cut.
            for (int py = y; py < y + 10; ++py)
                for (int px = x; px < x + 12; ++px)
                    if (!(cut && py < y + 4 && px >= x + 8)) {
                        r.inside[std::size_t(py) * 275 + std::size_t(px)] = true;
                        ++r.pixels;
                    }
        }
    }
    return r;
}

} // namespace testsupport
