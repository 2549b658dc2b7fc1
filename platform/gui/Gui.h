// Windows, drawing, pens, fonts, screens, input and menus.
//
// A window is an ARGB framebuffer plus its state. Every drawing operation
// writes into framebuffers (or off-screen bitmaps) under the target's own
// lock, so it may be called from any thread. One display thread owns the
// host display: it opens, moves and closes host windows, presents dirty
// framebuffers and turns host input into window messages. Setters called from
// other threads never wait for it.
//
// Colours are 0xAARRGGBB words in host order ("Argb"). Pens are indices into
// a screen's 256-entry colour map. Coordinates are window-relative pixels;
// rectangle corners are inclusive as in the system this layer stands in for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exec/Exec.h"

namespace gui {

using Argb = std::uint32_t;

// ---------------------------------------------------------------------------
// Bitmaps

enum BitMapFlags : std::uint32_t {
    BMF_CLEAR = 1u << 0,
    BMF_DISPLAYABLE = 1u << 1,
    BMF_INTERLEAVED = 1u << 2,
    BMF_MINPLANES = 1u << 4,
};

enum class BitMapAttr { Width, Height, Depth, BytesPerRow };

// An off-screen picture: either 32-bit ARGB pixels (depth 24 or 32 asked, 32
// reported) or an 8-bit alpha-only plane (a window shape). Rows are
// bytesPerRow bytes apart; pixels hold colours, alpha holds mask bytes.
struct BitMap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t depth = 32;
    bool alphaOnly = false;
    std::int32_t bytesPerRow = 0;
    std::vector<Argb> pixels;        // width*height, colour bitmaps
    std::vector<std::uint8_t> alpha; // width*height, alpha-only bitmaps
};

struct BitMapDeleter {
    void operator()(BitMap *bitMap) const noexcept;
};
using BitMapPtr = std::unique_ptr<BitMap, BitMapDeleter>;

// Allocates a colour bitmap, cleared to 0 (transparent black) whatever the
// flags. depth 1..32 is accepted and reported as 32 for depth > 8, as on a
// true-colour screen; friendBitMap is only a hint. Null for a size <= 0 or
// above 32767, or when memory runs out.
[[nodiscard]] BitMapPtr AllocBitMap(std::int32_t width, std::int32_t height, std::uint32_t depth,
                                    std::uint32_t flags, const BitMap *friendBitMap) noexcept;
// An 8-bit alpha-only bitmap, cleared to 0 (transparent).
[[nodiscard]] BitMapPtr AllocAlphaBitMap(std::int32_t width, std::int32_t height) noexcept;
void FreeBitMap(BitMap *bitMap) noexcept;
[[nodiscard]] std::uint32_t GetBitMapAttr(const BitMap *bitMap, BitMapAttr attr) noexcept;

// Direct access: base address (Argb* or uint8_t* for alpha-only) and bytes
// per row. The caller serialises direct writes with any drawing it does into
// the same bitmap. False (and nothing filled) for a null bitmap.
[[nodiscard]] bool LockBitMap(BitMap *bitMap, void **base, std::int32_t *bytesPerRow) noexcept;
void UnLockBitMap(BitMap *bitMap) noexcept;

// Copies a rectangle (minterm 0xC0, mask 0xFF). The source rectangle is
// clipped on all four sides to the source, the destination likewise; source
// and destination may be the same bitmap for non-overlapping areas. Returns
// the number of pixels copied.
std::int64_t BltBitMap(const BitMap *src, std::int32_t srcX, std::int32_t srcY, BitMap *dst,
                       std::int32_t dstX, std::int32_t dstY, std::int32_t width,
                       std::int32_t height, std::uint8_t minterm = 0xC0,
                       std::uint8_t mask = 0xFF) noexcept;

// Scales the source rectangle into the destination rectangle with independent
// x and y factors (nearest pixel), clipped to the destination.
void ScaleBitMap(const BitMap *src, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                 std::int32_t srcHeight, BitMap *dst, std::int32_t dstX, std::int32_t dstY,
                 std::int32_t dstWidth, std::int32_t dstHeight) noexcept;

// ---------------------------------------------------------------------------
// Colour maps and pens (one colour map per screen)

struct ColorMap;

