// Colour maps: 256 pens with reference counts on a true-colour screen. Pens
// 0-3 are the system pens and stay allocated; the others are shared by colour
// or held exclusively.
#include "platform/gui/GuiInternal.h"

#include <cstdlib>
#include <limits>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

constexpr std::array<Argb, 4> kSystemPens = {0xFFAAAAAA, 0xFF000000, 0xFFFFFFFF, 0xFF6688BB};
constexpr unsigned kSystemPenCount = kSystemPens.size();

ColorMap &Resolve(ColorMap *colorMap) noexcept;

// Components use the full 32 bits and only the top 8 count: 0xFFFFFFFF, 0x80000000 and 0 give
// 0xFFFF8000, whereas a plain 255 gives 0.
Argb FromComponents(std::uint32_t r, std::uint32_t g, std::uint32_t b) noexcept
{
    return 0xFF000000u | ((r >> 24) << 16) | ((g >> 24) << 8) | (b >> 24);
}

int ChannelDistance(Argb a, Argb b) noexcept
{
    const int dr = std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF));
    const int dg = std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF));
    const int db = std::abs(int(a & 0xFF) - int(b & 0xFF));
    return std::max(dr, std::max(dg, db));
}

// Ranks candidates. The largest sum, 3 * 255 * 255 = 195075, fits an int.
int SquaredDistance(Argb a, Argb b) noexcept
{
    const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// How far a shared pen may be from the asked colour, per 8-bit channel.
int Tolerance(std::int32_t precision) noexcept
{
    // A negative precision asks for the exact colour. The order of the tests matters, as values
    // above PRECISION_ICON fall through to 16.
    if (precision < 0)
        return 0;
    if (precision <= PRECISION_IMAGE)
        return 32;
    if (precision <= PRECISION_ICON)
        return 8;
    return 16;
}

ColorMap gDefaultColorMap;
std::once_flag gDefaultOnce;

// Null stands for a shared default map, set up on first use. Call this before locking the map,
// since InitColorMap takes the same lock.
ColorMap &Resolve(ColorMap *colorMap) noexcept
{
    if (colorMap)
        return *colorMap;
    std::call_once(gDefaultOnce, [] { InitColorMap(gDefaultColorMap); });
    return gDefaultColorMap;
}

} // namespace

void InitColorMap(ColorMap &cm) noexcept
{
    Guard g(cm.lock);
    cm.colours.fill(0xFF000000);
    cm.refs.fill(0);
    cm.exclusive.fill(false);
    for (unsigned i = 0; i < kSystemPenCount; ++i) {
        cm.colours[i] = kSystemPens[i];
        cm.refs[i] = 1;
    }
}

Argb PenColour(const ColorMap *colorMap, std::uint8_t pen) noexcept
{
    const ColorMap &cm = Resolve(const_cast<ColorMap *>(colorMap));
    Guard g(cm.lock);
    return cm.colours[pen];
}

// Tries a shared pen within tolerance, then a free pen, then the nearest shared one. Each call
// adds a reference that a ReleasePen should match.
std::uint8_t ObtainBestPen(ColorMap *colorMap, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                           std::int32_t precision) noexcept
{
    ColorMap &cm = Resolve(colorMap);
    const Argb want = FromComponents(r, g, b);
    Guard guard(cm.lock);
    // A true-colour map shares only exact matches; other colours get a pen of their own while one
    // is free.
    const int tolerance = cm.trueColour ? 0 : Tolerance(precision);
    int best = -1, bestDistance = std::numeric_limits<int>::max();
    for (unsigned i = 0; i < 256; ++i) {
        if (cm.refs[i] == 0 || cm.exclusive[i])
            continue;
        const int d = SquaredDistance(cm.colours[i], want);
        // Tolerance 16 accepts 0x181818 for 0x101010, as each channel differs by 8. Among those
        // accepted the smallest squared distance wins, the lowest pen on a tie.
        if (ChannelDistance(cm.colours[i], want) <= tolerance && d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    if (best < 0) {
        for (unsigned i = kSystemPenCount; i < 256; ++i) {
            if (cm.refs[i] == 0) {
                cm.colours[i] = want;
                best = int(i);
                break;
            }
        }
    }
    if (best < 0) {
        // A full table: the nearest shared pen, whatever the precision.
        for (unsigned i = 0; i < 256; ++i) {
            if (cm.exclusive[i])
                continue;
            const int d = SquaredDistance(cm.colours[i], want);
            if (d < bestDistance) {
                best = int(i);
                bestDistance = d;
            }
        }
    }
    if (best < 0)
        return 1;
    // Stops at 65535, since wrapping to 0 would mark a pen in use as free.
    if (cm.refs[best] < std::numeric_limits<std::uint16_t>::max())
        ++cm.refs[best];
    return std::uint8_t(best);
}

// Claims one given pen, or any free one for -1, and returns -1 on failure.
std::int32_t ObtainPen(ColorMap *colorMap, std::int32_t pen, std::uint32_t r, std::uint32_t g,
                       std::uint32_t b, std::uint32_t flags) noexcept
{
    ColorMap &cm = Resolve(colorMap);
    Guard guard(cm.lock);
    if (pen < -1 || pen > 255)
        return -1;
    if (pen == -1) {
        // Searches down from 255 while ObtainBestPen fills from 4 upwards, so the two meet only
        // when the table is nearly full.
        for (unsigned i = 255; i >= kSystemPenCount; --i) {
            if (cm.refs[i] == 0) {
                pen = std::int32_t(i);
                break;
            }
        }
        if (pen == -1)
            return -1;
    }
    // Shared pens are refused as well; pens 0-3 start with a reference and so cannot be claimed.
    if (cm.refs[pen] != 0)
        return -1;
    cm.refs[pen] = 1;
    cm.exclusive[pen] = (flags & PEN_EXCLUSIVE) != 0;
    if (!(flags & PEN_NO_SETCOLOR))
        cm.colours[pen] = FromComponents(r, g, b);
    return pen;
}

// The system pens' counts are left alone, which keeps them allocated. A freed pen keeps its colour
// until it is handed out again or set.
void ReleasePen(ColorMap *colorMap, std::int32_t pen) noexcept
{
    ColorMap &cm = Resolve(colorMap);
    Guard guard(cm.lock);
    if (pen < std::int32_t(kSystemPenCount) || pen > 255 || cm.refs[pen] == 0)
        return;
    if (--cm.refs[pen] == 0)
        cm.exclusive[pen] = false;
}

void SetRGB32(ColorMap *colorMap, std::uint32_t pen, std::uint32_t r, std::uint32_t g,
              std::uint32_t b) noexcept
{
    ColorMap &cm = Resolve(colorMap);
    if (pen > 255)
        return;
    Guard guard(cm.lock);
    // Changes the colour for all holders of the pen; neither ownership nor system pens are
    // checked.
    cm.colours[pen] = FromComponents(r, g, b);
}

Argb GetPenColour(const ColorMap *colorMap, std::uint32_t pen) noexcept
{
    // 0 has no alpha, so it differs from the opaque colours FromComponents makes.
    return pen > 255 ? 0 : PenColour(colorMap, std::uint8_t(pen));
}

} // namespace gui
