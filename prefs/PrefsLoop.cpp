// The editor's event loop and its requesters.
#include "prefs/PrefsGadgetValues.h"
#include "prefs/PrefsMain.h"
#include "prefs/PrefsTexts.h"
#include "prefs/PrefsWindow.h"
#include "prefs/SkinChooser.h"
#include "platform/application/Application.h"
#include "platform/asl/Asl.h"
#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/reaction/Reaction.h"

#include <string>

using namespace reaction;

namespace {

// Everything the handlers share during one run of the loop. window is null while the editor is
// iconified, and windowMask belongs to the window as last opened, so Uniconify renews both. result
// starts as PREFS_Quit, so a loop that ends without a Finish makes PrefsMain write nothing.
struct LoopState {
    uint32_t appId = 0;
    Object *windowObject = nullptr;
    const locale::Catalog *catalog = nullptr;
    gui::Window *window = nullptr;
    uint32_t windowMask = 0;
    int32_t result = PREFS_Quit;
    bool done = false;
};

uint32_t WindowMask(Object *windowObject) noexcept
{
    return uint32_t(GetAttrNumber(WINDOW_SigMask, windowObject, 0));
}

const char *LoopText(const LoopState &s, int32_t id) noexcept
{
    return PrefsText(s.catalog, id);
}

// Only marks the end. The window's queue is still drained before the loop looks at done, so a
// second Finish in the same pass replaces the first result.
void Finish(LoopState &s, int32_t result) noexcept
{
    s.done = true;
    s.result = result;
}

// The cleared pointer keeps later calls from using a closed window. When iconifying fails, the
// window is still open and the pointer stays.
void Iconify(LoopState &s) noexcept
{
    if (IconifyPrefsWindow(s.appId, s.windowObject))
        s.window = nullptr;
}

bool Uniconify(LoopState &s) noexcept
{
    s.window = UniconifyPrefsWindow(s.appId, s.windowObject);
    // Without a window the user has nothing left to act on, so the loop ends with result as it
    // stood.
    if (!s.window) {
        s.done = true;
        return false;
    }
    // The reopened window may signal through another bit, so the mask for the next Wait is read
    // afresh.
    s.windowMask = WindowMask(s.windowObject);
    return true;
}

bool IsSelected(PrefsGadgetId id) noexcept
{
    return GetAttrNumber(GA_Selected, PrefsGadgets[id]) != 0;
}

void Deselect(PrefsGadgetId id, gui::Window *window) noexcept
{
    (void)RefreshSetGadgetAttrs(PrefsGadgets[id], window, {{GA_Selected, false}});
}

// The skins of the drawer now in the Skin Path field, the first chosen.
void ListSkinsOfPath(LoopState &s) noexcept
{
    (void)SetAttrs(s.windowObject, {{WINDOW_PointerDelay, true}, {WINDOW_BusyPointer, true}});
    std::optional<TagData> path = GetAttr(GETFILE_Drawer, PrefsGadgets[GID_SkinPath]);
    RefreshSkinChooser(path ? path->text : std::string(), s.catalog);
    (void)RefreshSetGadgetAttrs(PrefsGadgets[GID_SkinName], s.window, {{CHOOSER_Selected, 0}});
    (void)SetAttrs(s.windowObject, {{WINDOW_BusyPointer, false}});
}

// code 1: a path typed into the field and ended with Return; else the
// field's button.
void DirectoryChosen(LoopState &s, PrefsGadgetId id, uint16_t code) noexcept
{
    // A typed path skips the file requester. Any answer but 1 from the requester leaves the skins
    // list as it is.
    if (code != 1 && asl::GetFileRequest(PrefsGadgets[id], s.window) != 1)
        return;
    // Only the skins list depends on a path. The other three fields just hold their text until
    // GadgetsToConfig collects it.
    if (id == GID_SkinPath)
        ListSkinsOfPath(s);
}

void GadgetUp(LoopState &s, uint16_t id, uint16_t code) noexcept
{
    switch (id) {
    case GID_LimitVolume:
        ApplyVolumeLimit(IsSelected(GID_LimitVolume));
        break;
    // Repeat Track excludes both Repeat and Shuffle, while those two may be on together: switching
    // either on clears Repeat Track alone. Switching a box off changes none of the others.
    case GID_RepeatTrack:
        if (IsSelected(GID_RepeatTrack)) {
            Deselect(GID_Repeat, s.window);
            Deselect(GID_Shuffle, s.window);
        }
        ApplySkinRule(IsSelected(GID_UseSkin));
        break;
    case GID_Shuffle:
    case GID_Repeat:
        if (IsSelected(PrefsGadgetId(id)))
            Deselect(GID_RepeatTrack, s.window);
        ApplySkinRule(IsSelected(GID_UseSkin));
        break;
    case GID_UseSkin:
        ApplySkinRule(IsSelected(GID_UseSkin));
        break;
    case GID_SkinPath:
    case GID_PluginPath:
    case GID_FilePath:
    case GID_RecPath:
        DirectoryChosen(s, PrefsGadgetId(id), code);
        break;
    case GID_Save: Finish(s, PREFS_Save); break;
    case GID_Use: Finish(s, PREFS_Use); break;
    case GID_Cancel: Finish(s, PREFS_Cancel); break;
    default: break;
    }
}

void Restore(LoopState &s) noexcept
{
    // Only the ENVARC file is asked, not the ENV one. It is read into a copy, so that neither a
    // missing file nor a refusal touches the record or the gadgets. The first read settles whether
    // there is anything to restore before the user is asked.
    const std::string &name = PrefsProgram.EnvarcName;
    PrefsSettings read = PrefsProgram.Settings;
    if (!ReadPrefsFile(name, read)) {
        (void)ShowPrefsRequester(s.windowObject, LoopText(s, 2), LoopText(s, 3), LoopText(s, 8));
        return;
    }
    // With the built-in "_OK|_Cancel" the left button answers 1, so anything else means no.
    if (ShowPrefsRequester(s.windowObject, LoopText(s, 6), LoopText(s, 7), LoopText(s, 9)) != 1)
        return;
    // What the question was about is the file as it is now.
    if (!ReadPrefsFile(name, read))
        return;
    PrefsProgram.Settings = read;
    ConfigToGadgets(PrefsProgram.Settings, s.catalog);
    WindowRethink(s.windowObject);
}

void Reset(LoopState &s) noexcept
{
    if (ShowPrefsRequester(s.windowObject, LoopText(s, 4), LoopText(s, 5), LoopText(s, 9)) != 1)
        return;
    // Parsing without any file contents yields the defaults. They reach the record and the gadgets
    // only; a file changes when the window later ends with Use or Save.
    PrefsParseConfig(std::nullopt, PrefsProgram.Settings);
    ConfigToGadgets(PrefsProgram.Settings, s.catalog);
    WindowRethink(s.windowObject);
}

void About(LoopState &s) noexcept
{
    // Joining the two texts can run out of memory, and no exception may leave a noexcept function.
    // The requester is then simply not shown.
    try {
        const std::string body = std::string(kPrefsAboutHeader) + LoopText(s, 1);
        (void)ShowPrefsRequester(s.windowObject, LoopText(s, 0), body, LoopText(s, 8));
    } catch (...) {
    }
}

void MenuAction(LoopState &s, uintptr_t action) noexcept
{
    switch (action) {
    case MENU_Restore: Restore(s); break;
    case MENU_Reset: Reset(s); break;
    case MENU_Save: Finish(s, PREFS_Save); break;
    case MENU_Use: Finish(s, PREFS_Use); break;
    case MENU_About: About(s); break;
    case MENU_Iconify: Iconify(s); break;
    case MENU_Quit: Finish(s, PREFS_Quit); break;
    default: break;
    }
}

void MenuPick(LoopState &s, uint16_t code) noexcept
{
    gui::MenuStrip *strip = PrefsWindow.Menu;
    // Several items can be picked in one go, each leading to the next by its select code until
    // MENUNULL. The action travels as a number in the item's user data, where AttachMenu put it.
    while (code != gui::MENUNULL && strip) {
        const auto action = reinterpret_cast<uintptr_t>(gui::ItemUserData(strip, code));
        // Fetched before the action runs, since that may iconify the window or wait in a
        // requester.
        const uint16_t next = gui::ItemNextSelect(strip, code);
        if (action <= MENU_Quit)
            MenuAction(s, action);
        code = next;
    }
}

void RawKey(LoopState &s) noexcept
{
    std::optional<TagData> event = GetAttr(WINDOW_InputEvent, s.windowObject);
    const auto *key = event ? static_cast<const InputEvent *>(event->pointer) : nullptr;
    // Any qualifier bit, such as Shift, makes the test fail, so only the bare key cancels.
    if (key && key->code == 0x45 && key->qualifier == 0)
        Finish(s, PREFS_Cancel);
}

void HandleApplication(LoopState &s, exec::MsgPort *port) noexcept
{
    while (exec::Message *m = exec::GetMsg(port)) {
        // Copied before the reply, after which the message belongs to its sender again.
        const uint32_t type = static_cast<application::ApplicationMessage *>(m)->type;
        exec::ReplyMsg(m);
        switch (type) {
        case application::APPLIBMT_Quit: Finish(s, PREFS_Quit); break;
        case application::APPLIBMT_ForceQuit: Finish(s, PREFS_Cancel); break;
        case application::APPLIBMT_Hide: Iconify(s); break;
        case application::APPLIBMT_Unhide:
        case application::APPLIBMT_ToFront:
        case 105: (void)Uniconify(s); break;
        default: break;
        }
    }
}

void HandleWindow(LoopState &s) noexcept
{
    // One signal can stand for several messages, so the queue is read until WMHI_LASTMSG, even
    // after a Finish. Stopping early would leave events waiting without a signal to announce them.
    for (;;) {
        uint16_t code = 0;
        const uint32_t input = WindowHandleInput(s.windowObject, &code);
        if (input == WMHI_LASTMSG)
            return;
        // The high bits tell the kind of event, the low ones carry the gadget's id or the menu
        // code.
        switch (input & WMHI_CLASSMASK) {
        case WMHI_CLOSEWINDOW: Finish(s, PREFS_Quit); break;
        case WMHI_GADGETUP: GadgetUp(s, uint16_t(input & WMHI_GADGETMASK), code); break;
        case WMHI_MENUPICK: MenuPick(s, uint16_t(input & WMHI_GADGETMASK)); break;
        case WMHI_ICONIFY: Iconify(s); break;
        case WMHI_UNICONIFY:
            // s.window is null after a failure, so its screen is asked for only on success.
            if (Uniconify(s))
                gui::ScreenToFront(gui::WindowScreen(s.window));
            break;
        case WMHI_RAWKEY: RawKey(s); break;
        default: break;
        }
    }
}

} // namespace

