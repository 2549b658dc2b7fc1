/*
 * Shows the spectrum picture in a window on a public screen and runs it from signals. Start-up
 * fills the one global state with the screen lock, the window and the pens; the loop then waits
 * and hands each signal to its handler, and the clean-up gives everything back from the same
 * state. The three steps reach the plug-in client as callbacks, so they must share that global and
 * not locals.
 */
#include "plugins/lumaband/LumabandProgram.h"

#include "plugins/client/FramePacing.h"
#include "plugins/client/PluginDraw.h"
#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/Gui.h"

LumabandState Lumaband;

bool LumabandInit() noexcept
{
    Lumaband.quit = false;
    Lumaband.screen = gui::LockPubScreen("TARNVALE");
    if (!Lumaband.screen)
        Lumaband.screen = gui::LockPubScreen("");
    if (!Lumaband.screen)
        return false;
    gui::NewWindow nw;
    nw.left = 50;
    nw.top = 50;
    nw.width = kLumabandWidth;
    nw.height = kLumabandHeight;
    nw.title = kLumabandWindowTitle;
    nw.screenTitle = kLumabandWindowTitle;
    nw.flags = gui::WFLG_DRAGBAR | gui::WFLG_DEPTHGADGET | gui::WFLG_CLOSEGADGET | gui::WFLG_ACTIVATE;
    nw.idcmp = gui::IDCMP_CLOSEWINDOW | gui::IDCMP_RAWKEY;
    nw.screen = Lumaband.screen;
    Lumaband.window = gui::OpenWindow(nw);
    if (!Lumaband.window)
        return false;
    gui::ColorMap *cm = gui::GetColorMap(Lumaband.screen);
    for (int i = 0; i < kLumabandPenCount; ++i) {
        const PenColour c = LumabandPenColour(i);
        const std::uint8_t pen = gui::ObtainBestPen(cm, c.r, c.g, c.b, gui::PRECISION_ICON);
        if (i < 128)
            Lumaband.pens.gradient[std::size_t(i)] = pen;
        else
            Lumaband.pens.trace = pen;
        // Counted as each pen is stored, so the clean-up releases exactly the pens obtained, and
        // none when the window did not open.
        Lumaband.pensObtained = i + 1;
    }
    // The heights carry over from frame to frame, so a new start has to bring them down to zero
    // itself.
    Lumaband.picture.leftPeak.fill(0);
    Lumaband.picture.leftBar.fill(0);
    Lumaband.picture.rightPeak.fill(0);
    Lumaband.picture.rightBar.fill(0);
    return true;
}

void LumabandCleanup() noexcept
{
    // The pens go back first, while the lock still holds the screen whose colour map they belong
    // to; the window closes before that lock is given up. Each field is reset after its release,
    // so a second call finds nothing left to release.
    if (Lumaband.screen) {
        gui::ColorMap *cm = gui::GetColorMap(Lumaband.screen);
        for (int i = 0; i < Lumaband.pensObtained; ++i)
            gui::ReleasePen(cm, i < 128 ? Lumaband.pens.gradient[std::size_t(i)] : Lumaband.pens.trace);
    }
    Lumaband.pensObtained = 0;
    if (Lumaband.window)
        gui::CloseWindow(Lumaband.window);
    Lumaband.window = nullptr;
    if (Lumaband.screen)
        gui::UnlockPubScreen(Lumaband.screen);
    Lumaband.screen = nullptr;
}

bool LumabandHandleWindow() noexcept
{
    exec::MsgPort *port = gui::WindowUserPort(Lumaband.window);
    // One signal can stand for several messages, so the port is emptied. A message is read before
    // its reply, because after that it belongs to its sender again.
    while (exec::Message *msg = exec::GetMsg(port)) {
        const auto *im = static_cast<gui::IntuiMessage *>(msg);
        if (im->cls == gui::IDCMP_CLOSEWINDOW || (im->cls == gui::IDCMP_RAWKEY && im->code == kRawKeyEsc))
            Lumaband.quit = true;
        exec::ReplyMsg(msg);
    }
    return Lumaband.quit;
}

void LumabandDrawData(const plugclient::PluginData &data) noexcept
{
    DrawLumabandFrame(Lumaband.picture, Lumaband.pens, data.left, data.right, data.frames);
    // The window has no borders of ours: the picture fills it.
    gui::WriteChunkyPixels(gui::WindowRastPort(Lumaband.window), 0, 0, kLumabandWidth - 1, kLumabandHeight - 1,
                           Lumaband.picture.pixels.data(), kLumabandWidth);
}

void LumabandSetTitle(std::string_view title) noexcept
{
    try {
        const std::string text = plugclient::FormatPluginTitle(title, kLumabandTitleBytes);
        gui::SetWindowTitles(Lumaband.window, text, kLumabandScreenTitle);
    } catch (...) {
        // Out of memory: the title stays.
    }
}

void LumabandLoop() noexcept
{
    const std::uint32_t windowMask = exec::PortSignalMask(gui::WindowUserPort(Lumaband.window));
    const plugclient::ClientSignalMasks client = plugclient::ClientSignals();
    // At most one frame a display refresh, each for new data.
    plugclient::FramePacer pacer;
    plugclient::InitFramePacer(pacer, gui::DisplayRefreshHz());
    for (;;) {
        // Wait can return several signals together, so each bit is tested on its own and a break
        // wins over the rest.
        const std::uint32_t got = exec::Wait(windowMask | client.data | client.info | exec::SIGBREAKF_CTRL_C);
        if (got & exec::SIGBREAKF_CTRL_C)
            return;
        if ((got & windowMask) && LumabandHandleWindow())
            return;
        plugclient::PluginData data;
        // The pacer is told of the data before TakeFrame is asked, as its answer decides whether
        // this signal leads to a picture.
        if ((got & client.data) && plugclient::TakePluginData(data))
            plugclient::NoteData(pacer, {data.left, plugclient::kSlotBytes}, {data.right, plugclient::kSlotBytes},
                                 {data.frames, plugclient::kSampleFrames * plugclient::kFrameBytes});
        if ((got & client.data) && plugclient::TakeFrame(pacer) && plugclient::TakePluginData(data))
            LumabandDrawData(data);
        if (got & client.info) {
            // Taking the title may throw; the exception must not leave this noexcept loop, so the
            // title then stays empty and the old one remains in the window.
            std::optional<std::string> title;
            try {
                title = plugclient::TakePluginTitle();
            } catch (...) {
            }
            if (title)
                LumabandSetTitle(*title);
        }
    }
}

plugclient::PluginProgram LumabandProgram()
{
    plugclient::PluginProgram p;
    p.wantSamples = true;
    p.init = [] { return LumabandInit(); };
    p.loop = [] { LumabandLoop(); };
    p.cleanup = [] { LumabandCleanup(); };
    return p;
}
