// The Find window: built on demand, closed with Cancel, Esc or its close
// gadget; the search text outlives it for the program run.
#include "player/main/commands/WindowCommands.h"
#include "player/reaction/FindWindow.h"

#include "player/main/state/Config.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/reaction/SystemWindows.h"
#include "player/core/CatalogIds.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/MainWindow.h"
#include "player/reaction/WindowBoxes.h"

#include <algorithm>
#include <cstdio>

// Lets the user type a search text and runs searches or playback from it. CreateFindWindow builds
// the window around the pictures already loaded, and HandleFindWindow takes its input and tells
// the caller when to close. Each search first copies the field into FindWin.searchText, which
// CloseFindWindow also does, so a window built later starts with the last text. Media keys take a
// detour: Hook queues them during the input call, and RunPendingMediaKeys acts on them after it.
FindWindowRecord FindWin;

namespace {

using namespace reaction;

constexpr int32_t kCatTitle = 128, kCatFind = 341;
// Stored values above this, taken unsigned (the default -1 too), are unset.
constexpr uint32_t kUnset = 65534;
// As an unsigned number -1 becomes 4294967295 and is unset; so is any other negative value, such
// as -5. 65535 is unset too, while 65534 still counts as stored.
bool Unset(int32_t stored) noexcept { return static_cast<uint32_t>(stored) > kUnset; }
// Raw key codes of a release: the key's code, 0x44 or 0x45, with the up bit 0x80 added.
constexpr uint16_t kRawReturnUp = 0xC4, kRawEscUp = 0xC5;

// One button. The row's place in kButtons is also its index in FindWin's pictures, hintTexts and
// keyTexts, while FindWin.gadgets is indexed by id. The pictures are picked by the number of the
// PictureSet, so their order has to match that enum.
struct ButtonRow {
    uint16_t id;
    int32_t catalog;
    const char *label;
    std::array<const char *, 4> pictures; // small, large, small above x.21, large above x.21
};
// In the order Next, Previous, Play, Cancel.
constexpr std::array<ButtonRow, kFindButtons> kButtons = {{
    {kFindNext, 343, "_Next", {"list_mailforwarded", "nav_east", "list_nav_east", "nav_east"}},
    {kFindPrevious, 342, "P_revious", {"list_mailreplied", "nav_west", "list_nav_west", "nav_west"}},
    {kFindPlay, 344, "_Play", {"list_sound", "tapeplay", "list_tapeplay", "tapeplay"}},
    {kFindCancel, kMsgCancel, "_Cancel", {"list_cancel", "cancel", "list_cancel", "cancel"}},
}};

const char *Text(locale::Catalog *catalog, int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(catalog, id, builtIn);
}

// Filled by Hook and emptied by RunPendingMediaKeys, so that HandleMediaKey runs outside the
// window's own input call.
std::vector<std::pair<uint16_t, uint16_t>> gPendingMediaKeys;

void Hook(const HookMessage &msg) noexcept
{
    if (msg.cls == gui::IDCMP_EXTENDEDKEYBOARD && msg.code == 0x4000)
        try {
            // Storing the key can fail for want of memory; the key is then dropped, because an
            // exception leaving this noexcept function would end the program.
            gPendingMediaKeys.emplace_back(msg.keyClass, msg.keyUsage);
        } catch (...) {
        }
}

void RunPendingMediaKeys() noexcept
{
    std::vector<std::pair<uint16_t, uint16_t>> keys;
    // The queue is emptied before the first key is handled, so a key queued meanwhile waits for
    // the next call and cannot disturb the loop.
    keys.swap(gPendingMediaKeys);
    for (const auto &[keyClass, usage] : keys)
        HandleMediaKey(keyClass, usage);
}

// The field's text into the search text, when the field gives one.
void TakeFieldText() noexcept
{
    Object *field = FindWin.gadgets[kFindField];
    if (!field)
        return;
    std::optional<TagData> text = GetAttr(STRINGA_TextVal, field);
    if (!text || text->kind != TagData::Kind::Text)
        return;
    try {
        // Cut to the same limit as the field's own. If the copy fails, the former search text
        // stays.
        FindWin.searchText = text->text.substr(0, kSearchTextLimit);
    } catch (...) {
    }
}

void Search(bool forward) noexcept
{
    // Takes the text as it stands in the field now, so a search never runs with the text of the
    // one before.
    TakeFieldText();
    forward ? Commands().findNextMatch(FindWin.searchText) : Commands().findPreviousMatch(FindWin.searchText);
}

// Only for use when the window object is gone or was never made: the window is given the address
// of hintTable, and the buttons are built with the other texts.
void FreeTexts() noexcept
{
    for (std::string &t : FindWin.hintTexts)
        t.clear();
    for (std::string &t : FindWin.keyTexts)
        t.clear();
    FindWin.hintTable.clear();
}

Object *BuildFindLayout(locale::Catalog *catalog) noexcept
{
    std::array<Object *, kFindButtons> buttons{};
    for (std::size_t i = 0; i < kFindButtons; ++i) {
        const ButtonRow &row = kButtons[i];
        buttons[i] = MakeToolbarButton(row.id, Text(catalog, row.catalog, row.label), FindWin.pictures[i], nullptr,
                                       FindWin.hintTexts[i], FindWin.keyTexts[i]);
        FindWin.gadgets[row.id] = buttons[i];
        // Only a button with a picture gets a hint, and only if there is a text for it. Running
        // out of memory costs the hint, not the window.
        if (FindWin.pictures[i] && !FindWin.hintTexts[i].empty())
            try {
                FindWin.hintTable.emplace_back(row.id, FindWin.hintTexts[i]);
            } catch (...) {
            }
    }
    Object *field = NewObject(ClassId::String, {{GA_ID, kFindField}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                {STRINGA_MaxChars, int32_t(kSearchTextLimit)},
                                                {STRINGA_TextVal, FindWin.searchText}});
    Object *label = NewObject(ClassId::Label, {{LABEL_Text, Text(catalog, kCatFind, "_Find")}});
    Object *space = NewObject(ClassId::Space, {{GA_ID, kFindSpace}});
    FindWin.gadgets[kFindField] = field;
    FindWin.gadgets[kFindSpace] = space;
    // Previous, Next, Play, the spacer, Cancel.
    Object *row = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_SpaceInner, true},
                                              {LAYOUT_AddChild, buttons[1]}, {CHILD_WeightedWidth, 24},
                                              {LAYOUT_AddChild, buttons[0]}, {CHILD_WeightedWidth, 24},
                                              {LAYOUT_AddChild, buttons[2]}, {CHILD_WeightedWidth, 24},
                                              {LAYOUT_AddChild, space}, {CHILD_WeightedWidth, 4},
                                              {LAYOUT_AddChild, buttons[3]}, {CHILD_WeightedWidth, 24}});
    return NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceOuter, true},
                                       {LAYOUT_SpaceInner, true}, {LAYOUT_AddChild, field}, {CHILD_Label, label},
                                       {LAYOUT_AddChild, row}});
}

} // namespace

