/*
 * Opens a screen and a window, then turns signals into drawing until a break signal or Esc ends
 * the loop. PanoglowProgram packs the three stages as callbacks, and they share the global
 * Panoglow: PanoglowInit fills it, PanoglowLoop works from it and PanoglowCleanup releases what it
 * records. Window messages change only flags and the column layout, which the next frame picks up.
 * The loop and the drawing functions use Panoglow.window without a test, so they need an init that
 * returned true.
 */
#include "plugins/panoglow/PanoglowProgram.h"

#include "plugins/client/FramePacing.h"
#include "plugins/client/PluginDraw.h"
#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/Gui.h"
#include "platform/gui/Icon.h"

#include <strings.h>

#include <string>

PanoglowState Panoglow;

namespace {

constexpr std::uint16_t kRawKeyF1 = 0x50, kRawKeyF2 = 0x51, kRawKeyF3 = 0x52, kRawKeyEsc = 0x45;

// The length test is needed because strncasecmp compares just a.size() characters here and would
// take "to" for "top"; the view needs no terminating zero.
bool Same(std::string_view a, const char *b) noexcept
{
    const std::string_view bv(b);
    return a.size() == bv.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

std::string IconName(int argc, const char *const *argv)
{
    std::string name = "Panoglow";
    if (argc > 0 && argv && argv[0] && *argv[0]) {
        const std::string_view path(argv[0]);
        name = std::string(path.substr(path.find_last_of('/') + 1));
    }
    return "PROGDIR:" + name;
}

void Fail(const char *text) noexcept { plugclient::ShowPluginRequester(text, "Abort"); }

} // namespace

// Case is ignored, and every value other than "yes", an empty one included, turns the setting off.
void ApplyPanoglowAutoIdle(PanoglowSettings &settings, std::string_view value) noexcept
{
    settings.autoIdle = Same(value, "yes");
}

// A word that is none of the three leaves the position as it was.
void ApplyPanoglowTrackInfo(PanoglowSettings &settings, std::string_view value) noexcept
{
    if (Same(value, "top"))
        settings.titlePosition = TITLE_Top;
    else if (Same(value, "bottom"))
        settings.titlePosition = TITLE_Bottom;
    else if (Same(value, "off"))
        settings.titlePosition = TITLE_Off;
}

PanoglowSettings ReadPanoglowToolTypes(int argc, const char *const *argv) noexcept
{
    PanoglowSettings settings;
    gui::DiskObject *icon = nullptr;
    try {
        icon = gui::GetDiskObject(IconName(argc, argv));
    } catch (...) {
    }
    if (icon) {
        if (auto v = gui::FindToolType(&icon->toolTypes, "AUTOIDLE"))
            ApplyPanoglowAutoIdle(settings, *v);
        if (auto v = gui::FindToolType(&icon->toolTypes, "TRACKINFO"))
            ApplyPanoglowTrackInfo(settings, *v);
        gui::FreeDiskObject(icon);
    }
    if (gui::ToolTypes *args = gui::ArgArrayInit(argc, argv)) {
        // The defaults matter: once an argument array exists, a missing AUTOIDLE counts as "yes"
        // and a missing TRACKINFO as "top", replacing what the icon set. An icon's "bottom"
        // therefore lasts only when ArgArrayInit returns null or TRACKINFO holds an unknown word.
        ApplyPanoglowAutoIdle(settings, gui::ArgString(args, "AUTOIDLE", "yes"));
        ApplyPanoglowTrackInfo(settings, gui::ArgString(args, "TRACKINFO", "top"));
        gui::ArgArrayDone(args);
    }
    return settings;
}

// Each failure returns false with the earlier steps still recorded in Panoglow, so PanoglowCleanup
// can undo a partial start.
bool PanoglowInit(int argc, const char *const *argv) noexcept
{
    Panoglow.settings = ReadPanoglowToolTypes(argc, argv);
    Panoglow.columns = PanoglowColumns{};
    Panoglow.running = true;
    Panoglow.quit = false;
    const std::uint32_t mode = gui::BestModeID(kPanoglowScreenWidth, kPanoglowScreenHeight, 16);
    if (mode == gui::INVALID_ID) {
        Fail("Could not find 640x480x8 screen mode!");
        return false;
    }
    gui::NewScreen ns;
    ns.width = kPanoglowScreenWidth;
    ns.height = kPanoglowScreenHeight;
    ns.depth = 16;
    ns.displayId = mode;
    ns.quiet = true;
    ns.sharePens = true;
    Panoglow.screen = gui::OpenScreen(ns);
    if (!Panoglow.screen) {
        Fail("Could not open screen!");
        return false;
    }
    gui::NewWindow nw;
    nw.width = kPanoglowScreenWidth;
    nw.height = kPanoglowScreenHeight;
    nw.flags = gui::WFLG_BACKDROP | gui::WFLG_BORDERLESS | gui::WFLG_ACTIVATE;
    nw.idcmp = gui::IDCMP_RAWKEY | gui::IDCMP_ACTIVEWINDOW | gui::IDCMP_INACTIVEWINDOW;
    nw.screen = Panoglow.screen;
    nw.autoAdjust = true;
    Panoglow.window = gui::OpenWindow(nw);
    if (!Panoglow.window) {
        Fail("Could not open window!");
        return false;
    }
    gui::RastPort *rp = gui::WindowRastPort(Panoglow.window);
    gui::SetAPen(rp, kPanoglowBackgroundPen);
    gui::RectFill(rp, 0, 0, kPanoglowScreenWidth - 1, kPanoglowScreenHeight - 1);
    gui::SetWindowPointer(Panoglow.window, gui::PointerKind::Invisible);
    gui::ColorMap *cm = gui::GetColorMap(Panoglow.screen);
    for (int i = 0; i < kPanoglowPenCount; ++i) {
        const PenRgb c = PanoglowPenColour(i);
        Panoglow.pens[std::size_t(i)] = gui::ObtainBestPen(cm, c.r, c.g, c.b, gui::PRECISION_EXACT);
        Panoglow.pensObtained = i + 1;
    }
    Panoglow.picture.leftPeak.fill(0);
    Panoglow.picture.leftBar.fill(0);
    Panoglow.picture.rightPeak.fill(0);
    Panoglow.picture.rightBar.fill(0);
    return true;
}

// The window goes before its screen, and the pens while the screen's colour map still exists.
// Resetting the pointers and the count makes a second call do nothing.
void PanoglowCleanup() noexcept
{
    if (Panoglow.window)
        gui::CloseWindow(Panoglow.window);
    Panoglow.window = nullptr;
    if (Panoglow.screen) {
        gui::ColorMap *cm = gui::GetColorMap(Panoglow.screen);
        for (int i = 0; i < Panoglow.pensObtained; ++i)
            gui::ReleasePen(cm, Panoglow.pens[std::size_t(i)]);
        (void)gui::CloseScreen(Panoglow.screen);
    }
    Panoglow.pensObtained = 0;
    Panoglow.screen = nullptr;
}

// Empties the port even after Esc, so that each message taken is also replied; the answer is read
// from quit after the loop.
bool PanoglowHandleWindow() noexcept
{
    exec::MsgPort *port = gui::WindowUserPort(Panoglow.window);
    while (exec::Message *msg = exec::GetMsg(port)) {
        const auto *im = static_cast<gui::IntuiMessage *>(msg);
        if (im->cls == gui::IDCMP_RAWKEY) {
            switch (im->code) {
            case kRawKeyF1:
                Panoglow.columns = {1, 0};
                break;
            case kRawKeyF2:
                Panoglow.columns = {2, 1};
                break;
            case kRawKeyF3:
                Panoglow.columns = {4, 1};
                break;
            case kRawKeyEsc:
                Panoglow.quit = true;
                break;
            default:
                break;
            }
        }
        if (Panoglow.settings.autoIdle) {
            if (im->cls == gui::IDCMP_ACTIVEWINDOW)
                Panoglow.running = true;
            else if (im->cls == gui::IDCMP_INACTIVEWINDOW)
                Panoglow.running = false;
        } else {
            Panoglow.running = true;
        }
        // This has to come last: after the reply the message belongs to its sender again, so im
        // must not be read below.
        exec::ReplyMsg(msg);
    }
    return Panoglow.quit;
}

void PanoglowDrawData(const plugclient::PluginData &data) noexcept
{
    DrawPanoglowFrame(Panoglow.picture, Panoglow.pens, Panoglow.columns, data.left, data.right);
    gui::WriteChunkyPixels(gui::WindowRastPort(Panoglow.window), kPanoglowPictureLeft, kPanoglowPictureTop,
                           kPanoglowPictureLeft + kPanoglowWidth - 1, kPanoglowPictureTop + kPanoglowHeight - 1,
                           Panoglow.picture.pixels.data(), kPanoglowWidth);
}

void PanoglowDrawTitle(std::string_view title) noexcept
{
    if (Panoglow.settings.titlePosition == TITLE_Off)
        return;
    std::string text;
    try {
        text = plugclient::FormatPluginTitle(title, kPanoglowTitleBytes);
    } catch (...) {
        return;
    }
    gui::RastPort *rp = gui::WindowRastPort(Panoglow.window);
    gui::TextExtentInfo extent = gui::TextExtent(rp, text);
    // A text wider than the screen would start at a negative x, so a short fixed one is measured
    // and drawn instead.
    if (extent.width > kPanoglowScreenWidth - 1) {
        text = "Tarnvale";
        extent = gui::TextExtent(rp, text);
    }
    const PanoglowTitleLayout at = LayoutPanoglowTitle(Panoglow.settings.titlePosition, extent.width, extent.height);
    gui::SetAPen(rp, kPanoglowPeakPen);
    gui::SetBPen(rp, kPanoglowBackgroundPen);
    // JAM2 paints the background of the letters too, so the old title vanishes under the new one;
    // the two fills below clear what a longer one left at the sides. A width of 200 gives x = 220
    // and clears columns 0 to 219 and 420 to 639.
    gui::SetDrMd(rp, gui::JAM2);
    gui::Move(rp, at.x, at.baseline);
    gui::Text(rp, text);
    gui::SetAPen(rp, kPanoglowBackgroundPen);
    gui::RectFill(rp, 0, at.bandTop, at.x - 1, at.bandBottom);
    gui::RectFill(rp, at.x + extent.width, at.bandTop, kPanoglowScreenWidth - 1, at.bandBottom);
}

void PanoglowLoop() noexcept
{
    const std::uint32_t windowMask = exec::PortSignalMask(gui::WindowUserPort(Panoglow.window));
    const plugclient::ClientSignalMasks client = plugclient::ClientSignals();
    // At most one frame a display refresh, each for new data.
    plugclient::FramePacer pacer;
    plugclient::InitFramePacer(pacer, gui::DisplayRefreshHz());
    for (;;) {
        const std::uint32_t got = exec::Wait(windowMask | client.data | client.info | exec::SIGBREAKF_CTRL_C);
        if (got & exec::SIGBREAKF_CTRL_C)
            return;
        // Handled before the data, so a key or an activation change already counts for a frame
        // drawn in this same pass.
        if ((got & windowMask) && PanoglowHandleWindow())
            return;
        plugclient::PluginData data;
        // The pacer is told of new data even while running is false.
        if ((got & client.data) && plugclient::TakePluginData(data))
            plugclient::NoteData(pacer, {data.left, plugclient::kSlotBytes}, {data.right, plugclient::kSlotBytes},
                                 {data.frames, plugclient::kSampleFrames * plugclient::kFrameBytes});
        // The tests run left to right: while idle the pacer is not asked for a frame, and without
        // its consent the data is not taken for drawing. The last picture then stays on the
        // screen.
        if (((got & client.data) && Panoglow.running) && plugclient::TakeFrame(pacer) && plugclient::TakePluginData(data))
            PanoglowDrawData(data);
        // Titles are drawn while idle too; with the title off, the signal is consumed and nothing
        // is fetched.
        if ((got & client.info) && Panoglow.settings.titlePosition != TITLE_Off) {
            std::optional<std::string> title;
            try {
                title = plugclient::TakePluginTitle();
            } catch (...) {
            }
            if (title)
                PanoglowDrawTitle(*title);
        }
    }
}

// The init callback keeps the argv pointer, not a copy of the words, so the array must live until
// init has run.
plugclient::PluginProgram PanoglowProgram(int argc, const char *const *argv)
{
    plugclient::PluginProgram p;
    p.forbidLookup = true;
    p.wantSamples = false;
    p.init = [argc, argv] { return PanoglowInit(argc, argv); };
    p.loop = [] { PanoglowLoop(); };
    p.cleanup = [] { PanoglowCleanup(); };
    return p;
}
