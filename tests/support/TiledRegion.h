// A "region.txt" of many small polygons tiling a 275 x 116 window, with the
// pixels they cover worked out from their geometry (not by the filler under
// test): rectangles and L shapes, whose rows the even-odd rule fills exactly.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct TiledRegion {
    std::string numPoints; // "4,6,4,..."
    std::string pointList; // "x,y, x,y, ..."
    std::vector<bool> inside; // 275 x 116, row by row
    int polygons = 0, points = 0, pixels = 0;
    [[nodiscard]] bool Inside(int x, int y) const { return inside[std::size_t(y) * 275 + std::size_t(x)]; }
};

// columns x rows cells of 13 x 11 pixels from 1,3; each holds one polygon
// of 12 x 10 pixels, every second one with its top right 4 x 4 corner cut.
[[nodiscard]] TiledRegion MakeTiledRegion(int columns = 20, int rows = 10);

} // namespace testsupport
