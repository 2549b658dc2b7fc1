// Flarix's start-up, effect window, loop and clean-up.
#include "plugins/flarix/FlarixProgram.h"
#include "plugins/client/FramePacing.h"

#include <algorithm>

#include "platform/asl/Asl.h"
#include "platform/exec/Exec.h"
#include "platform/gui/GadTools.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/GuiMessages.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/gui/Icon.h"
#include "platform/utility/Utility.h"

namespace flarix {

// The start-up, the loop, both window handlers and the clean-up share this one record. A null
// window pointer in it means that the window is closed, and the functions below test for that.
FlarixState Flarix;

namespace {

constexpr std::uint16_t kProgramEscapeKey = 0x45;

bool IsYes(std::string_view value) noexcept
{
    return utility::Stricmp(value, "yes") == 0;
}

// Keeps workWidth and workHeight equal to the real window, as RenderEffect scales to them without
// asking the window again.
void SetWorkingSizeFromWindow() noexcept
{
    const gui::WindowBox box = gui::GetWindowBox(Flarix.effectWindow);
    Flarix.workWidth = std::uint16_t(box.width);
    Flarix.workHeight = std::uint16_t(box.height);
}

void HandleEffectWindow() noexcept
{
    // Empties the port, since one signal can stand for several messages. A quit only sets the
    // flag; FlarixLoop acts on it once both windows have been served.
    while (Flarix.effectWindow) {
        gui::IntuiMessage *msg = gui::GT_GetIMsg(gui::WindowUserPort(Flarix.effectWindow));
        if (!msg)
            break;
        // The fields are copied before the reply, because the message belongs to its sender again
        // afterwards.
        const std::uint32_t cls = msg->cls;
        const std::uint16_t code = msg->code;
        gui::GT_ReplyIMsg(msg);
        switch (cls) {
        case gui::IDCMP_NEWSIZE:
            SetWorkingSizeFromWindow();
            break;
        case gui::IDCMP_MOUSEBUTTONS:
            // The right button arrives here as a mouse event because the window is opened with
            // WFLG_RMBTRAP; otherwise it would call up the menus.
            if (code == gui::MENUDOWN)
                (void)OpenConfigWindow();
            break;
        case gui::IDCMP_CLOSEWINDOW:
            Flarix.quit = true;
            break;
        case gui::IDCMP_RAWKEY:
            if (code == kProgramEscapeKey)
                Flarix.quit = true;
            break;
        default:
            break;
        }
    }
}

void HandleConfigWindow() noexcept
{
    // The window is tested on every turn, before its port is used, so an event that clears the
    // pointer ends the loop.
    while (Flarix.configWindow) {
        gui::IntuiMessage *msg = gui::GT_GetIMsg(gui::WindowUserPort(Flarix.configWindow));
        if (!msg)
            break;
        const std::uint32_t cls = msg->cls;
        const std::uint16_t code = msg->code;
        // The gadget pointer too must be taken out before the reply; the event is handled only
        // after it.
        const gui::Gadget *gadget = msg->gadget;
        gui::GT_ReplyIMsg(msg);
        HandleConfigEvent(cls, code, gadget);
    }
}

} // namespace

// Registration comes first because FlarixInit opens the graphics library. The tool types are read
// here, not in FlarixInit, since their answer decides wantWindowState in the record that is
// returned.
plugclient::PluginProgram FlarixProgram(int argc, const char *const *argv) noexcept
{
    RegisterFlarixServices();
    Flarix.autoIconify = ReadFlarixToolTypes(argc, argv);
    plugclient::PluginProgram program;
    program.wantSamples = true;
    program.windowStatePort = true;
    program.wantWindowState = Flarix.autoIconify != 0;
    program.init = [] { return FlarixInit(); };
    program.loop = [] {
        // The port side is copied in just before the loop, which builds its wait mask from it.
        Flarix.port = plugclient::AttachedPortSide();
        FlarixLoop();
    };
    program.cleanup = [] { FlarixCleanup(); };
    return program;
}

void RegisterFlarixServices() noexcept
{
    (void)exec::RegisterLibrary(kGraphicsLibrary, 53, 0, nullptr);
    (void)exec::RegisterInterface(kGraphicsLibrary, "main", 1, nullptr);
    (void)exec::RegisterLibrary(kColorWheelClass, 53, 0, nullptr);
    (void)exec::RegisterLibrary(kGradientSliderClass, 53, 0, nullptr);
}

// The old picture is freed with the old record, but windows, screen lock and library are plain
// pointers that would simply be forgotten. Call it only after FlarixCleanup.
void ResetFlarix() noexcept
{
    Flarix = FlarixState();
}

std::int16_t ReadFlarixToolTypes(int argc, const char *const *argv) noexcept
{
    std::int16_t flag = 0;
    if (argc > 0 && argv && argv[0]) {
        if (gui::DiskObject *icon = gui::GetDiskObject(argv[0])) {
            if (const auto value = gui::FindToolType(&icon->toolTypes, "AUTOICONIFY"))
                flag = IsYes(*value) ? 1 : 0;
            gui::FreeDiskObject(icon);
        }
    }
    // The argument array decides where it exists; a shell start without
    // words has none and keeps what the icon said.
    if (gui::ToolTypes *array = gui::ArgArrayInit(argc, argv)) {
        // An array without the entry yields the default and so 1, even if the icon said no.
        flag = IsYes(gui::ArgString(array, "AUTOICONIFY", "yes")) ? 1 : 0;
        gui::ArgArrayDone(array);
    }
    return flag;
}

// Each step leaves its result in Flarix, so after an early return FlarixCleanup can still find and
// release what was opened.
bool FlarixInit() noexcept
{
    Flarix.graphics = exec::OpenLibrary(kGraphicsLibrary, kGraphicsVersion);
    if (!Flarix.graphics)
        return false;
    // The defaults go in before the load, so the settings hold usable values beforehand.
    Flarix.settings = DefaultSettings();
    LoadFlarixPrefs(kDefaultSettingsFile);
    Flarix.screen = gui::LockPubScreen("TARNVALE");
    if (!Flarix.screen)
        Flarix.screen = gui::LockPubScreen("");
    if (!Flarix.screen)
        return false;
    Flarix.workWidth = Flarix.settings.Word(kEffectWidth);
    Flarix.workHeight = Flarix.settings.Word(kEffectHeight);
    // The size has just been taken from the settings, so OpenFlarixWindow need not take it again.
    Flarix.loadedSize = false;
    if (!OpenFlarixWindow()) {
        plugclient::ShowPluginRequester("Couldn't open window!", "Abort");
        return false;
    }
    asl::FileRequesterTags tags;
    tags.screen = Flarix.screen;
    tags.rejectIcons = true;
    tags.initialDrawer = "PROGDIR:";
    tags.initialPattern = kSettingsPattern;
    tags.doPatterns = true;
    Flarix.fileRequester = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    if (!Flarix.fileRequester) {
        plugclient::ShowPluginRequester("Couldn't allocate file requester!", "Abort");
        return false;
    }
    // Makes the first frame start on black, with no lines or peaks left over.
    ResetEffectPicture(*Flarix.picture);
    // Runs this task at the priority of the drawing task; if there is no such task, the priority
    // stays as it is.
    if (exec::Task *draw = exec::FindTask("Tarnvale DrawTask"))
        (void)exec::SetTaskPri(exec::FindTask(nullptr), exec::TaskPri(draw));
    return true;
}

bool OpenFlarixWindow() noexcept
{
    if (Flarix.effectWindow)
        return true;
    // Without a newly loaded size, a window that is opened again keeps the size it had when it was
    // closed. The position comes from the settings each time.
    if (Flarix.loadedSize) {
        Flarix.workWidth = Flarix.settings.Word(kEffectWidth);
        Flarix.workHeight = Flarix.settings.Word(kEffectHeight);
        Flarix.loadedSize = false;
    }
    gui::NewWindow nw;
    nw.left = Flarix.settings.Word(kEffectLeft);
    nw.top = Flarix.settings.Word(kEffectTop);
    nw.width = Flarix.workWidth;
    nw.height = Flarix.workHeight;
    // The limits run from the picture's own size, 256 x 128, to eight times that in each
    // direction.
    nw.minWidth = 256;
    nw.minHeight = 128;
    nw.maxWidth = 2048;
    nw.maxHeight = 1024;
    // WFLG_GIMMEZEROZERO gives the inside its own origin, so ShowEffectPicture can write at 0, 0
    // without covering the borders.
    nw.flags = gui::WFLG_DRAGBAR | gui::WFLG_DEPTHGADGET | gui::WFLG_SIZEGADGET | gui::WFLG_CLOSEGADGET |
               gui::WFLG_ACTIVATE | gui::WFLG_GIMMEZEROZERO | gui::WFLG_RMBTRAP;
    nw.idcmp = gui::IDCMP_NEWSIZE | gui::IDCMP_MOUSEBUTTONS | gui::IDCMP_CLOSEWINDOW | gui::IDCMP_RAWKEY;
    nw.title = kWindowTitle;
    nw.screenTitle = kWindowTitle;
    nw.screen = Flarix.screen;
    Flarix.effectWindow = gui::OpenWindow(nw);
    if (!Flarix.effectWindow)
        return false;
    Flarix.effectPort = gui::WindowRastPort(Flarix.effectWindow);
    Flarix.effectMask = exec::PortSignalMask(gui::WindowUserPort(Flarix.effectWindow));
    // The size limits may have moved what was asked for.
    SetWorkingSizeFromWindow();
    return true;
}

// The port and the mask go with the window: a mask of 0 adds nothing to the loop's Wait, and the
// null window makes RenderEffect return at once.
void CloseFlarixWindow() noexcept
{
    if (!Flarix.effectWindow)
        return;
    gui::CloseWindow(Flarix.effectWindow);
    Flarix.effectWindow = nullptr;
    Flarix.effectPort = nullptr;
    Flarix.effectMask = 0;
}

void RenderEffect(const plugclient::PortFrame &frame) noexcept
{
    if (!Flarix.effectWindow)
        return;
    // Each call fades and ages the picture by one step, so the rate of calls sets the speed of the
    // effect.
    DrawEffectFrame(*Flarix.picture, Flarix.settings, frame.left, frame.right);
    ShowEffectPicture(*Flarix.picture, Flarix.effectPort, Flarix.workWidth, Flarix.workHeight);
}

// Repeating a state does no harm, as both functions return early when there is nothing to change.
void ApplyWindowState(bool mainOpen) noexcept
{
    if (mainOpen)
        (void)OpenFlarixWindow(); // a failure leaves the program without a window until the next message
    else
        CloseFlarixWindow();
}

void FlarixLoop() noexcept
{
    // A quit left over from an earlier run would end the loop on its first pass.
    Flarix.quit = false;
    // At most one frame a display refresh, each for new data.
    plugclient::FramePacer pacer;
    plugclient::InitFramePacer(pacer, gui::DisplayRefreshHz());
    for (;;) {
        const plugclient::PortSide &port = Flarix.port;
        // The masks are gathered anew on each turn, since either window may have opened or closed
        // meanwhile.
        const std::uint32_t got = exec::Wait(Flarix.effectMask | port.dataMask | exec::SIGBREAKF_CTRL_C |
                                             port.infoMask | Flarix.configMask | port.windowStateMask);
        if (got & exec::SIGBREAKF_CTRL_C)
            Flarix.quit = true;
        // The client has answered the player already; only the state is ours.
        if ((got & port.windowStateMask) && port.takeWindowState) {
            if (const auto open = port.takeWindowState())
                ApplyWindowState(*open);
        }
        HandleEffectWindow();
        HandleConfigWindow();
        if (Flarix.quit)
            return;
        // Done after HandleConfigWindow has emptied its port, so this close cannot pull the window
        // away in the middle of that loop.
        if (Flarix.closeRequest) {
            CloseConfigWindow();
            Flarix.closeRequest = false;
        }
        plugclient::PortFrame frame;
        if ((got & port.dataMask) && port.takeData && port.takeData(frame))
            plugclient::NoteData(pacer, frame.left, frame.right, frame.samples);
        // The order of the tests matters: the pacer is asked for a frame only when there is a
        // window to draw in.
        if (Flarix.effectWindow && port.takeData && plugclient::TakeFrame(pacer) && port.takeData(frame))
            RenderEffect(frame);
    }
}

// Releases in the reverse order of FlarixInit: the requester and the windows go before the lock on
// the screen they use. Cleared pointers keep a second call from releasing the windows, the screen
// or the library twice.
void FlarixCleanup() noexcept
{
    if (Flarix.configWindow)
        CloseConfigWindow();
    asl::FreeAslRequest(Flarix.fileRequester);
    Flarix.fileRequester = nullptr;
    CloseFlarixWindow();
    if (Flarix.screen)
        gui::UnlockPubScreen(Flarix.screen);
    Flarix.screen = nullptr;
    if (Flarix.graphics)
        exec::CloseLibrary(Flarix.graphics);
    Flarix.graphics = nullptr;
}

} // namespace flarix
