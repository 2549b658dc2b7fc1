// The SDL2 backend: one host window per window, owned by the display thread
// (the only thread that calls SDL). Framebuffers go up as streaming textures
// of SDL's software renderer, only the boxes drawing changed where nothing
// else asks for the whole window; host input goes to the funnel. Window shapes
// use SDL's shaped windows where the display offers them, else the window
// stays rectangular. Menu strips are drawn by us over the window while a
// menu session is open, a shaped window's shape widened by them until it
// ends; a menu that does not fit in the window gets host windows of its
// own, one per column. Pop-up menus are windows of the layer that hold the
// input grab.
#include "platform/gui/Backend.h"
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"
#include "platform/gui/SdlX11.h"
#include "platform/sdl/SdlLibrary.h"

#include <array>
#include <atomic>
#include <mutex>
#include <SDL.h>
#include <SDL_shape.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace gui {
namespace {

struct Host {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::int32_t textureWidth = 0, textureHeight = 0;
    bool shaped = false;
    bool shapeTried = false; // made with a shape asked for (shaped, or not possible)
    // The boxes of our menu strip drawn over the window, added to its shape
    // while the strip is open: the shape would cut them.
    std::vector<MenuBox> menuBoxes;
    std::uint32_t flags = 0;
    bool stayTop = false;
    // While a window manager takes the window (it shows, or shows again
    // after the manager restarted), the places the host reports pass
    // through its frame's; only where it settles counts.
    std::chrono::steady_clock::time_point settleUntil{};
    bool movePending = false;
    // How far the window manager puts the window from where it is asked to
    // (a frame it adds above and left of it, where it reports none): every
    // place asked for is corrected by it, so the window's own box is the
    // one kept (no drift by a title bar's height at each start).
    int offsetX = 0, offsetY = 0;
    // Shown, but not mapped yet by the window manager: asked again while so.
    bool mapPending = false;
    std::chrono::steady_clock::time_point mapAsked{};
    int placeTries = 0;
    // The size limits the window manager was last told (a resizable window).
    std::array<std::int32_t, 4> limits{-1, -1, -1, -1};
};

// Long enough for a window manager to frame a window and apply its gravity.
constexpr auto kSettleTime = std::chrono::milliseconds(300);
constexpr int kPlaceTries = 3;

// How long showing a window may hold the display thread; past it the
// window is asked for again at each pump until the manager maps it.
constexpr auto kMapWait = std::chrono::milliseconds(1000);
constexpr auto kMapAskAgain = std::chrono::milliseconds(200);

void ShowHost(Host &host) noexcept
{
    host.mapPending = MapHostWindow(host.window, kMapWait) == HostMap::Pending;
    host.mapAsked = std::chrono::steady_clock::now();
    if (!host.mapPending)
        sdl::Sdl().SDL_ShowWindow(host.window);
}

void StartSettling(Host &host) noexcept
{
    host.settleUntil = std::chrono::steady_clock::now() + kSettleTime;
    host.movePending = true;
    host.placeTries = 0;
}

// A column of a strip's menu drawn outside its window, in a host window of
// its own: each window is one column, drawn whole.
struct MenuHost {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    Window *owner = nullptr;
    std::int32_t left = 0, top = 0, width = 0, height = 0; // screen
};

// Any thread may wake the display thread, also while that thread shuts
// SDL down: a wake either reaches SDL before the shutdown or finds no event.
// Once the thread waits on the host connection itself (gOwnWait, never
// cleared before the end), a wake is a write to gWakeFd; before that, an
// SDL event, which also reaches a thread that has just begun waiting on
// the connection, as SDL sends it through the server.
std::mutex gWakeLock;
std::atomic<Uint32> gWakeEvent{0};
int gWakeFd = -1;
std::atomic<bool> gOwnWait{false};

struct SdlState {
    std::map<std::uint32_t, Window *> byId; // SDL window id -> our window
    SDL_Cursor *busy = nullptr;
    Window *menuWindow = nullptr; // the window last drawn with an open strip
    std::array<MenuHost, 2> menuHosts; // the menu's column, its sub-menu's
    Window *grabbed = nullptr; // the window whose host holds the input grab
    int menuPointerX = -1, menuPointerY = -1;
    // Until then every pass pumps SDL, input or not.
    std::chrono::steady_clock::time_point pumpUntil{};
};
// Longer than SDL holds a focus change back before it reports it.
constexpr auto kPumpAfterInput = std::chrono::milliseconds(500);
SdlState gSdl;

// Where the changed boxes of a window go up without SDL, and how: from the
// display thread's present, or from a thread that drew under a
// PresentBatch (SdlPresentHere). What changed is taken, copied and sent
// under gPutLock (before any window's lock), so puts reach the server in
// the order drawing made them; the display thread publishes a window here
// once its whole frame went up, and takes it back before anything else.
struct DirectPut {
    HostPutTarget *target = nullptr;
    std::int32_t width = 0, height = 0; // of the frame as last put whole
    bool menuOver = false; // our menu strip is drawn over it: SDL's way only
    std::vector<std::uint32_t> scratch; // the boxes' pixels, one after the other
};
std::mutex gPutLock;
std::map<const Window *, DirectPut> gDirect; // under gPutLock

Window *FromId(std::uint32_t id) noexcept
{
    auto it = gSdl.byId.find(id);
    return it == gSdl.byId.end() ? nullptr : it->second;
}

bool SdlInit(HostDisplay &display) noexcept
{
    if (sdl::LoadSdl() == nullptr)
        return false;
    sdl::Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl::Sdl().SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // We capture the mouse ourselves (drags); SDL's own capture on every
    // press would take a pop-up's grab away.
    sdl::Sdl().SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // The software renderer over a plain window surface: an accelerated one
    // loads GL driver threads (a software rasteriser on Xvfb) that race.
    sdl::Sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl::Sdl().SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (sdl::Sdl().SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    KeepHostErrorsNonFatal();
    SDL_Rect bounds;
    if (sdl::Sdl().SDL_GetDisplayBounds(0, &bounds) == 0) {
        display.width = bounds.w;
        display.height = bounds.h;
    }
    // A display of 144 dpi or more is a high-density one.
    float dpi = 0;
    if (sdl::Sdl().SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0 && dpi >= 144.0f)
        display.scale = 2;
    SDL_DisplayMode mode{};
    if (sdl::Sdl().SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        display.refreshHz = mode.refresh_rate;
    {
        std::lock_guard wake(gWakeLock);
        gWakeEvent = sdl::Sdl().SDL_RegisterEvents(1);
        gWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    gSdl.busy = sdl::Sdl().SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    sdl::Sdl().SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    display.shapes = true;
    display.hostFonts = true;
    return true;
}

void DropMenuHost(MenuHost &m) noexcept
{
    if (m.texture)
        sdl::Sdl().SDL_DestroyTexture(m.texture);
    if (m.renderer)
        sdl::Sdl().SDL_DestroyRenderer(m.renderer);
    if (m.window)
        sdl::Sdl().SDL_DestroyWindow(m.window);
    m = MenuHost{};
}

// Drops the columns' windows from the first'th on.
void DropMenuHosts(std::size_t first) noexcept
{
    for (std::size_t n = first; n < gSdl.menuHosts.size(); ++n)
        DropMenuHost(gSdl.menuHosts[n]);
}

void SdlQuit() noexcept
{
    DropMenuHosts(0);
    if (gSdl.busy)
        sdl::Sdl().SDL_FreeCursor(gSdl.busy);
    gSdl = SdlState{};
    {
        std::lock_guard put(gPutLock);
        gDirect.clear();
        ForgetHostConnection();
    }
    {
        std::lock_guard wake(gWakeLock);
        gWakeEvent = 0;
        gOwnWait = false;
        if (gWakeFd >= 0)
            close(gWakeFd);
        gWakeFd = -1;
    }
    sdl::Sdl().SDL_Quit();
}

void Destroy(Host *host) noexcept
{
    if (!host)
        return;
    if (host->texture)
        sdl::Sdl().SDL_DestroyTexture(host->texture);
    if (host->renderer)
        sdl::Sdl().SDL_DestroyRenderer(host->renderer);
    if (host->window) {
        {
            std::lock_guard put(gPutLock);
            ForgetHostWindow(host->window);
        }
        gSdl.byId.erase(sdl::Sdl().SDL_GetWindowID(host->window));
        sdl::Sdl().SDL_DestroyWindow(host->window);
    }
    delete host;
}

// Gives the host window the window's shape, with the open strip's boxes
// added. A shape that went leaves the whole rectangle.
void ApplyHostShape(Window &w, const Host &host) noexcept
{
    if (!host.shaped)
        return;
    std::vector<Uint32> argb;
    std::int32_t width, height;
    {
        std::lock_guard g(w.lock);
        width = w.width;
        height = w.height;
        const std::size_t pixels = std::size_t(width) * std::size_t(height);
        if (!w.shape.empty() && w.shape.size() != pixels)
            return;
        try {
            argb.assign(pixels, 0xFF000000u);
        } catch (...) {
            return;
        }
        for (std::size_t i = 0; i < w.shape.size(); ++i)
            argb[i] = w.shape[i] ? 0xFF000000u : 0;
    }
    for (const MenuBox &b : host.menuBoxes) {
        const std::int32_t x0 = std::max(b.left, 0), x1 = std::min(b.left + b.width, width);
        for (std::int32_t y = std::max(b.top, 0); y < std::min(b.top + b.height, height); ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 0xFF000000u;
    }
    if (argb.empty())
        return;
    if (SDL_Surface *surface = sdl::Sdl().SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), width, height, 32, width * 4,
                                                                              SDL_PIXELFORMAT_ARGB8888)) {
        SDL_WindowShapeMode mode;
        mode.mode = ShapeModeBinarizeAlpha;
        mode.parameters.binarizationCutoff = 128;
        sdl::Sdl().SDL_SetWindowShape(host.window, surface, &mode);
        sdl::Sdl().SDL_FreeSurface(surface);
    }
}

void SdlClose(Window &w) noexcept;

// A resizable window's limits go to the window manager, so that it never
// offers a size the window's contents do not fit.
void LimitHostSize(Host &host, const std::array<std::int32_t, 4> &limits) noexcept
{
    if (!(host.flags & WFLG_SIZEGADGET) || host.limits == limits)
        return;
    host.limits = limits;
    if (LimitHostWindowSize(host.window, limits[0], limits[1], limits[2], limits[3]))
        return;
    sdl::Sdl().SDL_SetWindowMinimumSize(host.window, limits[0], limits[1]);
    sdl::Sdl().SDL_SetWindowMaximumSize(host.window, limits[2], limits[3]);
}

// The layer's menus lie over every other window: one that shows, or comes
// to the front, after a menu opened goes under it again. (A pass syncs the
// windows front to back, so a window opened just before a menu may show
// after it.)
void KeepMenusOver() noexcept
{
    std::vector<std::shared_ptr<Window>> order;
    {
        GuiState &st = State();
        std::lock_guard g(st.lock);
        try {
            order = st.windows;
        } catch (...) {
            return;
        }
    }
    // Back to front: the frontmost ends on top.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (const auto *host = static_cast<Host *>((*it)->host); host && (*it)->popup)
            (void)RaiseHostWindow(host->window);
    for (const MenuHost &m : gSdl.menuHosts)
        if (m.window)
            (void)RaiseHostWindow(m.window);
}

void SdlSync(Window &w) noexcept
{
    std::string title;
    std::int32_t left, top, width, height;
    std::uint32_t flags;
    bool stayTop, blocked, shaped, popup;
    PointerKind pointer;
    Window::Depth depth;
    std::array<std::int32_t, 4> limits;
    {
        std::lock_guard g(w.lock);
        depth = std::exchange(w.depthRequest, Window::Depth::Kept);
        limits = {std::max(1, w.minWidth), std::max(1, w.minHeight), w.maxWidth, w.maxHeight};
        title = w.title.empty() ? std::string(program_invocation_short_name) : w.title;
        left = w.left;
        top = w.top;
        width = w.width;
        height = w.height;
        flags = w.flags;
        stayTop = w.stayTop;
        popup = w.popup;
        blocked = w.blocked > 0;
        pointer = w.pointer;
        shaped = !w.shape.empty();
    }
    auto *host = static_cast<Host *>(w.host);
    bool shown = false;
    // SDL shapes only a window made shaped: one whose first shape comes
    // after it showed is made again, shaped.
    if (host && shaped && !popup && !host->shapeTried) {
        SdlClose(w);
        host = nullptr;
    }
    if (!host) {
        host = new (std::nothrow) Host;
        if (!host)
            return;
        Uint32 sdlFlags = SDL_WINDOW_HIDDEN;
        if (flags & WFLG_BORDERLESS)
            sdlFlags |= SDL_WINDOW_BORDERLESS;
        if (popup)
            sdlFlags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
        if (flags & WFLG_SIZEGADGET)
            sdlFlags |= SDL_WINDOW_RESIZABLE;
        if (stayTop)
            sdlFlags |= SDL_WINDOW_ALWAYS_ON_TOP;
        host->shaped = shaped;
        host->shapeTried = shaped;
        host->window = shaped ? sdl::Sdl().SDL_CreateShapedWindow(title.c_str(), unsigned(left), unsigned(top), unsigned(width),
                                                       unsigned(height), sdlFlags)
                              : nullptr;
        if (!host->window) {
            host->shaped = false;
            host->window = sdl::Sdl().SDL_CreateWindow(title.c_str(), left, top, width, height, sdlFlags);
        }
        if (!host->window) {
            delete host;
            return;
        }
        host->renderer = sdl::Sdl().SDL_CreateRenderer(host->window, -1, SDL_RENDERER_SOFTWARE);
        host->flags = flags;
        host->stayTop = stayTop;
        gSdl.byId[sdl::Sdl().SDL_GetWindowID(host->window)] = &w;
        w.host = host;
        if (!gOwnWait.load() && gWakeFd >= 0 && UseHostConnection(host->window))
            gOwnWait = true;
        if (!popup) {
            DescribeHostWindow(host->window, (flags & WFLG_BORDERLESS) != 0);
            LimitHostSize(*host, limits);
            StartSettling(*host);
        }
        ShowHost(*host);
        shown = true;
        MarkWholeDirty(w);
    }
    sdl::Sdl().SDL_SetWindowTitle(host->window, title.c_str());
    if (!popup)
        LimitHostSize(*host, limits);
    int hx, hy, hw, hh;
    if (!HostWindowPlace(host->window, hx, hy))
        sdl::Sdl().SDL_GetWindowPosition(host->window, &hx, &hy);
    sdl::Sdl().SDL_GetWindowSize(host->window, &hw, &hh);
    if (hx != left || hy != top)
        sdl::Sdl().SDL_SetWindowPosition(host->window, left - host->offsetX, top - host->offsetY);
    if (hw != width || hh != height)
        sdl::Sdl().SDL_SetWindowSize(host->window, width, height);
    switch (depth) {
    case Window::Depth::Kept:
        break;
    case Window::Depth::Front:
        sdl::Sdl().SDL_RaiseWindow(host->window);
        break;
    case Window::Depth::Back:
        LowerHostWindow(host->window);
        break;
    }
    if (!popup) { // the cursor is the host's one for all windows; a menu leaves it alone
        sdl::Sdl().SDL_SetCursor(blocked || pointer == PointerKind::Busy ? gSdl.busy : sdl::Sdl().SDL_GetDefaultCursor());
        sdl::Sdl().SDL_ShowCursor(pointer == PointerKind::Invisible ? SDL_DISABLE : SDL_ENABLE);
    }
    if (!popup && (shown || depth == Window::Depth::Front))
        KeepMenusOver();
    ApplyHostShape(w, *host);
    MarkWholeDirty(w);
}

void SdlClose(Window &w) noexcept
{
    auto *host = static_cast<Host *>(w.host);
    if (gSdl.grabbed == &w) {
        UngrabHostInput();
        gSdl.grabbed = nullptr;
    }
    if (gSdl.menuHosts.front().owner == &w)
        DropMenuHosts(0);
    if (gSdl.menuWindow == &w)
        gSdl.menuWindow = nullptr;
    {
        std::lock_guard put(gPutLock);
        gDirect.erase(&w);
    }
    Destroy(host);
    w.host = nullptr;
}

// Shows column n of an open strip (its panel box and views) in a host window
// of its own at that place on the screen.
void ShowMenuHost(std::size_t n, Window &owner, const std::vector<MenuView> &views, const MenuBox &box,
                  TextFont *font) noexcept
{
    const WindowBox at = GetWindowBox(&owner);
    MenuHost &m = gSdl.menuHosts[n];
    const std::int32_t left = at.left + box.left, top = at.top + box.top;
    if (m.window && (m.owner != &owner || m.width != box.width || m.height != box.height))
        DropMenuHost(m);
    if (!m.window) {
        // The columns after it go over it: they are made again after it.
        DropMenuHosts(n + 1);
        m.window = sdl::Sdl().SDL_CreateWindow("", left, top, box.width, box.height,
                                    SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR |
                                        SDL_WINDOW_ALWAYS_ON_TOP);
        if (!m.window)
            return;
        m.renderer = sdl::Sdl().SDL_CreateRenderer(m.window, -1, SDL_RENDERER_SOFTWARE);
        m.texture = m.renderer ? sdl::Sdl().SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                   box.width, box.height)
                               : nullptr;
        m.owner = &owner;
        m.width = box.width;
        m.height = box.height;
    } else if (m.left != left || m.top != top) {
        sdl::Sdl().SDL_SetWindowPosition(m.window, left, top);
    }
    m.left = left;
    m.top = top;
    if (!m.texture)
        return;
    BitMapPtr picture = AllocBitMap(box.width, box.height, 32, BMF_CLEAR, nullptr);
    if (!picture)
        return;
    RenderMenuViews(views, picture.get(), box.left, box.top, font);
    sdl::Sdl().SDL_UpdateTexture(m.texture, nullptr, picture->pixels.data(), box.width * 4);
    sdl::Sdl().SDL_RenderClear(m.renderer);
    sdl::Sdl().SDL_RenderCopy(m.renderer, m.texture, nullptr, nullptr);
    sdl::Sdl().SDL_RenderPresent(m.renderer);
    sdl::Sdl().SDL_ShowWindow(m.window);
}

// The changed boxes within a frame of this size, clipped; how many.
int ClipDamage(const DamageBox &damage, std::int32_t width, std::int32_t height,
               std::array<SDL_Rect, DamageRects::kMost> &rects) noexcept
{
    int count = 0;
    for (int i = 0; i < damage.rects.count; ++i) {
        const DamageRect &d = damage.rects.boxes[std::size_t(i)];
        SDL_Rect &r = rects[std::size_t(count)];
        r.x = std::max(d.x0, 0);
        r.y = std::max(d.y0, 0);
        r.w = std::min(d.x1, width - 1) - r.x + 1;
        r.h = std::min(d.y1, height - 1) - r.y + 1;
        if (r.w > 0 && r.h > 0)
            ++count;
    }
    return count;
}

// Copies the boxes' pixels out under the window's lock and puts them on
// the host, sent; under gPutLock. With a texture (display thread only) the
// boxes also go into it, for the way through SDL should the direct one
// fail. False when the frame is no longer of that size or a put failed.
bool PutBoxes(Window &w, DirectPut *direct, SDL_Texture *texture, const std::array<SDL_Rect, DamageRects::kMost> &rects,
              int count, std::int32_t width, std::int32_t height) noexcept
{
    std::array<std::size_t, DamageRects::kMost> at{};
    bool copied = false;
    {
        std::lock_guard g(w.lock);
        if (w.frame.width != width || w.frame.height != height)
            return false;
        if (direct) {
            std::size_t total = 0;
            for (int i = 0; i < count; ++i) {
                at[std::size_t(i)] = total;
                total += std::size_t(rects[std::size_t(i)].w) * std::size_t(rects[std::size_t(i)].h);
            }
            try {
                direct->scratch.resize(total);
                copied = true;
            } catch (...) {
                direct->scratch.clear();
            }
        }
        for (int i = 0; i < count; ++i) {
            const SDL_Rect &r = rects[std::size_t(i)];
            const Argb *from = w.frame.pixels.data() + std::size_t(r.y) * std::size_t(width) + std::size_t(r.x);
            if (copied)
                for (int row = 0; row < r.h; ++row)
                    std::memcpy(direct->scratch.data() + at[std::size_t(i)] + std::size_t(row) * std::size_t(r.w),
                                from + std::size_t(row) * std::size_t(width), std::size_t(r.w) * 4);
            if (texture)
                sdl::Sdl().SDL_UpdateTexture(texture, &r, from, width * 4);
        }
    }
    bool put = copied;
    for (int i = 0; i < count && put; ++i) {
        const SDL_Rect &r = rects[std::size_t(i)];
        put = PutHostPixels(*direct->target, direct->scratch.data() + at[std::size_t(i)], r.w, r.x, r.y, r.w, r.h);
    }
    if (copied)
        SendHostPuts();
    return put;
}

// Puts the boxes drawing changed on the host; false when the whole frame
// must go up instead. Under gPutLock.
bool PresentDamage(Window &w, Host &host, const DamageBox &damage, std::int32_t width, std::int32_t height) noexcept
{
    // Only what drawing changed goes up: straight to the host where it can
    // (SDL's window surface waits for the server after each update), else
    // into the texture, through the renderer into the window surface, and
    // from there to the host.
    if (damage.Empty())
        return true;
    std::array<SDL_Rect, DamageRects::kMost> rects{};
    const int count = ClipDamage(damage, width, height, rects);
    if (count == 0)
        return true;
    const auto it = gDirect.find(&w);
    DirectPut *direct = it != gDirect.end() && it->second.target ? &it->second : nullptr;
    if (PutBoxes(w, direct, host.texture, rects, count, width, height))
        return true;
    {
        std::lock_guard g(w.lock);
        if (w.frame.width != width || w.frame.height != height)
            return false;
    }
    SettleHostPuts();
    bool copied = true;
    for (int i = 0; i < count && copied; ++i)
        copied = sdl::Sdl().SDL_RenderCopy(host.renderer, host.texture, &rects[std::size_t(i)],
                                           &rects[std::size_t(i)]) == 0;
    return copied && sdl::Sdl().SDL_RenderFlush(host.renderer) == 0 &&
           sdl::Sdl().SDL_UpdateWindowSurfaceRects(host.window, rects.data(), count) == 0;
}

// Where an open strip's menu does not fit in its window, each of its columns
// (the menu's, and an open sub-menu's) goes up in a host window of its own
// and leaves views; else views keep it, to be drawn over the window. A window
// around both columns would leave the corners beside the smaller one undrawn.
void ShowMenuOutside(Window &w, std::vector<MenuView> &views, std::int32_t width, std::int32_t height,
                     TextFont *font) noexcept
{
    const bool outside = std::any_of(views.begin(), views.end(), [&](const MenuView &v) {
        return !v.title && (v.box.left < 0 || v.box.top < 0 || v.box.left + v.box.width > width ||
                            v.box.top + v.box.height > height);
    });
    std::size_t shown = 0;
    if (outside) {
        try {
            // A column is its panel and the rows after it.
            std::vector<std::vector<MenuView>> columns;
            for (const MenuView &v : views)
                if (v.panel)
                    columns.push_back({v});
                else if (!v.title && !columns.empty())
                    columns.back().push_back(v);
            std::erase_if(views, [](const MenuView &v) { return !v.title; });
            for (; shown < columns.size() && shown < gSdl.menuHosts.size(); ++shown)
                ShowMenuHost(shown, w, columns[shown], columns[shown].front().box, font);
        } catch (...) {
        }
    }
    if (gSdl.menuHosts.front().owner == &w)
        DropMenuHosts(shown);
}

// The window's shape widened by what the strip draws over it, before it is
// drawn: only changes are sent.
void ShapeAroundMenu(Window &w, Host &host, const std::vector<MenuView> &views) noexcept
{
    std::vector<MenuBox> boxes;
    try {
        for (const MenuView &v : views)
            boxes.push_back(v.box);
    } catch (...) {
        boxes.clear();
    }
    const auto same = [](const MenuBox &a, const MenuBox &b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    };
    if (std::equal(boxes.begin(), boxes.end(), host.menuBoxes.begin(), host.menuBoxes.end(), same))
        return;
    host.menuBoxes.swap(boxes);
    ApplyHostShape(w, host);
}

void SdlPresent(Window &w) noexcept
{
    auto *host = static_cast<Host *>(w.host);
    if (!host || !host->renderer)
        return;
    std::lock_guard put(gPutLock);
    std::int32_t width, height;
    {
        std::lock_guard g(w.lock);
        width = w.frame.width;
        height = w.frame.height;
    }
    const DamageBox damage = TakeWindowDamage(w);
    const MenuSession session = FunnelMenuSession();
    const bool menuOver = session.open && session.window == &w;
    if (!damage.whole && !menuOver && host->texture && host->textureWidth == width && host->textureHeight == height &&
        PresentDamage(w, *host, damage, width, height))
        return;
    // The whole frame goes over SDL's connection: no put sent before may
    // land over it, and none is sent from elsewhere until it is done.
    SettleHostPuts();
    try {
        DirectPut &direct = gDirect[&w];
        direct.width = width;
        direct.height = height;
        direct.menuOver = menuOver;
        if (!direct.target)
            direct.target = HostPutTargetOf(host->window);
    } catch (...) {
    }
    if (!host->texture || host->textureWidth != width || host->textureHeight != height) {
        if (host->texture)
            sdl::Sdl().SDL_DestroyTexture(host->texture);
        host->texture = sdl::Sdl().SDL_CreateTexture(host->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          width, height);
        host->textureWidth = width;
        host->textureHeight = height;
        if (!host->texture)
            return;
    }
    {
        std::lock_guard g(w.lock);
        if (w.frame.width == width && w.frame.height == height)
            sdl::Sdl().SDL_UpdateTexture(host->texture, nullptr, w.frame.pixels.data(), width * 4);
    }
    sdl::Sdl().SDL_RenderClear(host->renderer);
    sdl::Sdl().SDL_RenderCopy(host->renderer, host->texture, nullptr, nullptr);
    // An open menu strip of this window, drawn over it; the menu itself in
    // host windows of its own when it does not fit.
    if (menuOver) {
        gSdl.menuWindow = &w;
        std::vector<MenuView> views = MenuSnapshot(session.strip, session.openMenu, session.highlight);
        ShowMenuOutside(w, views, width, height, MenuStripFont(session.strip));
        if (host->shaped)
            ShapeAroundMenu(w, *host, views);
        BitMapPtr overlay = AllocBitMap(width, height, 32, BMF_CLEAR, nullptr);
        if (overlay) {
            RenderMenuViews(views, overlay.get(), 0, 0, MenuStripFont(session.strip));
            if (SDL_Texture *t = sdl::Sdl().SDL_CreateTexture(host->renderer, SDL_PIXELFORMAT_ARGB8888,
                                                   SDL_TEXTUREACCESS_STATIC, width, height)) {
                sdl::Sdl().SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
                sdl::Sdl().SDL_UpdateTexture(t, nullptr, overlay->pixels.data(), width * 4);
                sdl::Sdl().SDL_RenderCopy(host->renderer, t, nullptr, nullptr);
                sdl::Sdl().SDL_DestroyTexture(t);
            }
        }
    }
    sdl::Sdl().SDL_RenderPresent(host->renderer);
}

// From the thread that drew: the changed boxes go up here when the window
// was put whole before and nothing asks for the whole of it now.
bool SdlPresentHere(Window &w) noexcept
{
    std::lock_guard put(gPutLock);
    const auto it = gDirect.find(&w);
    if (it == gDirect.end() || !it->second.target || it->second.menuOver || w.wholeDirty.load())
        return false;
    DirectPut &direct = it->second;
    // Drawing from here on asks again.
    w.dirty = false;
    const DamageBox damage = TakeWindowDamage(w);
    if (damage.whole) {
        MarkWholeDirty(w);
        return false;
    }
    std::array<SDL_Rect, DamageRects::kMost> rects{};
    const int count = ClipDamage(damage, direct.width, direct.height, rects);
    if (count == 0 || PutBoxes(w, &direct, nullptr, rects, count, direct.width, direct.height))
        return true;
    MarkWholeDirty(w);
    return false;
}

MouseButton ButtonOf(Uint8 b) noexcept
{
    return b == SDL_BUTTON_RIGHT ? MouseButton::Right : b == SDL_BUTTON_MIDDLE ? MouseButton::Middle : MouseButton::Left;
}

// Keys that stand for media keys on a keyboard without consumer usages.
std::uint16_t MediaUsage(SDL_Scancode sc) noexcept
{
    switch (sc) {
    case SDL_SCANCODE_AUDIONEXT: return 181;
    case SDL_SCANCODE_AUDIOPREV: return 182;
    case SDL_SCANCODE_AUDIOSTOP: return 183;
    case SDL_SCANCODE_AUDIOPLAY: return 205;
    case SDL_SCANCODE_AUDIOMUTE: return 226;
    case SDL_SCANCODE_VOLUMEUP: return 233;
    case SDL_SCANCODE_VOLUMEDOWN: return 234;
    default: return 0;
    }
}

// The window of a pointer event, its position made relative to it: events
// over a strip's own menu window belong to the strip's window.
Window *PointerTarget(std::uint32_t id, std::int32_t &x, std::int32_t &y) noexcept
{
    if (Window *w = FromId(id))
        return w;
    for (const MenuHost &m : gSdl.menuHosts)
        if (m.window && m.owner && id == sdl::Sdl().SDL_GetWindowID(m.window)) {
            const WindowBox box = GetWindowBox(m.owner);
            x += m.left - box.left;
            y += m.top - box.top;
            return m.owner;
        }
    return nullptr;
}

// SDL's idea of the pointer goes stale outside its windows: ask the server.
void GlobalPointer(SDL_Window *any, int &x, int &y) noexcept
{
    if (!HostPointer(any, x, y))
        sdl::Sdl().SDL_GetGlobalMouseState(&x, &y);
}

// Tells the core where the host window is now, when that is news.
void ReportHostBox(Window &w, Host &host) noexcept
{
    host.movePending = false;
    int x, y, width, height;
    if (!HostWindowPlace(host.window, x, y))
        sdl::Sdl().SDL_GetWindowPosition(host.window, &x, &y);
    sdl::Sdl().SDL_GetWindowSize(host.window, &width, &height);
    const WindowBox box = GetWindowBox(&w);
    if (box.left != x || box.top != y || box.width != width || box.height != height)
        PostHostBox(&w, x, y, width, height);
}

// Reports the boxes held back while their windows settled; the time until
// the next one is due, or -1 when none waits.
// Windows the window manager has not mapped yet are asked for again; the
// milliseconds to the next ask, or -1 when none waits.
int AskPendingMaps() noexcept
{
    const auto now = std::chrono::steady_clock::now();
    bool waiting = false;
    for (auto &[id, w] : gSdl.byId) {
        auto *host = static_cast<Host *>(w->host);
        if (!host || !host->mapPending)
            continue;
        if (now - host->mapAsked >= kMapAskAgain) {
            host->mapPending = !AskHostMapAgain(host->window);
            host->mapAsked = now;
            if (!host->mapPending)
                MarkWholeDirty(*w);
        }
        waiting = waiting || host->mapPending;
    }
    return waiting ? int(kMapAskAgain.count()) : -1;
}

int ReportSettledBoxes() noexcept
{
    const auto now = std::chrono::steady_clock::now();
    int next = -1;
    for (auto &[id, w] : gSdl.byId) {
        auto *host = static_cast<Host *>(w->host);
        if (!host || !host->movePending)
            continue;
        if (now >= host->settleUntil) {
            // Settled elsewhere than the box: the manager's offset, made up
            // for (a few times at most, should it keep moving it).
            int x = 0, y = 0;
            if (!HostWindowPlace(host->window, x, y))
                sdl::Sdl().SDL_GetWindowPosition(host->window, &x, &y);
            const WindowBox box = GetWindowBox(w);
            if ((x != box.left || y != box.top) && host->placeTries < kPlaceTries && !w->popup) {
                ++host->placeTries;
                host->offsetX += x - box.left;
                host->offsetY += y - box.top;
                sdl::Sdl().SDL_SetWindowPosition(host->window, box.left - host->offsetX, box.top - host->offsetY);
                host->settleUntil = now + kSettleTime;
                next = next < 0 ? int(kSettleTime.count()) : std::min(next, int(kSettleTime.count()));
                continue;
            }
            // A frame whose title bar lies above or left of the screen could
            // not be moved by the user: the window comes in by that much, as
            // it is now.
            int frameX = 0, frameY = 0;
            if (!(host->flags & WFLG_BORDERLESS) && !w->popup && host->placeTries < kPlaceTries &&
                HostFrameCorner(host->window, frameX, frameY) && (frameX < 0 || frameY < 0)) {
                ++host->placeTries;
                const int left = box.left + std::max(0, -frameX), top = box.top + std::max(0, -frameY);
                PostHostBox(w, left, top, box.width, box.height);
                sdl::Sdl().SDL_SetWindowPosition(host->window, left - host->offsetX, top - host->offsetY);
                host->settleUntil = now + kSettleTime;
                next = next < 0 ? int(kSettleTime.count()) : std::min(next, int(kSettleTime.count()));
                continue;
            }
            ReportHostBox(*w, *host);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(host->settleUntil - now).count();
        next = next < 0 ? int(left) + 1 : std::min(next, int(left) + 1);
    }
    return next;
}

bool PointerInside(const WindowBox &box, int x, int y) noexcept
{
    return x >= box.left && y >= box.top && x < box.left + box.width && y < box.top + box.height;
}

void HandleWindowEvent(Window *w, const SDL_WindowEvent &e) noexcept
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        PostCloseWindow(w);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // SDL says so at any unmapping, also when a restarting
        // window manager lets the window go and takes it anew.
        if (auto *host = static_cast<Host *>(w->host); host && HostWindowIconic(host->window))
            PostIconifyGadget(w);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        PostActive(w, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        PostActive(w, false);
        break;
    case SDL_WINDOWEVENT_HIDDEN: // a restarting manager lets it go...
    case SDL_WINDOWEVENT_SHOWN:  // ...and takes it anew
        if (auto *host = static_cast<Host *>(w->host))
            StartSettling(*host);
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        auto *host = static_cast<Host *>(w->host);
        if (!host)
            break;
        if (std::chrono::steady_clock::now() < host->settleUntil) {
            host->movePending = true;
            break;
        }
        ReportHostBox(*w, *host);
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        MarkWholeDirty(*w);
        break;
    case SDL_WINDOWEVENT_LEAVE: {
        // SDL reports no moves outside its windows: the last one a
        // window hears is where the pointer left it (tips go).
        auto *host = static_cast<Host *>(w->host);
        int gx = 0, gy = 0;
        GlobalPointer(host ? host->window : nullptr, gx, gy);
        const WindowBox box = GetWindowBox(w);
        if (!gSdl.grabbed && !FunnelMenuSession().open && !PointerInside(box, gx, gy))
            PostMouseMove(w, gx - box.left, gy - box.top);
        break;
    }
    default:
        break;
    }
}

void Handle(const SDL_Event &e) noexcept
{
    static Window *dropTarget = nullptr;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // A window manager that leaves the focus with the pointer (twm,
        // about a window it gives no title) tells SDL of no focus: the keys
        // are the window's under the pointer.
        SDL_Window *under = e.key.windowID == 0 ? sdl::Sdl().SDL_GetMouseFocus() : nullptr;
        const std::uint32_t id = under ? sdl::Sdl().SDL_GetWindowID(under) : e.key.windowID;
        if (Window *w = gSdl.grabbed ? nullptr : FromId(id)) {
            if (const std::uint16_t usage = MediaUsage(e.key.keysym.scancode)) {
                if (e.type == SDL_KEYDOWN)
                    PostMediaKey(w, usage);
            } else {
                PostKey(w, std::uint32_t(e.key.keysym.scancode), e.type == SDL_KEYDOWN, e.key.repeat != 0);
            }
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        std::int32_t x = e.button.x, y = e.button.y;
        if (gSdl.grabbed) {
            // The grab's own connection has the input (HandleGrabbedInput).
        } else if (auto menu = FindWindowShared(FunnelMenuSession().window)) {
            // While a strip is up, where the pointer really is: SDL ties a
            // release outside every window to none, and puts one outside
            // the window it left on that window's edge (as for moves).
            sdl::Sdl().SDL_CaptureMouse(e.type == SDL_MOUSEBUTTONDOWN ? SDL_TRUE : SDL_FALSE);
            int gx = 0, gy = 0;
            auto *host = static_cast<Host *>(menu->host);
            GlobalPointer(host ? host->window : nullptr, gx, gy);
            const WindowBox box = GetWindowBox(menu.get());
            PostMouseButton(menu.get(), ButtonOf(e.button.button), e.type == SDL_MOUSEBUTTONDOWN, gx - box.left,
                            gy - box.top);
        } else if (Window *w = PointerTarget(e.button.windowID, x, y)) {
            // While a button is held, the pointer may leave the window: capture it.
            sdl::Sdl().SDL_CaptureMouse(e.type == SDL_MOUSEBUTTONDOWN ? SDL_TRUE : SDL_FALSE);
            PostMouseButton(w, ButtonOf(e.button.button), e.type == SDL_MOUSEBUTTONDOWN, x, y);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        std::int32_t x = e.motion.x, y = e.motion.y;
        if (gSdl.grabbed) {
            // As for buttons.
        } else if (FunnelMenuSession().open) {
            // The pump's end follows the pointer itself: SDL puts a pointer
            // that left the window on the window's edge, and one that left
            // it upwards would land on the strip's titles (a menu opened
            // above them), opening another menu on its way.
        } else if (Window *w = PointerTarget(e.motion.windowID, x, y)) {
            PostMouseMove(w, x, y);
        }
        break;
    }
    case SDL_MOUSEWHEEL:
        if (Window *w = FromId(e.wheel.windowID))
            PostWheel(w, e.wheel.x, -e.wheel.y);
        break;
    case SDL_DROPBEGIN:
        dropTarget = FromId(e.drop.windowID);
        break;
    case SDL_DROPFILE:
        if (Window *w = e.drop.windowID ? FromId(e.drop.windowID) : dropTarget; w && e.drop.file) {
            int x = 0, y = 0;
            sdl::Sdl().SDL_GetMouseState(&x, &y);
            PostDrop(w, {e.drop.file}, x, y);
        }
        sdl::Sdl().SDL_free(e.drop.file);
        break;
    case SDL_WINDOWEVENT:
        if (Window *w = FromId(e.window.windowID))
            HandleWindowEvent(w, e.window);
        break;
    default:
        break;
    }
}

// SDL drops moves outside its windows unless it captured the mouse, which
// it does only for a window with the keyboard: an open strip follows the
// pointer itself, wherever it goes.
void FollowMenuPointer(Window *window) noexcept
{
    int gx = 0, gy = 0;
    auto *host = window ? static_cast<Host *>(window->host) : nullptr;
    GlobalPointer(host ? host->window : nullptr, gx, gy);
    if (gx == gSdl.menuPointerX && gy == gSdl.menuPointerY)
        return;
    gSdl.menuPointerX = gx;
    gSdl.menuPointerY = gy;
    if (auto shared = FindWindowShared(window)) {
        const WindowBox box = GetWindowBox(shared.get());
        PostMouseMove(shared.get(), gx - box.left, gy - box.top);
    }
}

// The pop-up holding the funnel's grab gets the host's grab too, once its
// host window shows, and what it catches goes to the funnel.
void FollowGrab() noexcept
{
    Window *want = FunnelGrabWindow();
    if (want != gSdl.grabbed && gSdl.grabbed) {
        UngrabHostInput();
        gSdl.grabbed = nullptr;
    }
    auto *host = want ? static_cast<Host *>(want->host) : nullptr;
    if (host && !gSdl.grabbed) {
        // Whatever capture SDL holds for a button would fight the grab.
        sdl::Sdl().SDL_CaptureMouse(SDL_FALSE);
        if (GrabHostInput(host->window))
            gSdl.grabbed = want;
    }
    if (!gSdl.grabbed)
        return;
    for (const HostInput &in : TakeGrabbedInput()) {
        const WindowBox box = GetWindowBox(gSdl.grabbed);
        switch (in.kind) {
        case HostInput::Kind::Move:
            PostMouseMove(gSdl.grabbed, in.x - box.left, in.y - box.top);
            break;
        case HostInput::Kind::Button:
            PostMouseButton(gSdl.grabbed, in.button == 3 ? MouseButton::Right
                                          : in.button == 2 ? MouseButton::Middle
                                                           : MouseButton::Left,
                            in.down, in.x - box.left, in.y - box.top);
            break;
        case HostInput::Kind::Key:
            PostKey(gSdl.grabbed, in.usage, in.down);
            break;
        }
    }
}

void SdlPump(int timeoutMs) noexcept
{
    // An open menu follows the pointer and a grab's input comes from X, not
    // as SDL events: both are looked at often; else only input or a wake
    // ends the wait.
    constexpr int kFollowMs = 15;
    if (timeoutMs < 0 && (gSdl.grabbed || gSdl.menuWindow || FunnelMenuSession().open))
        timeoutMs = kFollowMs;
    // A window still settling under its manager is looked at when it is due.
    if (const int settle = ReportSettledBoxes(); settle >= 0)
        timeoutMs = timeoutMs < 0 ? settle : std::min(timeoutMs, settle);
    if (const int ask = AskPendingMaps(); ask >= 0)
        timeoutMs = timeoutMs < 0 ? ask : std::min(timeoutMs, ask);
    SDL_Event e;
    if (gOwnWait.load()) {
        // What SDL queued itself first; else the wait, and what it brought.
        // SDL's pump reads the connection several times over: it runs only
        // when the server sent something, and for a while after, as SDL
        // finishes some input later (focus changes); a wake alone, for
        // drawing to go up, costs no read of the server.
        const auto now = std::chrono::steady_clock::now();
        const auto handleAll = [&e](bool pump) noexcept {
            bool any = false;
            while (pump ? sdl::Sdl().SDL_PollEvent(&e) == 1
                        : sdl::Sdl().SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
                any = true;
                if (e.type != gWakeEvent.load())
                    Handle(e);
            }
            return any;
        };
        bool pump = now < gSdl.pumpUntil;
        if (!handleAll(pump)) {
            bool hostInput = false;
            if (WaitHostInput(gWakeFd, timeoutMs, hostInput)) {
                if (hostInput)
                    gSdl.pumpUntil = std::chrono::steady_clock::now() + kPumpAfterInput;
                pump = pump || hostInput;
                handleAll(pump);
            }
        }
    } else if (sdl::Sdl().SDL_WaitEventTimeout(&e, timeoutMs)) {
        do {
            if (e.type != gWakeEvent.load())
                Handle(e);
        } while (sdl::Sdl().SDL_PollEvent(&e));
    }
    // A menu session changes what must be drawn over its window; once it
    // ends, the window shows itself alone again.
    const MenuSession session = FunnelMenuSession();
    if (session.window)
        MarkWholeDirty(*session.window);
    if (session.open)
        FollowMenuPointer(session.window);
    if (gSdl.menuWindow && (!session.open || session.window != gSdl.menuWindow)) {
        if (gSdl.menuHosts.front().owner == gSdl.menuWindow)
            DropMenuHosts(0);
        if (auto *host = static_cast<Host *>(gSdl.menuWindow->host); host && !host->menuBoxes.empty()) {
            host->menuBoxes.clear();
            ApplyHostShape(*gSdl.menuWindow, *host);
        }
        MarkWholeDirty(*gSdl.menuWindow);
        gSdl.menuWindow = nullptr;
    }
    FollowGrab();
    (void)ReportSettledBoxes();
}

void SdlWake() noexcept
{
    std::lock_guard wake(gWakeLock);
    const Uint32 type = gWakeEvent.load();
    if (type == 0)
        return; // not started, or already shut down
    if (gOwnWait.load()) {
        const std::uint64_t one = 1;
        (void)!write(gWakeFd, &one, sizeof one);
        return;
    }
    SDL_Event e{};
    e.type = type;
    sdl::Sdl().SDL_PushEvent(&e);
}

int SdlAsk(std::string_view title, std::string_view body, const std::vector<std::string> &buttons) noexcept
{
    std::vector<SDL_MessageBoxButtonData> data(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        data[i].buttonid = int(i);
        data[i].text = buttons[i].c_str();
        data[i].flags = i + 1 == buttons.size() ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0;
    }
    const std::string t(title), b(body);
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = t.c_str();
    box.message = b.c_str();
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (sdl::Sdl().SDL_ShowMessageBox(&box, &pressed) != 0)
        return -1;
    return pressed;
}

} // namespace

const Backend kSdlBackend = {"sdl",   SdlInit, SdlQuit, SdlSync, SdlClose, SdlPresent, SdlPump, SdlWake, SdlAsk,
                             nullptr, SdlPresentHere};

} // namespace gui
