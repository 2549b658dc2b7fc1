// Fonts and drawing into rast ports (part of Gui.h).
#pragma once

#include "platform/gui/GuiBitMaps.h"

namespace gui {

// ---------------------------------------------------------------------------
// Fonts

enum FontStyle : std::uint8_t { FS_NORMAL = 0, FSF_UNDERLINED = 1, FSF_BOLD = 2, FSF_ITALIC = 4 };
enum FontFlags : std::uint8_t {
    FPF_ROMFONT = 0x01,
    FPF_DISKFONT = 0x02,
    FPF_PROPORTIONAL = 0x20,
    FPF_DESIGNED = 0x40,
};

struct TextAttr {
    std::string name; // "DejaVuSans.font", "Tarnvalesymbols.font", ...
    std::uint16_t ySize = 0;
    std::uint8_t style = 0;
    std::uint8_t flags = 0;
};

struct FontImpl;

// A font. A program may build a strike font itself (name, sizes, charData
// with modulo, charLoc as offset/width pairs in bits, charSpace, charKern,
// loChar..hiChar) and register it with AddFont; the other fields are the
// layer's. Characters outside loChar..hiChar advance by xSize and draw
// nothing.
struct TextFont {
    std::string name;
    std::uint16_t ySize = 0;
    std::uint16_t xSize = 0;
    std::uint16_t baseline = 0; // row of the baseline, counted from the top
    std::uint8_t style = 0;
    std::uint8_t flags = 0;
    std::uint16_t boldSmear = 1;
    std::uint8_t loChar = 0;
    std::uint8_t hiChar = 0;
    const std::uint8_t *charData = nullptr; // 1 bit a pixel, MSB leftmost
    std::size_t charDataSize = 0;           // bytes behind charData; reads are checked
    std::uint16_t modulo = 0;               // bytes per strike row
    const std::uint16_t *charLoc = nullptr; // 2 per character: bit offset, bit width
    const std::int16_t *charSpace = nullptr;
    const std::int16_t *charKern = nullptr;
    std::shared_ptr<FontImpl> impl; // set by the layer for its own fonts
};

// Opens a font from the font list: fonts added with AddFont (by name; a
// registered font of that name is found whatever height is asked) and the
// built-in fixed font "fixed.font" (6x10). Null when the name is unknown.
[[nodiscard]] TextFont *OpenFont(const TextAttr &attr) noexcept;
// As OpenFont, then a scalable DejaVu face: "DejaVuSans.font",
// "DejaVuSansMono-Bold.font", ... (any file of the DejaVu folder by its stem;
// unknown names fall back to DejaVu Sans) at the asked pixel height. Without a
// host display the built-in font stands in for scalable faces, so that text
// measures the same in every test.
[[nodiscard]] TextFont *OpenDiskFont(const TextAttr &attr) noexcept;
// A scalable DejaVu face (named as for OpenDiskFont) whatever the display,
// so that text draws the same with and without one; null when the face
// cannot be loaded.
[[nodiscard]] TextFont *OpenScalableFont(const TextAttr &attr) noexcept;
void CloseFont(TextFont *font) noexcept;
// Registers a program-built strike font by its name; the record must outlive
// RemFont. ExtendFont has nothing to do here and returns true.
void AddFont(TextFont *font) noexcept;
void RemFont(TextFont *font) noexcept;
bool ExtendFont(TextFont *font) noexcept;

// ---------------------------------------------------------------------------
// Rast ports (drawing targets)

enum DrawMode : std::uint8_t { JAM1 = 0, JAM2 = 1 };

struct Window;

// A drawing target: a window's framebuffer or an off-screen bitmap, with the
// pen state. Fields are changed only through the functions below, which take
// the target's lock, so that threads may share one port. Text draws at the
// pen position, which is the start of the baseline.
struct RastPort;

// A rast port over an off-screen bitmap, using the colour map of the default
// screen unless one is given.
struct RastPortDeleter {
    void operator()(RastPort *rp) const noexcept;
};
using RastPortPtr = std::unique_ptr<RastPort, RastPortDeleter>;
[[nodiscard]] RastPortPtr CreateRastPort(BitMap *bitMap, ColorMap *colorMap = nullptr) noexcept;

void SetAPen(RastPort *rp, std::uint8_t pen) noexcept;
void SetBPen(RastPort *rp, std::uint8_t pen) noexcept;
// Sets the foreground colour directly (a true-colour pen), until the next SetAPen.
void SetAPenColor(RastPort *rp, Argb colour) noexcept;
void SetDrMd(RastPort *rp, DrawMode mode) noexcept;
void SetFont(RastPort *rp, TextFont *font) noexcept;
[[nodiscard]] TextFont *GetFont(const RastPort *rp) noexcept;
// Restricts drawing to the inclusive rectangle; ClearClip lifts it.
void SetClip(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept;
void ClearClip(RastPort *rp) noexcept;

// Inclusive corners; an inverted rectangle draws nothing.
void RectFill(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept;
void WritePixel(RastPort *rp, std::int32_t x, std::int32_t y) noexcept;
[[nodiscard]] Argb ReadPixelColour(RastPort *rp, std::int32_t x, std::int32_t y) noexcept;
void Move(RastPort *rp, std::int32_t x, std::int32_t y) noexcept;
// A line from the pen position to x,y in the foreground; the pen moves there.
void Draw(RastPort *rp, std::int32_t x, std::int32_t y) noexcept;
// Text at the pen position (baseline start); the pen advances by its width.
// Bytes are UTF-8 where they form valid sequences, else Latin-1.
void Text(RastPort *rp, std::string_view text) noexcept;

struct TextExtentInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0; // minY = -baseline
};
[[nodiscard]] std::int32_t TextLength(RastPort *rp, std::string_view text) noexcept;
[[nodiscard]] TextExtentInfo TextExtent(RastPort *rp, std::string_view text) noexcept;
// Number of bytes of text (never splitting a character) that fit in maxWidth
// and maxHeight pixels; 0 when the font is taller than maxHeight.
[[nodiscard]] std::size_t TextFit(RastPort *rp, std::string_view text, std::int32_t maxWidth,
                                  std::int32_t maxHeight) noexcept;
// Measures with a font directly, without a port.
[[nodiscard]] std::int32_t FontTextLength(TextFont *font, std::string_view text) noexcept;

// Copies from a bitmap into the port: the source is clipped on all four
// sides, the destination to the port's bitmap, clip and the window's shape.
void BltBitMapRastPort(const BitMap *src, std::int32_t srcX, std::int32_t srcY, RastPort *rp,
                       std::int32_t dstX, std::int32_t dstY, std::int32_t width,
                       std::int32_t height, std::uint8_t minterm = 0xC0) noexcept;
// 8-bit pen numbers through the colour map, inclusive corners.
void WriteChunkyPixels(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1, const std::uint8_t *bytes, std::int32_t bytesPerRow) noexcept;
// ARGB words (the alpha byte is ignored) from srcX,srcY of a source whose rows
// are srcBytesPerRow apart.
void WritePixelArray(const Argb *src, std::int32_t srcX, std::int32_t srcY,
                     std::int32_t srcBytesPerRow, RastPort *rp, std::int32_t dstX,
                     std::int32_t dstY, std::int32_t width, std::int32_t height) noexcept;
// A whole srcWidth x srcHeight ARGB array scaled into the rectangle.
void ScalePixelArray(const Argb *src, std::int32_t srcWidth, std::int32_t srcHeight,
                     std::int32_t srcBytesPerRow, RastPort *rp, std::int32_t dstX,
                     std::int32_t dstY, std::int32_t width, std::int32_t height) noexcept;
// Moves the pixels inside the inclusive rectangle by -dx,-dy (positive dx
// scrolls the contents left); the exposed strip keeps what it had.
void ScrollRaster(RastPort *rp, std::int32_t dx, std::int32_t dy, std::int32_t x0, std::int32_t y0,
                  std::int32_t x1, std::int32_t y1) noexcept;
void ScrollWindowRaster(Window *window, std::int32_t dx, std::int32_t dy, std::int32_t x0,
                        std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept;
// A bevelled frame: recessed shows the shadow at top-left.
void DrawBevelBox(RastPort *rp, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height, bool recessed) noexcept;

} // namespace gui