enum PenPrecision : std::int32_t {
    PRECISION_EXACT = -1,
    PRECISION_IMAGE = 0,
    PRECISION_ICON = 16,
    PRECISION_GUI = 32,
};
enum PenFlags : std::uint32_t { PEN_EXCLUSIVE = 1, PEN_NO_SETCOLOR = 2 };

// Shares a pen of an equal (or, with a looser precision, near) colour or
// allocates a free one; when the table is full, the nearest pen. Never
// fails: the result is 0..255. Components are 32-bit (colour byte * 0x01010101
// or byte << 24). A null colour map means the default screen's.
[[nodiscard]] std::uint8_t ObtainBestPen(ColorMap *colorMap, std::uint32_t r, std::uint32_t g,
                                         std::uint32_t b, std::int32_t precision) noexcept;
// Allocates pen n (or any free pen when n is -1), shared or exclusive; sets
// its colour unless PEN_NO_SETCOLOR. -1 when not available.
[[nodiscard]] std::int32_t ObtainPen(ColorMap *colorMap, std::int32_t pen, std::uint32_t r,
                                     std::uint32_t g, std::uint32_t b, std::uint32_t flags) noexcept;
// Drops one reference; the pen becomes free at the last. Pens 0-3 are never freed.
void ReleasePen(ColorMap *colorMap, std::int32_t pen) noexcept;
void SetRGB32(ColorMap *colorMap, std::uint32_t pen, std::uint32_t r, std::uint32_t g,
              std::uint32_t b) noexcept;
[[nodiscard]] Argb GetPenColour(const ColorMap *colorMap, std::uint32_t pen) noexcept;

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

// ---------------------------------------------------------------------------
// Screens

enum DrawInfoPen : unsigned {
    DETAILPEN, BLOCKPEN, TEXTPEN, SHINEPEN, SHADOWPEN, FILLPEN, FILLTEXTPEN, BACKGROUNDPEN,
    HIGHLIGHTTEXTPEN, NUMDRIPENS
};
struct DrawInfo {
    std::uint16_t pens[NUMDRIPENS] = {0, 1, 1, 2, 1, 3, 1, 0, 2};
    TextFont *font = nullptr;
    std::uint16_t depth = 24;
};

struct Screen;
struct VisualInfo;

struct ScreenInfo {
    std::string name;
    std::int32_t width = 0, height = 0, depth = 24;
    std::int32_t mouseX = 0, mouseY = 0; // the pointer, screen coordinates
    std::int32_t barHeight = 0;
    TextFont *font = nullptr; // the screen's font (also its rast port's)
    std::int32_t scale = 1;   // 2 on a high-density display: every metric doubles
    std::uint32_t displayId = 0; // the display mode the screen was opened in
};

// The default public screen (empty name or "Workbench") or a public screen
// opened by name; null when there is none. Every lock needs an unlock.
[[nodiscard]] Screen *LockPubScreen(std::string_view name) noexcept;
void UnlockPubScreen(Screen *screen) noexcept;
[[nodiscard]] ScreenInfo GetScreenInfo(const Screen *screen) noexcept;
[[nodiscard]] ColorMap *GetColorMap(Screen *screen) noexcept;
[[nodiscard]] DrawInfo *GetScreenDrawInfo(Screen *screen) noexcept;
void FreeScreenDrawInfo(Screen *screen, DrawInfo *drawInfo) noexcept;
// Needed before menus; null on failure (GuiFailVisualInfo simulates one).
[[nodiscard]] VisualInfo *GetVisualInfo(Screen *screen) noexcept;
void FreeVisualInfo(VisualInfo *visualInfo) noexcept;
void ScreenToFront(Screen *screen) noexcept;

constexpr std::uint32_t INVALID_ID = 0xFFFFFFFFu;
// A display mode for the nominal size and depth; INVALID_ID when none fits.
[[nodiscard]] std::uint32_t BestModeID(std::int32_t width, std::int32_t height, std::int32_t depth) noexcept;

struct NewScreen {
    std::string publicName; // "TARNVALE"; empty for a private screen
    std::string title;
    std::int32_t width = 640, height = 480, depth = 16;
    std::uint32_t displayId = 0;
    bool quiet = true;
    bool sharePens = true;
};
// An own screen. Windows on it become ordinary host windows; it has its own
// colour map. Null when the public name is taken.
[[nodiscard]] Screen *OpenScreen(const NewScreen &newScreen) noexcept;
// False (and nothing closed) while windows are open on it or it is locked.
bool CloseScreen(Screen *screen) noexcept;