int32_t RunPrefsWindow(uint32_t appId, reaction::Object *windowObject, const locale::Catalog *catalog) noexcept
{
    LoopState s;
    s.appId = appId;
    s.windowObject = windowObject;
    s.catalog = catalog;
    // The caller has opened the window already, so its pointer and signal mask exist by now.
    if (std::optional<TagData> w = GetAttr(WINDOW_Window, windowObject))
        s.window = static_cast<gui::Window *>(w->pointer);
    s.windowMask = WindowMask(windowObject);
    exec::MsgPort *appPort = appId != 0 ? application::GetApplicationPort(appId) : nullptr;
    const uint32_t appMask = exec::PortSignalMask(appPort);
    do {
        // windowMask is taken from the state on each turn, because handling an event may have
        // reopened the window.
        const uint32_t got = exec::Wait(s.windowMask | exec::SIGBREAKF_CTRL_C | appMask);
        if (got & exec::SIGBREAKF_CTRL_C)
            Finish(s, PREFS_Quit);
        if ((got & appMask) && appPort)
            HandleApplication(s, appPort);
        // Runs whichever signal arrived; with nothing queued it returns at once.
        HandleWindow(s);
    } while (!s.done);
    // The strip belongs to PrefsWindow and is freed by DisposePrefsWindow, so an open window must
    // let go of it first. An iconified editor has no open window to detach it from.
    if (s.window && PrefsWindow.Menu)
        (void)SetAttrs(windowObject, {{WINDOW_MenuStrip, static_cast<gui::MenuStrip *>(nullptr)}});
    return s.result;
}

int32_t ShowPrefsRequester(reaction::Object *windowObject, std::string_view title, std::string_view body,
                           std::string_view buttons) noexcept
{
    std::optional<TagData> w = GetAttr(WINDOW_Window, windowObject);
    auto *window = w ? static_cast<gui::Window *>(w->pointer) : nullptr;
    Object *requester = NewObject(ClassId::Requester, {{REQ_Type, REQTYPE_INFO}, {REQ_TitleText, title},
                                                       {REQ_BodyText, body}, {REQ_GadgetText, buttons}});
    // 0 is also the answer of the rightmost button, so a question that cannot be shown counts as
    // refused.
    if (!requester)
        return 0;
    (void)SetAttrs(windowObject, {{WINDOW_BusyPointer, true}});
    const int32_t answer = OpenRequester(requester, window);
    DisposeObject(requester);
    (void)SetAttrs(windowObject, {{WINDOW_BusyPointer, false}});
    return answer;
}