// The four buttons have equal weights, so the widest label sets the width of all: 60 gives 4 * 60
// + 160 = 400. The labels are measured with their underscore.
int32_t FindWindowDefaultWidth(gui::TextFont *font, locale::Catalog *catalog) noexcept
{
    int32_t widest = 0;
    for (const ButtonRow &row : kButtons)
        widest = std::max(widest, gui::FontTextLength(font, Text(catalog, row.catalog, row.label)));
    return 4 * widest + 160;
}

void LoadFindWindowImages(gui::Screen *screen) noexcept
{
    FindWin.pictureSet = ChoosePictureSet(Main.AissMajor, Main.AissMinor, Config.Current.ReActionAISS != 0, FindWin.fontHeight);
    // The former pictures go first, whether or not new ones follow; a return below thus leaves the
    // entries null. PictureSet::None has to return there, as it is no index into a row's pictures.
    FreeFindWindowImages();
    if (!PicturesLoad(Main.AissMajor, Main.AissMinor) || FindWin.pictureSet == PictureSet::None)
        return;
    for (std::size_t i = 0; i < kFindButtons; ++i)
        FindWin.pictures[i] = LoadToolbarPicture(screen, kButtons[i].pictures[std::size_t(FindWin.pictureSet)]);
}

// CloseFindWindow does not call this, so a window built again uses the same pictures.
void FreeFindWindowImages() noexcept
{
    for (Object *&picture : FindWin.pictures) {
        DisposeObject(picture);
        picture = nullptr;
    }
}

gui::Window *FindWindow() noexcept { return FindWin.window.load(); }

void CreateFindWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept
{
    // The window exists already, so it is raised and the field made ready for typing. A hidden one
    // is not opened here; that is for ShowFindWindow.
    if (FindWin.object) {
        WindowToFront(FindWin.object);
        if (gui::Window *w = FindWin.window.load())
            gui::ActivateWindow(w);
        (void)ActivateLayoutGadget(FindWin.object, FindWin.gadgets[kFindField]);
        return;
    }
    // A reference and not a copy, so that a default width stored just below is the one
    // WA_InnerWidth gets.
    const ConfigRecord &c = Config.Current;
    gui::TextFont *font = gui::GetScreenInfo(screen).font;
    if (Unset(c.FindWinW))
        StoreSettingField(&ConfigRecord::FindWinW, FindWindowDefaultWidth(font, catalog));
    FindWin.fontHeight = font ? font->ySize : 8;
    Object *layout = BuildFindLayout(catalog);
    TagList tags{{WA_Title, Text(catalog, kCatTitle, "Find...")}, {WA_PubScreen, screen}, {WA_DragBar, true},
                 {WA_DepthGadget, true}, {WA_SizeGadget, true}, {WA_CloseGadget, true}, {WA_Activate, activate},
                 {WA_InnerWidth, c.FindWinW}, {WINDOW_LockHeight, true},
                 {WINDOW_SharedPort, Resources.WindowPort}, {WINDOW_IDCMPHook, &FindWin.hook},
                 {WINDOW_IDCMPHookBits, gui::IDCMP_EXTENDEDKEYBOARD}, {WINDOW_HintInfo, &FindWin.hintTable},
                 {WINDOW_GadgetHelp, true}, {WINDOW_Layout, layout}};
    // One unset coordinate is enough to centre the window; the other is then ignored.
    if (Unset(c.FindWinX) || Unset(c.FindWinY))
        tags.push_back({WINDOW_Position, WPOS_CENTERSCREEN});
    else {
        tags.push_back({WA_Left, c.FindWinX});
        tags.push_back({WA_Top, c.FindWinY});
    }
    FindWin.hook = Hook;
    Object *object = layout ? NewObject(ClassId::Window, tags) : nullptr;
    if (!object) {
        std::fputs("Error: Failed to allocate GUI resources!\n", stdout);
        // Without a window object nothing has taken the layout, so it is disposed of here, before
        // the texts its gadgets were built with are cleared.
        DisposeObject(layout);
        FreeTexts();
        FindWin.gadgets = {};
        return;
    }
    CarryMainMenuStrip(object);
    FindWin.object = object;
    SetAttrs(FindWin.gadgets[kFindField], {{STRINGA_TextVal, FindWin.searchText}});
    // When opening fails the object is kept with a null window, and ShowFindWindow can try again.
    FindWin.window = WindowOpen(object);
    if (FindWin.window.load())
        (void)ActivateLayoutGadget(object, FindWin.gadgets[kFindField]);
}

gui::Window *ShowFindWindow() noexcept
{
    if (!FindWin.object)
        return nullptr;
    if (gui::Window *w = FindWin.window.load()) {
        WindowToFront(FindWin.object);
        gui::ActivateWindow(w);
        return w;
    }
    FindWin.window = WindowOpen(FindWin.object);
    return FindWin.window.load();
}

// Keeps the object and its gadgets, so the typed text is still in the field when the window is
// shown again.
void HideFindWindow() noexcept
{
    if (!FindWin.object)
        return;
    WindowClose(FindWin.object);
    FindWin.window = nullptr;
}

void CloseFindWindow() noexcept
{
    Object *object = FindWin.object;
    if (!object)
        return;
    // The text and the window's box are read from the live objects, so both must be taken before
    // anything is closed or disposed of.
    TakeFieldText();
    StoreWindowBox(object, &ConfigRecord::FindWinX, &ConfigRecord::FindWinY, &ConfigRecord::FindWinW,
                   &ConfigRecord::FindWinH);
    DropMainMenuStrip(object);
    WindowClose(object);
    FindWin.window = nullptr;
    FindWin.object = nullptr;
    DisposeObject(object);
    // The gadgets went with the window object; with these pointers null, TakeFieldText returns
    // early and the search text is kept.
    FindWin.gadgets = {};
    FreeTexts();
}

bool GetSystemFindWindowPosition(int32_t &x, int32_t &y) noexcept
{
    return ReadWindowPosition(FindWin.object, Config.Current.FindWinX, Config.Current.FindWinY, x, y);
}

bool GetSystemFindWindowSize(int32_t &width, int32_t &height) noexcept
{
    return ReadWindowSize(FindWin.object, Config.Current.FindWinW, Config.Current.FindWinH, width, height);
}

// Works through the waiting input and returns 1 when the window should close, which the caller
// does. A close request does not end the loop, so the messages behind it are handled as well.
int HandleFindWindow(uint32_t &quitRequest) noexcept
{
    int close = 0;
    for (;;) {
        // Fetched anew on each pass, because a media key or a menu pick handled in the last one
        // may have closed the window.
        Object *object = FindWin.object;
        if (!object)
            break;
        uint16_t code = 0;
        const uint32_t result = WindowHandleInput(object, &code);
        // Comes before the test for the last message, so keys that the final input call queued are
        // not left lying until the next round.
        RunPendingMediaKeys();
        if (result == WMHI_LASTMSG)
            break;
        switch (result & WMHI_CLASSMASK) {
        case WMHI_CLOSEWINDOW: close = 1; break;
        case WMHI_GADGETUP:
            switch (result & WMHI_GADGETMASK) {
            case kFindNext: Search(true); break;
            case kFindPrevious: Search(false); break;
            case kFindPlay: Commands().playSelectedEntry(); break;
            case kFindCancel: close = 1; break;
            default: break; // the field's own Return: its release searches
            }
            break;
        case WMHI_MENUPICK:
            if (HandleWindowMenuPick(object, uint16_t(result & WMHI_GADGETMASK)))
                quitRequest = 1;
            break;
        case WMHI_RAWKEY: {
            const uint16_t raw = uint16_t(result & WMHI_GADGETMASK);
            // Return in the field also sends a GADGETUP, which is ignored above; acting on both
            // would search twice for one press.
            if (raw == kRawReturnUp)
                Search(true);
            else if (raw == kRawEscUp)
                close = 1;
            break;
        }
        default: break;
        }
    }
    return close;
}