// ---------------------------------------------------------------------------
// Gadgets the layer handles itself (close, sizing, plain boolean)

enum GadgetFlags : std::uint16_t {
    GFLG_GADGHNONE = 0x0003, GFLG_RELBOTTOM = 0x0008, GFLG_RELRIGHT = 0x0010,
    GFLG_RELWIDTH = 0x0020, GFLG_RELHEIGHT = 0x0040, GFLG_DISABLED = 0x0100,
};
enum GadgetActivation : std::uint16_t {
    GACT_RELVERIFY = 0x0001, GACT_IMMEDIATE = 0x0002, GACT_FOLLOWMOUSE = 0x0008,
};
enum GadgetType : std::uint16_t {
    GTYP_BOOLGADGET = 0x0001, GTYP_SIZING = 0x0010, GTYP_WDRAGGING = 0x0020,
    GTYP_WDEPTH = 0x0040, GTYP_CLOSE = 0x0080,
};
struct GadgetClass; // the behaviour of the layer's own gadget kinds
// Relative flags make left/top offsets from the right/bottom edge and
// width/height additions to the window's size. nextGadget chains a gadget
// list (CreateContext, CreateGadget); a plain gadget leaves it null.
struct Gadget {
    std::int16_t left = 0, top = 0, width = 0, height = 0;
    std::uint16_t flags = 0, activation = 0, gadgetType = 0, gadgetID = 0;
    void *userData = nullptr;
    Gadget *nextGadget = nullptr;
    const GadgetClass *gadgetClass = nullptr; // set by the layer for its kinds
};

// ---------------------------------------------------------------------------
// Windows

enum WindowFlags : std::uint32_t {
    WFLG_SIZEGADGET = 0x00000001, WFLG_DRAGBAR = 0x00000002, WFLG_DEPTHGADGET = 0x00000004,
    WFLG_CLOSEGADGET = 0x00000008, WFLG_SIZEBRIGHT = 0x00000010, WFLG_SIZEBBOTTOM = 0x00000020,
    WFLG_SMART_REFRESH = 0x00000000, WFLG_SIMPLE_REFRESH = 0x00000040, WFLG_BACKDROP = 0x00000100,
    WFLG_REPORTMOUSE = 0x00000200, WFLG_GIMMEZEROZERO = 0x00000400, WFLG_BORDERLESS = 0x00000800,
    WFLG_ACTIVATE = 0x00001000, WFLG_RMBTRAP = 0x00010000, WFLG_NOCAREREFRESH = 0x00020000,
    WFLG_NEWLOOKMENUS = 0x00200000,
};

// Message classes; the values are the ones the handlers test.
enum IdcmpClass : std::uint32_t {
    IDCMP_NEWSIZE = 0x00000002, IDCMP_REFRESHWINDOW = 0x00000004, IDCMP_MOUSEBUTTONS = 0x00000008,
    IDCMP_MOUSEMOVE = 0x00000010, IDCMP_GADGETDOWN = 0x00000020, IDCMP_GADGETUP = 0x00000040,
    IDCMP_MENUPICK = 0x00000100, IDCMP_CLOSEWINDOW = 0x00000200, IDCMP_RAWKEY = 0x00000400,
    IDCMP_MENUVERIFY = 0x00002000, IDCMP_DISKREMOVED = 0x00010000, IDCMP_ACTIVEWINDOW = 0x00040000,
    IDCMP_INACTIVEWINDOW = 0x00080000, IDCMP_CHANGEWINDOW = 0x02000000,
    IDCMP_EXTENDEDMOUSE = 0x08000000, IDCMP_EXTENDEDKEYBOARD = 0x10000000,
};
// Code of the gadget-up a window's iconify gadget sends.
constexpr std::uint16_t kIconifyGadgetCode = 0xFFFE;

// Codes and qualifiers.
constexpr std::uint16_t IECODE_UP_PREFIX = 0x80;
constexpr std::uint16_t SELECTDOWN = 0x68, SELECTUP = 0xE8, MENUDOWN = 0x69, MENUUP = 0xE9,
                        MIDDLEDOWN = 0x6A, MIDDLEUP = 0xEA;
