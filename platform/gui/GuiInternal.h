// Records shared by the gui service's own units and its tests.
#pragma once

#include "platform/gui/Gui.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace gui {

struct ColorMap {
    mutable std::mutex lock;
    std::array<Argb, 256> colours{};
    std::array<std::uint16_t, 256> refs{};
    std::array<bool, 256> exclusive{};
    // A screen deeper than 8 bits shows every colour: a best pen there is
    // the colour asked for, not a near one.
    bool trueColour = true;
};
// Fills the four system pens (0 grey, 1 black, 2 white, 3 blue) and frees the rest.
void InitColorMap(ColorMap &colorMap) noexcept;
[[nodiscard]] Argb PenColour(const ColorMap *colorMap, std::uint8_t pen) noexcept;

struct MenuStrip;

struct RastPort {
    std::mutex ownLock;
    std::mutex *lock = &ownLock; // the window's lock for a window's port
    BitMap *bitMap = nullptr;
    Window *window = nullptr;
    ColorMap *colorMap = nullptr;
    Argb fg = 0xFF000000, bg = 0xFFAAAAAA;
    std::uint8_t aPen = 1, bPen = 0;
    DrawMode mode = JAM2;
    TextFont *font = nullptr;
    std::int32_t cpX = 0, cpY = 0;
    bool clipped = false;
    std::int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
};

// A resolved drawing target, valid while the port's lock is held.
struct Target {
    Argb *pixels = nullptr;
    std::int32_t width = 0, height = 0; // also the row length in pixels
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive clip
    const std::uint8_t *shape = nullptr; // window shape, 0 = skip the pixel
};
[[nodiscard]] Target ResolveTarget(RastPort *rp) noexcept;
inline void PutPixel(const Target &t, std::int32_t x, std::int32_t y, Argb c) noexcept
{
    if (x < t.x0 || x > t.x1 || y < t.y0 || y > t.y1)
        return;
    const std::size_t i = std::size_t(y) * std::size_t(t.width) + std::size_t(x);
    if (t.shape && t.shape[i] == 0)
        return;
    t.pixels[i] = c | 0xFF000000u;
}

// Clips a copy of w x h from a srcW x srcH source at sx,sy to the inclusive
// destination rectangle; false when nothing is left.
[[nodiscard]] bool ClipCopy(std::int32_t &sx, std::int32_t &sy, std::int32_t &dx, std::int32_t &dy,
                            std::int32_t &w, std::int32_t &h, std::int32_t srcW, std::int32_t srcH,
                            std::int32_t cx0, std::int32_t cy0, std::int32_t cx1, std::int32_t cy1) noexcept;

