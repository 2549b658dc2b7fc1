// Nebulith's start-up, displays, frame timer, loop and clean-up.
#include "plugins/nebulith/NebulithProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/exec/Exec.h"
#include "platform/gui/GadTools.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/GuiMessages.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/gui/Icon.h"
#include "platform/timer/Timer.h"
#include "platform/utility/Utility.h"

namespace nebulith {

NebulithState Nebulith;
NebulithCounters NebulithCount;

namespace {

constexpr const char *kLibraryNames[4] = {"icon.library", "keymap.library", "intuition.library",
                                          "graphics.library"};
constexpr std::uint32_t kLibraryVersion = 51;
constexpr std::uint16_t kEscapeKey = 0x45;

// The view need not end in a zero byte, so strtol gets a copy. Text without leading digits gives
// 0, and a negative number wraps: "-5" becomes 4294967291, which the edge settings turn back into
// -5 by their cast.
std::uint32_t ParseUnsigned(std::string_view text) noexcept
{
    return static_cast<std::uint32_t>(std::strtol(std::string(text).c_str(), nullptr, 10));
}


std::uint64_t ReadClock() noexcept
{
    timer::EClockVal now;
    (void)timer::ReadEClock(&now);
    return std::uint64_t(now.ev_hi) << 32 | now.ev_lo;
}

// Gives the rate of five frames per call, so it is right when five frames lie between two calls:
// at 1000000 ticks a second, 100000 elapsed ticks give 50. The first call measures from the
// reading made in OpenFrameTimer.
std::int32_t MeasureFps(void *) noexcept
{
    const std::uint64_t now = ReadClock();
    std::uint64_t elapsed = now - Nebulith.lastReading;
    // Two calls within one tick would otherwise divide by zero.
    if (elapsed == 0)
        elapsed = 1;
    Nebulith.lastReading = now;
    return std::int32_t(5ull * Nebulith.eclockFrequency / elapsed);
}

PictureGeometry Geometry() noexcept
{
    return {Nebulith.settings.width, Nebulith.settings.height, Nebulith.settings.borderRows};
}

// On failure it leaves what it has made in the state, and CloseFrameTimer takes that apart.
bool OpenFrameTimer() noexcept
{
    Nebulith.timerPort = exec::CreateMsgPort();
    if (!Nebulith.timerPort)
        return false;
    Nebulith.timerRequest = exec::CreateIORequest<timer::TimeRequest>(Nebulith.timerPort);
    if (!Nebulith.timerRequest)
        return false;
    // True only when both steps worked, because CloseFrameTimer closes the device on the strength
    // of this flag.
    Nebulith.timerOpen = timer::TimerInit() && exec::OpenDevice(timer::TIMERNAME, timer::UNIT_ECLOCK, Nebulith.timerRequest, 0) == 0;
    if (!Nebulith.timerOpen)
        return false;
    timer::EClockVal now;
    // ReadEClock returns the tick frequency and fills in the time; the reading gives MeasureFps
    // its starting point.
    Nebulith.eclockFrequency = timer::ReadEClock(&now);
    Nebulith.lastReading = std::uint64_t(now.ev_hi) << 32 | now.ev_lo;
    return true;
}

void CloseFrameTimer() noexcept
{
    // A request still with the device must be back before its memory and its reply port go.
    // AbortIO only asks for that; WaitIO waits for the return and takes the reply off the port.
    if (Nebulith.timerRequest && Nebulith.timerOutstanding) {
        exec::AbortIO(Nebulith.timerRequest);
        (void)exec::WaitIO(Nebulith.timerRequest);
    }
    Nebulith.timerOutstanding = false;
    if (Nebulith.timerOpen)
        exec::CloseDevice(Nebulith.timerRequest);
    Nebulith.timerOpen = false;
    exec::DeleteIORequest(Nebulith.timerRequest);
    Nebulith.timerRequest = nullptr;
    exec::DeleteMsgPort(Nebulith.timerPort);
    Nebulith.timerPort = nullptr;
}

void CloseDisplay() noexcept
{
    if (Nebulith.ownScreen)
        CloseOwnScreen();
    else
        ClosePublicWindow();
}

void ClearBorderRows() noexcept
{
    const std::size_t w = std::size_t(Nebulith.settings.width);
    const std::size_t rows = Nebulith.settings.borderRows;
    const std::size_t picture = w * std::size_t(Nebulith.settings.height);
    // Limited to the whole picture, so neither fill can run past the frame. With 10 rows at a
    // width of 320, the first and the last 3200 entries are cleared.
    const std::size_t band = std::min(rows * w, picture);
    for (auto &frame : Nebulith.effect.buffers.frames) {
        // Skips a buffer that cannot hold a picture of the current size, such as an empty one.
        if (frame.size() < picture)
            continue;
        std::fill_n(frame.begin(), band, 0);
        std::fill_n(frame.begin() + std::ptrdiff_t(picture - band), band, 0);
    }
}

// Only collects wishes in requests. The display is changed by ApplyDisplayRequests after this
// loop, because closing the window here would take away the port being read.
void HandleWindowMessages(KeyRequests &requests) noexcept
{
    while (Nebulith.window) {
        gui::IntuiMessage *msg = gui::GT_GetIMsg(gui::WindowUserPort(Nebulith.window));
        if (!msg)
            return;
        // Both values are copied first, as the message may not be touched after its reply.
        const std::uint32_t cls = msg->cls;
        const std::uint16_t code = msg->code;
        gui::GT_ReplyIMsg(msg);
        if (cls == gui::IDCMP_CLOSEWINDOW) {
            requests.quit = true;
            return;
        }
        if (cls != gui::IDCMP_RAWKEY)
            continue;
        if (code == kEscapeKey)
            requests.quit = true;
        char key = 0;
        // Keys that map to no character, or to more than the one that fits, are ignored.
        if (gui::MapRawKey(code, 0, &key, 1) == 1)
            HandleKey(key, requests);
    }
}

} // namespace

std::uint32_t BorderRowsFor(std::uint32_t screenSize, std::int32_t height) noexcept
{
    // Also keeps the unsigned subtraction below from wrapping for sizes over 100.
    if (screenSize >= 100)
        return 1;
    // The share of the height left blank is split between the top and bottom bands, hence 200 and
    // not 100: size 66 at height 480 gives 34 * 480 / 200 = 81 rows in each.
    const std::uint32_t rows = (100 - screenSize) * std::uint32_t(height) / 200;
    return std::clamp<std::uint32_t>(rows, 1, 200);
}

// Without an icon, or without a given tool type, the defaults of NebulithSettings stand. The
// ranges are enforced at the end, whatever the source of a value.
NebulithSettings ReadNebulithToolTypes(int argc, const char *const *argv) noexcept
{
    NebulithSettings s;
    gui::DiskObject *icon = argc > 0 && argv && argv[0] ? gui::GetDiskObject(argv[0]) : nullptr;
    if (icon) {
        const gui::ToolTypes *types = &icon->toolTypes;
        if (const auto v = gui::FindToolType(types, "AUTOICONIFY"))
            s.autoIconify = utility::Stricmp(*v, "yes") == 0 ? 1 : 0;
        if (const auto v = gui::FindToolType(types, "MAXFPS"))
            s.maxFps = ParseUnsigned(*v);
        // Has to come before SCREENSIZE, since it sets a size of its own that an explicit
        // SCREENSIZE then replaces. Any value but "high" selects 320 x 240.
        if (const auto v = gui::FindToolType(types, "RESOLUTION")) {
            const bool high = utility::Stricmp(*v, "high") == 0;
            s.width = high ? 640 : 320;
            s.height = high ? 480 : 240;
            s.screenSize = high ? 66 : 100;
        }
        if (const auto v = gui::FindToolType(types, "SCREENSIZE"))
            s.screenSize = ParseUnsigned(*v);
        if (const auto v = gui::FindToolType(types, "LEFTEDGE"))
            s.leftEdge = std::int32_t(ParseUnsigned(*v));
        if (const auto v = gui::FindToolType(types, "TOPEDGE"))
            s.topEdge = std::int32_t(ParseUnsigned(*v));
        if (const auto v = gui::FindToolType(types, "SCREEN"))
            s.useWindow = utility::Stricmp(*v, "workbench") == 0 || utility::Stricmp(*v, "wb") == 0;
        gui::FreeDiskObject(icon);
    }
    // Zero, which is also what unreadable text gives, means the upper limit; it must not stay,
    // because StartFrameTimer divides by this value.
    if (s.maxFps == 0 || s.maxFps > 999)
        s.maxFps = 999;
    s.screenSize = std::clamp<std::uint32_t>(s.screenSize, 25, 100);
    // Both values derive from the final height and the clamped size, so they are worked out last.
    s.borderRows = BorderRowsFor(s.screenSize, s.height);
    s.halfHeight = std::uint32_t(s.height) / 2;
    return s;
}

plugclient::PluginProgram NebulithProgram(int argc, const char *const *argv) noexcept
{
    // Has to precede init, which opens these libraries by name.
    RegisterNebulithServices();
    plugclient::PluginProgram program;
    program.wantSamples = true;
    program.windowStatePort = true;
    // The tool types are read here as well as in NebulithInit, because the client needs this
    // answer in the program record before init runs.
    program.wantWindowState = ReadNebulithToolTypes(argc, argv).autoIconify != 0;
    // Scripts that start Nebulith read its window-state mask from here,
    // with AUTOICONIFY or without.
    program.announceWindowStateMask = [](std::uint32_t mask) {
        std::printf("TarnWinMask=0x%08lX\n", static_cast<unsigned long>(mask));
        // Output to a pipe or a file is buffered, so without the flush a waiting script might not
        // see the line while the program runs.
        std::fflush(stdout);
    };
    // Captures the argv pointer and not the strings, so the array must live until init has run;
    // that of main does.
    program.init = [argc, argv] { return NebulithInit(argc, argv); };
    program.loop = [] {
        Nebulith.port = plugclient::AttachedPortSide();
        NebulithLoop();
    };
    program.cleanup = [] { NebulithCleanup(); };
    return program;
}

void RegisterNebulithServices() noexcept
{
    // Version 53 satisfies the 51 that NebulithInit asks for.
    for (const char *name : kLibraryNames) {
        (void)exec::RegisterLibrary(name, 53, 0, nullptr);
        (void)exec::RegisterInterface(name, "main", 1, nullptr);
    }
}

// Overwrites the state without closing anything, so NebulithCleanup has to come first or the
// handles held there are lost.
void ResetNebulith() noexcept
{
    Nebulith = NebulithState();
    NebulithCount.timerTicks = 0;
    NebulithCount.framesRendered = 0;
}

// Returns at the first failure without undoing earlier steps. What was opened stays recorded in
// the state, where NebulithCleanup finds it and passes over what is missing.
bool NebulithInit(int argc, const char *const *argv) noexcept
{
    for (std::size_t i = 0; i < Nebulith.libraries.size(); ++i) {
        Nebulith.libraries[i] = exec::OpenLibrary(kLibraryNames[i], kLibraryVersion);
        if (!Nebulith.libraries[i] || !exec::GetInterface(Nebulith.libraries[i], "main", 1)) {
            plugclient::ShowPluginRequester(std::string("Can't open ") + kLibraryNames[i] + "!", "Abort");
            return false;
        }
    }
    (void)exec::SetTaskPri(exec::FindTask(nullptr), kOwnPriority);
    Nebulith.settings = ReadNebulithToolTypes(argc, argv);
    const bool buffers = Nebulith.effect.buffers.Allocate();
    const bool timerReady = OpenFrameTimer();
    // The drawing writes into every buffer unconditionally: any of them missing fails.
    if (!buffers || !timerReady) {
        plugclient::ShowPluginRequester("Out of memory for graphics buffers!", "Abort");
        return false;
    }
    std::srand(unsigned(std::time(nullptr)));
    ResetEffect(Nebulith.effect);
    if (!(Nebulith.settings.useWindow ? OpenPublicWindow() : OpenOwnScreen()))
        return false;
    // The map depends on the picture size, so ApplyDisplayRequests builds it again after a size
    // change.
    BuildZoomMap(Nebulith.effect.buffers.activeMap, Nebulith.settings.width, Nebulith.settings.height);
    DrawTitle(Nebulith.effect, Geometry());
    return true;
}

bool OpenOwnScreen() noexcept
{
    // Keeps the setting in line with the display in use, also when a key and not the icon chose
    // it.
    Nebulith.settings.useWindow = false;
    const NebulithSettings &s = Nebulith.settings;
    const std::uint32_t mode = gui::BestModeID(s.width, s.height, 16);
    if (mode == gui::INVALID_ID) {
        plugclient::ShowPluginRequester("Could not find suitable screen mode!", "Abort");
        return false;
    }
    gui::NewScreen ns;
    ns.title = kTitle;
    ns.width = s.width;
    ns.height = s.height;
    ns.depth = 16;
    ns.displayId = mode;
    Nebulith.screen = gui::OpenScreen(ns);
    if (!Nebulith.screen) {
        plugclient::ShowPluginRequester("Could not open screen!", "Abort");
        return false;
    }
    // Set before the window is tried: if that fails, CloseDisplay must still see an own screen and
    // close it, not unlock it.
    Nebulith.ownScreen = true;
    gui::NewWindow nw;
    nw.width = s.width;
    nw.height = s.height;
    nw.flags = gui::WFLG_BACKDROP | gui::WFLG_BORDERLESS | gui::WFLG_ACTIVATE;
    // This window has no close gadget, so no close message is asked for; the keys arrive as raw
    // keys.
    nw.idcmp = gui::IDCMP_RAWKEY | gui::IDCMP_ACTIVEWINDOW | gui::IDCMP_INACTIVEWINDOW;
    nw.title = kTitle;
    nw.screen = Nebulith.screen;
    Nebulith.window = gui::OpenWindow(nw);
    if (!Nebulith.window) {
        plugclient::ShowPluginRequester("Could not open window!", "Abort");
        return false;
    }
    Nebulith.rp = gui::WindowRastPort(Nebulith.window);
    Nebulith.windowMask = exec::PortSignalMask(gui::WindowUserPort(Nebulith.window));
    gui::SetWindowPointer(Nebulith.window, gui::PointerKind::Invisible);
    return true;
}

bool OpenPublicWindow() noexcept
{
    Nebulith.settings.useWindow = true;
    // Takes the lock only when none is held, so that the single unlock in ClosePublicWindow
    // matches it.
    if (!Nebulith.screen) {
        Nebulith.screen = gui::LockPubScreen("TARNVALE");
        if (!Nebulith.screen)
            Nebulith.screen = gui::LockPubScreen("");
        if (!Nebulith.screen) {
            plugclient::ShowPluginRequester("Could not open screen!", "Abort");
            return false;
        }
        Nebulith.ownScreen = false;
    }
    if (Nebulith.window)
        return true;
    if (!ReopenPublicWindow()) {
        plugclient::ShowPluginRequester("Could not open window!", "Abort");
        return false;
    }
    return true;
}

// Opens the window at the place CloseNebulithWindow remembered. It needs the screen locked already
// and shows no message on failure; its callers do that.
bool ReopenPublicWindow() noexcept
{
    if (Nebulith.window)
        return true;
    const NebulithSettings &s = Nebulith.settings;
    gui::NewWindow nw;
    nw.left = s.leftEdge;
    nw.top = s.topEdge;
    nw.width = s.width;
    nw.height = s.height;
    nw.title = kTitle;
    nw.screenTitle = kTitle;
    nw.screen = Nebulith.screen;
    nw.flags = gui::WFLG_DRAGBAR | gui::WFLG_DEPTHGADGET | gui::WFLG_CLOSEGADGET | gui::WFLG_ACTIVATE;
    nw.idcmp = gui::IDCMP_CLOSEWINDOW | gui::IDCMP_RAWKEY | gui::IDCMP_ACTIVEWINDOW | gui::IDCMP_INACTIVEWINDOW;
    Nebulith.window = gui::OpenWindow(nw);
    if (!Nebulith.window)
        return false;
    Nebulith.rp = gui::WindowRastPort(Nebulith.window);
    Nebulith.windowMask = exec::PortSignalMask(gui::WindowUserPort(Nebulith.window));
    return true;
}

void CloseNebulithWindow() noexcept
{
    if (!Nebulith.window)
        return;
    // The position must be read while the window still exists, and it goes into the settings so
    // that the next opening returns there.
    const gui::WindowBox box = gui::GetWindowBox(Nebulith.window);
    Nebulith.settings.leftEdge = box.left;
    Nebulith.settings.topEdge = box.top;
    gui::CloseWindow(Nebulith.window);
    Nebulith.window = nullptr;
    Nebulith.rp = nullptr;
    // A zero mask takes the closed window's signal out of the loop's next Wait.
    Nebulith.windowMask = 0;
}

void ClosePublicWindow() noexcept
{
    CloseNebulithWindow();
    if (Nebulith.screen && !Nebulith.ownScreen)
        gui::UnlockPubScreen(Nebulith.screen);
    // Cleared so that OpenPublicWindow knows it has to lock a screen again.
    Nebulith.screen = nullptr;
}

void CloseOwnScreen() noexcept
{
    // The window has to go before the screen it stands on. Its position is not saved, so the place
    // remembered for the public window survives a spell on the own screen.
    if (Nebulith.window)
        gui::CloseWindow(Nebulith.window);
    Nebulith.window = nullptr;
    Nebulith.rp = nullptr;
    Nebulith.windowMask = 0;
    if (Nebulith.screen && Nebulith.ownScreen)
        (void)gui::CloseScreen(Nebulith.screen);
    Nebulith.screen = nullptr;
    Nebulith.ownScreen = false;
}

void StartFrameTimer() noexcept
{
    // There is a single request, and it may not be sent again while the device still has it.
    if (!Nebulith.timerOpen || Nebulith.timerOutstanding)
        return;
    Nebulith.timerRequest->io_Command = timer::TR_ADDREQUEST;
    Nebulith.timerRequest->io_Flags = 0;
    Nebulith.timerRequest->tr_time.tv_secs = 0;
    // Never faster than the display shows pictures, whatever MAXFPS allows.
    const std::uint32_t refreshHz = std::uint32_t(std::max(1, gui::DisplayRefreshHz()));
    // For the E-clock unit this field counts ticks, not microseconds: at 1000000 ticks a second,
    // MAXFPS 999 on a 50 Hz display gives 1000000 / 50 = 20000 ticks.
    Nebulith.timerRequest->tr_time.tv_micro =
        Nebulith.eclockFrequency / std::min(Nebulith.settings.maxFps, refreshHz);
    exec::SendIO(Nebulith.timerRequest);
    Nebulith.timerOutstanding = true;
}

void HandleKey(char key, KeyRequests &requests) noexcept
{
    NebulithSettings &s = Nebulith.settings;
    switch (key) {
    case 'f':
        Nebulith.effect.fpsOverlay = !Nebulith.effect.fpsOverlay;
        break;
    case 'i':
        Nebulith.effect.titleCounter = 0;
        break;
    case 's':
        requests.switchDisplay = true;
        break;
    case ' ':
        requests.switchSize = true;
        break;
    case '+':
        // Fewer border rows mean a taller picture, so plus counts down; the check after the switch
        // lifts a zero to 1.
        --s.borderRows;
        break;
    case '-':
        ++s.borderRows;
        break;
    default:
        break;
    }
    if (s.borderRows == 0)
        s.borderRows = 1;
    // Leaves at least 20 picture rows between the bands: at height 240 the limit is 120 - 10 = 110
    // rows each.
    if (s.borderRows > s.halfHeight - 10)
        s.borderRows = s.halfHeight - 10;
    ClearBorderRows();
}

// Returns false when the new display does not open. The old one is closed by then, so the loop has
// to end.
bool ApplyDisplayRequests(const KeyRequests &requests) noexcept
{
    NebulithSettings &s = Nebulith.settings;
    if (requests.switchDisplay) {
        // Read before CloseDisplay, which clears ownScreen.
        const bool toWindow = Nebulith.ownScreen;
        CloseDisplay();
        if (!(toWindow ? OpenPublicWindow() : OpenOwnScreen()))
            return false;
    }
    if (requests.switchSize) {
        if (s.width == 320) {
            s.width = 640;
            s.height = 480;
            // The band scales with the height and keeps its share: 20 of 240 rows become 40 of
            // 480.
            s.borderRows *= 2;
        } else {
            s.width = 320;
            s.height = 240;
            s.borderRows /= 2;
        }
        const bool window = !Nebulith.ownScreen;
        CloseDisplay();
        if (!(window ? OpenPublicWindow() : OpenOwnScreen()))
            return false;
        s.halfHeight = std::uint32_t(s.height) / 2;
        // Each layer keeps its figure but draws new random parameters for it.
        for (FigureLayer &layer : Nebulith.effect.layers)
            InitFigure(layer.figure, layer);
        BuildZoomMap(Nebulith.effect.buffers.activeMap, s.width, s.height);
    }
    return true;
}

// Follows the player's main window. If the window cannot be opened again the program runs on
// without drawing, and the next open state tries once more.
void ApplyWindowState(bool mainOpen) noexcept
{
    if (Nebulith.ownScreen)
        return; // only acknowledged on an own screen
    if (!mainOpen) {
        CloseNebulithWindow(); // the public screen stays locked
    } else if (!Nebulith.window && !ReopenPublicWindow()) {
        plugclient::ShowPluginRequester("Could not open window!", "Abort");
    }
}

// Each pass handles the timer, start, break, window state and keys before it draws, so a frame is
// made with the display and settings those steps left behind.
void NebulithLoop() noexcept
{
    for (;;) {
        const plugclient::PortSide &port = Nebulith.port;
        const std::uint32_t timerMask = exec::PortSignalMask(Nebulith.timerPort);
        // The masks are gathered anew on every pass, because windowMask changes when the window
        // closes or opens.
        const std::uint32_t got = exec::Wait(port.dataMask | port.infoMask | exec::SIGBREAKF_CTRL_C |
                                             Nebulith.windowMask | timerMask | port.windowStateMask);
        // The signal alone proves nothing; only the request taken off the port counts as a tick
        // and lets the timer start again.
        if ((got & timerMask) && Nebulith.timerOutstanding) {
            if (exec::GetMsg(Nebulith.timerPort)) {
                Nebulith.timerOutstanding = false;
                ++NebulithCount.timerTicks;
            }
        }
        // The first data signal starts the animation. Its frame waits for the first tick, since
        // StartFrameTimer has just sent the request.
        if ((got & port.dataMask) && !Nebulith.started) {
            Nebulith.started = true;
            StartFrameTimer();
            for (FigureLayer &layer : Nebulith.effect.layers)
                InitFigure(layer.figure, layer);
        }
        if (got & exec::SIGBREAKF_CTRL_C)
            return;
        // The client has answered the player already, so a requester here
        // holds nobody up.
        if ((got & port.windowStateMask) && port.takeWindowState) {
            if (const auto open = port.takeWindowState())
                ApplyWindowState(*open);
        }
        KeyRequests requests;
        HandleWindowMessages(requests);
        if (!requests.quit && !ApplyDisplayRequests(requests))
            requests.quit = true;
        if (requests.quit)
            return;
        // Every tick draws a frame, new data or not: the picture keeps
        // moving on its own while the player pauses or stops.
        if (Nebulith.started && !Nebulith.timerOutstanding) {
            // Started before the drawing, so the time spent on the picture counts towards the
            // interval and does not lengthen it.
            StartFrameTimer();
            // Without a window the timer keeps running and only the drawing is left out, so frames
            // resume when the window is back.
            if (Nebulith.window) {
                if (port.takeData)
                    (void)port.takeData(Nebulith.lastFrame);
                RenderFrame(Nebulith.effect, Geometry(), Nebulith.lastFrame.samples, Nebulith.rp, &MeasureFps,
                            nullptr);
                ++NebulithCount.framesRendered;
            }
        }
    }
}

void NebulithCleanup() noexcept
{
    // The display goes first, then the buffers, the timer and finally the libraries. After a
    // failed start ownScreen may be false with no screen at all; ClosePublicWindow then finds
    // nothing to close.
    CloseDisplay();
    Nebulith.effect.buffers = EffectBuffers();
    CloseFrameTimer();
    for (exec::Library *&library : Nebulith.libraries) {
        if (library)
            exec::CloseLibrary(library);
        library = nullptr;
    }
}

} // namespace nebulith