constexpr std::uint16_t MENUHOT = 1, MENUCANCEL = 2, MENUWAITING = 3;
constexpr std::uint16_t CWCODE_MOVESIZE = 0, CWCODE_DEPTH = 1;
constexpr std::uint16_t IMSGCODE_INTUIWHEELDATA = 0x8000, IMSGCODE_EXTKEY = 0x4000;
enum Qualifier : std::uint16_t {
    IEQUALIFIER_LSHIFT = 0x0001, IEQUALIFIER_RSHIFT = 0x0002, IEQUALIFIER_CAPSLOCK = 0x0004,
    IEQUALIFIER_CONTROL = 0x0008, IEQUALIFIER_LALT = 0x0010, IEQUALIFIER_RALT = 0x0020,
    IEQUALIFIER_LCOMMAND = 0x0040, IEQUALIFIER_RCOMMAND = 0x0080, IEQUALIFIER_NUMERICPAD = 0x0100,
    IEQUALIFIER_REPEAT = 0x0200, IEQUALIFIER_MIDBUTTON = 0x1000, IEQUALIFIER_RBUTTON = 0x2000,
    IEQUALIFIER_LEFTBUTTON = 0x4000,
};
// The qualifier bits that count as "a key held": shifts, caps lock, control,
// alts and the command keys. Buttons, repeat and the numeric pad do not.
constexpr std::uint16_t kKeyQualifiers = 0x00FF;

struct MenuStrip;

struct NewWindow {
    std::int32_t left = 0, top = 0;
    std::int32_t width = 100, height = 50; // inner size (there are no borders of ours)
    std::int32_t minWidth = 0, minHeight = 0, maxWidth = 32767, maxHeight = 32767;
    std::uint32_t flags = 0;
    std::uint32_t idcmp = 0;
    std::string title, screenTitle;
    Screen *screen = nullptr;      // null: the default public screen
    exec::MsgPort *port = nullptr; // shared port; null: the window makes its own
    bool stayTop = false;          // always in front of normal windows
    bool autoAdjust = true;        // keep the box on the screen
    std::vector<Gadget *> gadgets; // the caller keeps them alive while attached
    Gadget *gadgetList = nullptr;  // a chained list, attached after gadgets
    void *userData = nullptr;
};

struct WindowBox {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// Starts the layer (also done by the first window, screen or requester) and
// ends it: every window closes, the display thread stops. Init after Quit
// starts afresh.
bool GuiInit() noexcept;
void GuiQuit() noexcept;

// Opens a window (from the calling thread at once; the host window follows
// on the display thread). Null on failure.
[[nodiscard]] Window *OpenWindow(const NewWindow &newWindow) noexcept;
// Closes it: messages of this window still queued on its port are taken off
// and freed; the pointer is dead afterwards.
void CloseWindow(Window *window) noexcept;
[[nodiscard]] WindowBox GetWindowBox(const Window *window) noexcept;
// Moves and sizes at once (size kept within the window's limits); the
// framebuffer keeps the overlapping pixels. Takes effect synchronously.
void ChangeWindowBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height) noexcept;
void WindowToFront(Window *window) noexcept;
void WindowToBack(Window *window) noexcept;
// Another window of the same screen stands in front of this one in the
// depth order and overlaps it; false for a null or unknown window.
[[nodiscard]] bool WindowLayerInFront(const Window *window) noexcept;
void ActivateWindow(Window *window) noexcept;
void ModifyIDCMP(Window *window, std::uint32_t idcmp) noexcept;
[[nodiscard]] std::uint32_t GetIDCMP(const Window *window) noexcept;
// Either may be absent (kept as it is). Copies the texts; never waits.
void SetWindowTitles(Window *window, std::optional<std::string_view> title,
                     std::optional<std::string_view> screenTitle) noexcept;
[[nodiscard]] RastPort *WindowRastPort(Window *window) noexcept;
[[nodiscard]] exec::MsgPort *WindowUserPort(const Window *window) noexcept;
[[nodiscard]] Screen *WindowScreen(const Window *window) noexcept;
[[nodiscard]] void *WindowUserData(const Window *window) noexcept;
// Installs a copy of an alpha-only bitmap of the window's size as its shape
// (0 transparent, non-zero visible); null makes the window rectangular again.
// Drawing skips transparent pixels; clicks there pass through.
bool SetWindowShape(Window *window, const BitMap *alphaMask) noexcept;
[[nodiscard]] bool WindowShapesSupported() noexcept;
enum class PointerKind { Normal, Busy, Invisible };
void SetWindowPointer(Window *window, PointerKind pointer) noexcept;
// The pointer last set; Normal for a null window.
[[nodiscard]] PointerKind GetWindowPointer(const Window *window) noexcept;
void AddGadget(Window *window, Gadget *gadget) noexcept;
void RemoveGadget(Window *window, Gadget *gadget) noexcept;