// The behaviour of a gadget kind the layer draws itself. The funnel calls
// these without any window lock held (its own lock is held, so they must not
// post input); x and y are window coordinates. Each returns true with the
// message code filled when the event is to be reported: Press as
// GADGETDOWN (with GACT_IMMEDIATE), Drag as MOUSEMOVE (with
// GACT_FOLLOWMOUSE), Release as GADGETUP (with GACT_RELVERIFY).
struct GadgetClass {
    bool (*Press)(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept;
    bool (*Drag)(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept;
    bool (*Release)(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, bool inside,
                    std::uint64_t timeMicros, std::uint16_t &code) noexcept;
    // Draws the gadget into the window's framebuffer.
    void (*Render)(Window &window, Gadget &gadget) noexcept;
};
// A drawing port of its own over a window's framebuffer (shares the window's
// lock), so that gadgets draw without touching the program's pen state.
void InitWindowPort(RastPort &rp, Window &window) noexcept;
// The gadget's box in window coordinates, relative flags applied.
struct GadgetBox {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};
[[nodiscard]] GadgetBox GadgetBoxOf(Window &window, const Gadget &gadget) noexcept;

// Workbench-style messages: drops on window go to port as AppMessages of
// this type until RemoveAppWindow; PostAppMessage sends one directly
// (window may be null; an empty path list is an "open" of the target).
[[nodiscard]] AppWindow *AddAppDropTarget(std::uint16_t type, std::uint32_t id, void *userData, Window *window,
                                          exec::MsgPort *port) noexcept;
void PostAppMessage(std::uint16_t type, std::uint32_t id, void *userData, Window *window, exec::MsgPort *port,
                    const std::vector<std::string> &paths, std::int32_t x, std::int32_t y) noexcept;

// Window hooks for the drawing code, called with the window's lock held.
[[nodiscard]] const std::uint8_t *WindowShapeLocked(Window *window) noexcept;
// Drawing changed the box x0..x1, y0..y1 (inclusive, in the frame).
void WindowMarkDirtyLocked(Window *window, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                           std::int32_t y1) noexcept;

// Fonts: a strike renderer for the built-in and program-built fonts, FreeType
// for scalable faces.
struct GlyphRun; // see Fonts.cpp
[[nodiscard]] const TextFont *BuiltinFont() noexcept;
void DrawTextLocked(RastPort *rp, const Target &t, std::string_view text) noexcept;
[[nodiscard]] std::int32_t MeasureText(TextFont *font, std::string_view text) noexcept;
// The next character of text from pos (UTF-8 when valid, else one Latin-1
// byte); pos advances past it.
[[nodiscard]] char32_t NextChar(std::string_view text, std::size_t &pos) noexcept;
void FontsReset() noexcept;
void UseHostFonts(bool on) noexcept;


// ---------------------------------------------------------------------------
// Screens, windows and the display thread

// The mode of the default public screen (what BestModeID gives).
inline constexpr std::uint32_t kDefaultDisplayId = 0x50001000u;

struct Screen {
    std::string name; // public name; empty for a private screen
    std::string title;
    std::int32_t width = 0, height = 0, depth = 24;
    std::int32_t scale = 1;
    std::uint32_t displayId = kDefaultDisplayId;
    ColorMap colorMap;
    DrawInfo drawInfo;
    int locks = 0;
    bool own = false;
};

struct VisualInfo {
    Screen *screen = nullptr;
};

struct Backend;

// The separate boxes drawing changed in a window, inclusive corners; a box
// that touches or overlaps one already there joins it, and when all are
// taken the new one joins the box it grows least.
struct DamageRect {
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
struct DamageRects {
    static constexpr int kMost = 4;
    std::array<DamageRect, kMost> boxes{};
    int count = 0;
    void Add(const DamageRect &box) noexcept;
};

struct Window {
    std::mutex lock; // framebuffer, shape, port state, box and flags
    RastPort rp;
    BitMap frame;
    std::vector<std::uint8_t> shape; // empty: rectangular
    Screen *screen = nullptr;
    exec::MsgPort *port = nullptr;
    bool ownPort = false;
    std::uint64_t id = 0;

    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::int32_t minWidth = 0, minHeight = 0, maxWidth = 32767, maxHeight = 32767;
    std::uint32_t flags = 0, idcmp = 0;
    std::uint32_t gadgetIdcmp = 0; // SetGadgetIDCMP, kept through ModifyIDCMP
    bool stayTop = false;
    bool popup = false; // a menu of the layer: above all, outside the window manager
    std::string title, screenTitle;
    std::vector<Gadget *> gadgets;
    MenuStrip *strip = nullptr;
    PointerKind pointer = PointerKind::Normal;
    void *userData = nullptr;
    int blocked = 0; // open requesters over it: input is swallowed
    bool closed = false; // CloseWindow has begun: no message goes to its port
    enum class Depth { Kept, Front, Back };
    Depth depthRequest = Depth::Kept; // for the host, taken by Sync

    std::atomic<bool> dirty{true};
    // With dirty: the whole frame goes up (opened, sized, exposed, a menu
    // over it); else only the boxes drawing changed since the last present
    // (under lock).
    std::atomic<bool> wholeDirty{true};
    DamageRects damage;
    ~Window();
    std::uint64_t hostGeneration = 1; // bumped by every change the host must follow
    // Display thread only:
    std::uint64_t hostApplied = 0;
    void *host = nullptr;
};

// The backend contract (Backend.h) and the core's state.
struct GuiState {
    std::mutex lock; // windows, screens, order; before any window's lock
    bool initialised = false;
    const Backend *backend = nullptr;
    std::vector<std::shared_ptr<Window>> windows; // front to back
    std::vector<std::shared_ptr<Window>> closing; // for the display thread to drop
    std::vector<std::unique_ptr<Screen>> screens; // [0] is the default screen
    Window *active = nullptr;
    std::uint64_t nextId = 1;
    std::int32_t refreshHz = 60; // HostDisplay::refreshHz

    std::thread display;
    std::condition_variable cv;
    bool quit = false;
    bool work = false;
    std::uint64_t passes = 0; // completed display passes
    int presentWaiters = 0;   // WaitForPresent calls waiting: no idle sleep
};
[[nodiscard]] GuiState &State() noexcept;
// Starts the layer when nothing has yet (any thread); false without any
// usable backend, which cannot happen since headless always works.
bool EnsureGui() noexcept;
// Asks the display thread for a pass (never waits).
void WakeDisplay() noexcept;
// Asks for a pass to present a window that became dirty: lock-free, so it
// may be called under a window's lock; one wake per pass at most.
void WakeForPresent() noexcept;
// Under a PresentBatch, notes the window drawing changed, for the batch's
// end to put up from this thread where the backend can; lock-free.
void NoteBatchDamage(Window *window) noexcept;
// Waits until the display thread has finished a whole pass begun after the
// call: every change made before it reached the host and every dirty window
// was presented.
void WaitForPresent() noexcept;
[[nodiscard]] std::shared_ptr<Window> FindWindowShared(const Window *window) noexcept;
// The whole frame is to go up at the next pass (no wake).
inline void MarkWholeDirty(Window &window) noexcept
{
    window.wholeDirty = true;
    window.dirty = true;
}
// What a present shows: the whole frame, or the boxes drawing changed since
// the last one (none: nothing), with the box around them all. Takes it, so
// the next starts afresh.
struct DamageBox {
    bool whole = false;
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    DamageRects rects;
    [[nodiscard]] bool Empty() const noexcept { return !whole && (x1 < x0 || y1 < y0); }
};
[[nodiscard]] DamageBox TakeWindowDamage(Window &window) noexcept;
[[nodiscard]] ColorMap &DefaultColorMap() noexcept;
// A host move or size; true when the size changed.
bool ApplyHostBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height) noexcept;
// Asks the backend a question on the display thread and waits for the answer
// (the button index from the left, -1 when it cannot ask).
int AskOnDisplay(std::string_view title, std::string_view body, const std::vector<std::string> &buttons) noexcept;
// Where answers come from: an easy requester's without a display (the
// default prints it and answers 0) and a pop-up menu's pick (the default
// runs the menu where it can be seen, else picks nothing). Called from the
// asking task. The record must outlive its use (a static one); null, and
// GuiQuit, go back to the defaults.
struct RequesterServices {
    std::int32_t (*answerWithoutDisplay)(const EasyStruct &easy) noexcept;
    std::optional<std::uint32_t> (*pickFromPopup)(Window *window, PopupMenu &menu) noexcept;
};
void InstallRequesterServices(const RequesterServices *services) noexcept;
[[nodiscard]] const RequesterServices &InstalledRequesterServices() noexcept;
[[nodiscard]] const RequesterServices &DefaultRequesterServices() noexcept;
// The button labels of a gadget text, "_" marks removed.
[[nodiscard]] std::vector<std::string> SplitButtons(std::string_view gadgets);
// Takes the window's queued messages off its port and frees them.
void PurgeWindowMessages(Window *window) noexcept;
// Takes the first queued message of this window off its port (leaving those
// of other windows sharing it); null when there is none. Reply it as usual.
[[nodiscard]] IntuiMessage *TakeWindowMessage(Window *window) noexcept;
// Takes the first AppMessage with this user data off the port, or null.
[[nodiscard]] AppMessage *TakeAppMessage(exec::MsgPort *port, const void *userData) noexcept;
// The classes a window's own gadget class lives on (the widget set's window
// class): delivered whatever ModifyIDCMP later leaves the program, as the
// system serves its gadgets.
void SetGadgetIDCMP(Window *window, std::uint32_t idcmp) noexcept;
// Opens a window for a menu of the layer's own (see Window::popup).
[[nodiscard]] Window *OpenPopupWindow(const NewWindow &newWindow) noexcept;

} // namespace gui