// ---------------------------------------------------------------------------
// Menu strips, built from an entry array and drawn by the layer. A pick
// toggles check marks and applies mutual exclusion before the message goes
// out; the message's code is the first pick, the others follow through each
// item's next-select code.

enum NewMenuType : std::uint8_t { NM_END = 0, NM_TITLE = 1, NM_ITEM = 2, NM_SUB = 3 };
enum MenuItemFlags : std::uint16_t {
    CHECKIT = 0x0001, MENUTOGGLE = 0x0008, ITEMENABLED = 0x0010, CHECKED = 0x0100,
    NM_ITEMDISABLED = 0x0010, // in NewMenu flags of items and sub-items
    NM_MENUDISABLED = 0x0001, // in NewMenu flags of titles
};
struct NewMenu {
    NewMenuType type = NM_END;
    const char *label = nullptr; // NM_BARLABEL (null) makes a separator bar
    const char *commKey = nullptr;
    std::uint16_t flags = 0;
    std::int32_t mutualExclude = 0; // bit n clears sibling n on a pick
    void *userData = nullptr;
};
constexpr const char *NM_BARLABEL = nullptr;
constexpr std::uint16_t MENUNULL = 0xFFFF, NOMENU = 0x1F, NOITEM = 0x3F, NOSUB = 0x1F;
constexpr std::uint16_t MENUNUM(std::uint16_t code) { return code & 0x1F; }
constexpr std::uint16_t ITEMNUM(std::uint16_t code) { return (code >> 5) & 0x3F; }
constexpr std::uint16_t SUBNUM(std::uint16_t code) { return (code >> 11) & 0x1F; }
constexpr std::uint16_t FULLMENUNUM(std::uint16_t menu, std::uint16_t item, std::uint16_t sub)
{
    return std::uint16_t((menu & 0x1F) | ((item & 0x3F) << 5) | ((sub & 0x1F) << 11));
}

struct MenuItem; // label, command key and user data stay as built
struct MenuStripDeleter {
    void operator()(MenuStrip *strip) const noexcept;
};
using MenuStripPtr = std::unique_ptr<MenuStrip, MenuStripDeleter>;

// Builds a strip; entries past the limits (31 menus, 63 items, 31 sub-items)
// are left out. Null when the array starts without a title.
[[nodiscard]] MenuStripPtr CreateMenus(std::span<const NewMenu> entries) noexcept;
[[nodiscard]] bool LayoutMenus(MenuStrip *strip, VisualInfo *visualInfo) noexcept;
// Detaches the strip from every window first.
void FreeMenus(MenuStrip *strip) noexcept;
// One strip may hang on several windows.
bool SetMenuStrip(Window *window, MenuStrip *strip) noexcept;
void ClearMenuStrip(Window *window) noexcept;
[[nodiscard]] MenuStrip *WindowMenuStrip(const Window *window) noexcept;
// The item of a packed number (the sub-item when it names one), or null.
[[nodiscard]] MenuItem *ItemAddress(MenuStrip *strip, std::uint16_t code) noexcept;
[[nodiscard]] std::uint16_t ItemFlags(MenuStrip *strip, std::uint16_t code) noexcept;
[[nodiscard]] std::uint16_t ItemNextSelect(MenuStrip *strip, std::uint16_t code) noexcept;
[[nodiscard]] void *ItemUserData(MenuStrip *strip, std::uint16_t code) noexcept;
void SetItemChecked(MenuStrip *strip, std::uint16_t code, bool checked) noexcept;
// Enables or disables an item, a sub-item, or a whole menu (item NOITEM).
void OnMenu(Window *window, std::uint16_t code) noexcept;
void OffMenu(Window *window, std::uint16_t code) noexcept;
void SetMenuEnabled(MenuStrip *strip, std::uint16_t code, bool enabled) noexcept;

// ---------------------------------------------------------------------------
// Messages

struct ExtendedMouse {
    std::uint16_t version = 0, reserved = 0;
    std::int16_t wheelX = 0, wheelY = 0; // negative wheelY: away from the user
};
struct ExtendedKey {
    std::uint32_t reserved = 0;
    std::uint16_t keyClass = 0; // 2 = press
    std::uint16_t usage = 0;    // HID consumer usage: 181 next, 205 play/pause, ...
};
constexpr std::uint16_t IEKEYCLASS_PRESS = 2;

// One input event of a window, put on the window's port. Everything travels
// by value; the message is the layer's and goes back with ReplyMsg. For
// IDCMP_MENUVERIFY the handler may set code to MENUCANCEL before replying.
struct IntuiMessage : exec::Message {
    std::uint32_t cls = 0;
    std::uint16_t code = 0;
    std::uint16_t qualifier = 0;
    const Gadget *gadget = nullptr; // IAddress of gadget messages
    std::int16_t mouseX = 0, mouseY = 0;
    std::uint32_t seconds = 0, micros = 0;
    Window *window = nullptr;
    ExtendedMouse wheel;
    ExtendedKey key;
};

// ---------------------------------------------------------------------------
// Requesters and pop-up menus (modal; callable from any task, also before any
// window exists). While one is open every window shows the busy pointer and
// takes no input.

struct EasyStruct {
    std::string title;   // the program's name
    std::string body;    // lines split at "\n"
    std::string gadgets; // "Now|Later": buttons split at "|", "_" marks a key letter
};
// Buttons are numbered 1..n-1 from the left and the rightmost gives 0; 0 also
// when nothing can be shown. Without a display the rightmost button is the
// answer at once (title and body go to standard error), unless a test
// scripted one.
[[nodiscard]] std::int32_t EasyRequest(Window *parent, const EasyStruct &easy) noexcept;

struct PopupItem {
    enum class Kind { Item, Title, Bar, Sub };
    Kind kind = Kind::Item;
    std::string label;
    std::uint32_t id = 0;
    bool checkable = false;
    bool checked = false;
    std::uint32_t group = 0; // items of one non-zero group exclude each other
    std::vector<PopupItem> sub;
};
struct PopupMenu {
    std::vector<PopupItem> items;
    // A chooser's list opens under its gadget (window coordinates) and at
    // least as wide; other menus open at the pointer.
    std::optional<WindowBox> under;
    TextFont *font = nullptr; // the rows' font, open while the menu is; null: the built-in one
};
// Opens the menu over the window and returns the picked item's id, or
// nothing. A pick sets the item's check mark (and clears the
// others of its group) or toggles a checkable item outside groups.
[[nodiscard]] std::optional<std::uint32_t> OpenPopupMenu(Window *window, PopupMenu &menu) noexcept;
[[nodiscard]] PopupItem *FindPopupItem(PopupMenu &menu, std::uint32_t id) noexcept;

// Workbench-style drops on an application window: the dropped paths by value.
constexpr std::uint16_t AMTYPE_APPWINDOW = 7, AMTYPE_APPICON = 8;
struct AppMessage : exec::Message {
    std::uint16_t type = AMTYPE_APPWINDOW;
    std::uint32_t id = 0;
    void *userData = nullptr;
    std::vector<std::string> args; // absolute paths
    std::int16_t mouseX = 0, mouseY = 0;
    std::uint32_t seconds = 0, micros = 0;
    Window *window = nullptr;
};
struct AppWindow;
// Drops on the window go to port as AppMessages until RemoveAppWindow.
[[nodiscard]] AppWindow *AddAppWindow(std::uint32_t id, void *userData, Window *window,
                                      exec::MsgPort *port) noexcept;
bool RemoveAppWindow(AppWindow *appWindow) noexcept;

// Two event times closer than the double-click interval.
[[nodiscard]] bool DoubleClick(std::uint32_t s1, std::uint32_t m1, std::uint32_t s2, std::uint32_t m2) noexcept;
void SetDoubleClickInterval(std::uint32_t milliseconds) noexcept;
// The character of a raw key with its qualifier in the local character set
// (Latin-1): at most one (0 or 1 returned). Return gives 13, Del 127;
// cursor, page, home, end and key-up codes give none.
[[nodiscard]] int MapRawKey(std::uint16_t code, std::uint16_t qualifier, char *buffer,
                            std::size_t length) noexcept;

} // namespace gui
