// The system-style main window: toolbar, the four display fields, the
// position scroller and the volume column; its life cycle (built once,
// hidden and shown for iconify, closed at the end of the interface) and the
// setters through which the rest of the player fills it.
//
// Setters that other tasks call (time, position, titles) read the object
// under WindowLock, and closing clears it under the same lock, so that a
// late call finds no object rather than a disposed one. The toolkit copies
// every text it is given.
#include "player/reaction/MainWindow.h"

#include "player/reaction/MainMenus.h"
#include "player/reaction/ReActionClasses.h"
#include "player/reaction/ToolbarPictures.h"
#include "player/reaction/WindowBoxes.h"

#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/SymbolFont.h"
#include "player/reaction/SystemWindows.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

// Builds the main window's gadget tree from a table of toolbar rows and keeps it filled while the
// player runs. MainWin is the shared record of the object, its open window, the gadgets by id and
// the texts and pictures they use. CreateMainWindow prepares the texts, has BuildLayout make the
// tree, publishes the object and opens it; Show and Hide then only open and close the window of
// that object. CloseMainWindow withdraws the object first and leaves the freeing to
// FreeMainWindowObjects. Pictures must be loaded before the build, because a button takes its form
// when it is made.
MainWindowRecord MainWin;

// Each row gives the gadget id, picture name, fallback glyphs, whether these need the symbol font,
// the catalog number and the default label, where an underscore marks the key. The row number also
// indexes the pictures, hint texts and key texts, while MainWin.gadgets is indexed by the gadget
// id.
const std::array<ToolbarRow, kToolbarRowCount> kToolbarRows = {{
    {kGadOpen, "tapeeject", "e", true, 345, "_Open"},
    {kGadPrevious, "tapestart", "fbb", true, 342, "P_revious"},
    {kGadStop, "tapestop", "c", true, 347, "_Stop"},
    {kGadPlay, "tapeplay", "a", true, 344, "_Play"},
    {kGadNext, "tapeend", "aaf", true, 343, "_Next"},
    {kGadPause, "tapepause", "d", true, 346, "P_ause"},
    {kGadFileInfo, "list_info", "i", false, 302, "File info"},
    {kGadList, "list_log", "P", false, 104, "List"},
    {kGadEqualizer, "list_sound", "E", false, 125, "Equalizer"},
}};

namespace {

constexpr const char *kBuildFailure = "Error: Failed to allocate GUI resources!\n";
// Counts a closing zero byte, so FormatTimeField lets nine characters through.
constexpr std::size_t kTimeFieldBytes = 10;
// What our string gadget keeps free around its text, beyond the room the
// measured samples ask for.
constexpr int32_t kFieldPadding = 12;

using reaction::Object;
using reaction::TagList;

// The screen's font as the widget set draws with it.
struct MeasureFont {
    gui::TextFont *font = gui::OpenDiskFont({"DejaVuSans.font", 13, 0, 0});
    ~MeasureFont() { gui::CloseFont(font); }
    MeasureFont() = default;
    // A copy would close the same font a second time.
    MeasureFont(const MeasureFont &) = delete;
    MeasureFont &operator=(const MeasureFont &) = delete;
    // Without a font every width is 0 and the height 13, so the layout is still built, from its
    // fixed margins alone.
    int32_t Width(std::string_view text) const noexcept { return font ? gui::FontTextLength(font, text) : 0; }
    int32_t Height() const noexcept { return font ? font->ySize : 13; }
};

// Flags: a ROM font, proportional and designed, as the font is built.
gui::TextAttr SymbolFontAttr() { return {kSymbolFontName, 8, 0, 0x61}; }

// The symbol font is in the font list from the first main window images of
// a run of this interface to the run's end.
SymbolFontState gSymbolFont;

void EnsureSymbolFont(gui::Screen *screen) noexcept
{
    // Keeps the font from being built and entered in the font list twice, as both the image loader
    // and the window build call this.
    if (gSymbolFont.built)
        return;
    if (BuildSymbolFont(gSymbolFont, screen))
        gui::AddFont(&gSymbolFont.font);
}

// The window object when it is built; other tasks come through here.
template <class F>
void WithMainObject(F &&action) noexcept
{
    // The lock is held for the whole action. CloseMainWindow clears the object under the same
    // lock, so the object cannot be disposed halfway through one.
    ObtainWindowLock();
    if (Object *o = MainWin.object)
        action(o);
    ReleaseWindowLock();
}

void SetGadget(uint16_t id, const TagList &tags) noexcept
{
    // The gadget is looked up inside the lock, because its pointer is only good while the window
    // object exists. While the window is hidden the window pointer is null, and the gadget is
    // still given its new value.
    WithMainObject([&](Object *) {
        if (Object *g = MainWin.gadgets[id])
            (void)reaction::SetGadgetAttrs(g, MainWin.window.load(), tags);
    });
}

// The "tbimages" assign, made when it is missing. Our assign table takes
// its own lock, so the look-up never has to be skipped.
void EnsureToolbarAssign() noexcept
{
    // An assign that already exists is kept, wherever it points.
    if (!dos::FindAssign("tbimages"))
        (void)dos::AssignPath("tbimages", "SYS:Prefs/Presets/tbimages");
}

// Builds the tree from the leaves up: two items, the menu holding them, and the root that is
// returned. The caller keeps the root in MainWin.openPopup, and it is freed after the window whose
// button refers to it.
Object *MakeOpenPopup() noexcept
{
    Object *file = reaction::NewObject(reaction::ClassId::Menu,
                                       {{reaction::MA_Type, reaction::T_ITEM},
                                        {reaction::MA_Label, CatalogText(131, "Open File...")},
                                        {reaction::MA_ID, kOpenFileItem}});
    Object *url = reaction::NewObject(reaction::ClassId::Menu,
                                      {{reaction::MA_Type, reaction::T_ITEM},
                                       {reaction::MA_Label, CatalogText(132, "Open URL...")},
                                       {reaction::MA_ID, kOpenUrlItem}});
    Object *menu = reaction::NewObject(reaction::ClassId::Menu, {{reaction::MA_Type, reaction::T_MENU},
                                                                 {reaction::MA_Label, CatalogText(102, "Open...")},
                                                                 {reaction::MA_AddChild, file},
                                                                 {reaction::MA_AddChild, url}});
    Object *root = reaction::NewObject(reaction::ClassId::Menu,
                                       {{reaction::MA_Type, reaction::T_ROOT}, {reaction::MA_AddChild, menu}});
    return root;
}

// One of three forms: the picture with its key; the glyphs in the symbol
// font with the key; the glyphs in the screen font without one.
Object *MakeMainToolbarButton(std::size_t row) noexcept
{
    MainWindowRecord &m = MainWin;
    const ToolbarRow &r = kToolbarRows[row];
    // Declared out here because a tag takes its address, which has to stay good until NewObject is
    // called.
    const gui::TextAttr symbols = SymbolFontAttr();
    TagList tags = {{reaction::GA_ID, r.gadget}, {reaction::GA_RelVerify, 1}, {reaction::GA_TabCycle, 1}};
    // A picture is missing when it was not loaded or could not be. The choice is made once: a
    // picture loaded later shows only after the window has been built anew.
    if (Object *picture = m.pictures[row]) {
        tags.push_back({reaction::BUTTON_RenderImage, picture});
        tags.push_back({reaction::GA_ActivateKey, m.keyTexts[row]});
    } else if (r.symbolFont) {
        // These letters stand for symbols only in the symbol font, so the text and the font tag
        // belong together.
        tags.push_back({reaction::GA_Text, std::string_view(r.glyphs)});
        tags.push_back({reaction::BUTTON_TextFont, &symbols});
        tags.push_back({reaction::GA_ActivateKey, m.keyTexts[row]});
    } else {
        tags.push_back({reaction::GA_Text, std::string_view(r.glyphs)});
    }
    if (r.gadget == kGadOpen)
        tags.push_back({reaction::BUTTON_ContextMenu, m.openPopup});
    return reaction::NewObject(reaction::ClassId::Button, tags);
}

// The fields start empty and read-only; their text comes from the setters at the end.
Object *MakeField(uint16_t id, int32_t maxChars) noexcept
{
    return reaction::NewObject(reaction::ClassId::String, {{reaction::GA_ID, id},
                                                           {reaction::GA_ReadOnly, 1},
                                                           {reaction::GA_RelVerify, 1},
                                                           {reaction::GA_TabCycle, 1},
                                                           {reaction::STRINGA_MaxChars, maxChars},
                                                           {reaction::STRINGA_TextVal, ""}});
}

Object *MakeLabel(int32_t catalog, const char *text) noexcept
{
    return reaction::NewObject(reaction::ClassId::Label, {{reaction::LABEL_Text, CatalogText(catalog, text)}});
}

Object *Group(bool vertical) noexcept
{
    return reaction::NewObject(reaction::ClassId::Layout,
                               {{reaction::LAYOUT_Orientation,
                                 vertical ? reaction::LAYOUT_ORIENT_VERT : reaction::LAYOUT_ORIENT_HORIZ}});
}

// Adds a child with the tags that follow it; a null child fails the build.
bool Add(Object *group, Object *child, TagList childTags = {}) noexcept
{
    if (!group || !child) {
        // The child is freed here because take has already struck it from the pending list, so
        // nobody else would.
        reaction::DisposeObject(child);
        return false;
    }
    TagList tags = {{reaction::LAYOUT_AddChild, child}};
    // The child tags apply to the child just added, so they must come after its LAYOUT_AddChild.
    tags.insert(tags.end(), childTags.begin(), childTags.end());
    return reaction::SetAttrs(group, tags) > 0;
}

std::string VolumeText() noexcept
{
    return Config.Current.Mute ? std::string("M") : std::to_string(Config.Current.Volume);
}

// Builds the gadget tree; null (everything freed) when any part fails.
Object *BuildLayout(const MeasureFont &font) noexcept
{
    MainWindowRecord &m = MainWin;
    // Each sample is a long text of its field with an M behind it as slack. The wider of two
    // samples later sets the width of the column the two fields share.
    const int32_t wTime = font.Width("000:00M"), wFreq = font.Width("00.0 kHzM");
    const int32_t wRate = font.Width("000 kbpsM"), wLayer = font.Width("LayerIIIM");
    // The widest of the numbers 10 to 22 sets the width of the button columns. If it is 16 pixels,
    // they become 26 wide.
    int32_t n = 0;
    for (int i = 10; i <= 22; ++i)
        n = std::max(n, font.Width(std::to_string(i)));
    const int32_t fontHeight = font.Height();

    // All the gadgets are made before any is placed, so that one check can catch whatever failed.
    for (std::size_t row = 0; row < kToolbarRows.size(); ++row)
        m.gadgets[kToolbarRows[row].gadget] = MakeMainToolbarButton(row);
    m.gadgets[kGadTime] = MakeField(kGadTime, 8);
    m.gadgets[kGadBitrate] = MakeField(kGadBitrate, 16);
    m.gadgets[kGadFrequency] = MakeField(kGadFrequency, 10);
    m.gadgets[kGadFormat] = MakeField(kGadFormat, 16);
    // Total and visible are equal at first, which leaves the knob nowhere to go until
    // SetPositionRange gives a real length.
    m.gadgets[kGadPosition] = reaction::NewObject(reaction::ClassId::Scroller, {{reaction::GA_ID, kGadPosition},
                                                                               {reaction::GA_RelVerify, 1},
                                                                               {reaction::GA_Immediate, 1},
                                                                               {reaction::GA_TabCycle, 0},
                                                                               {reaction::SCROLLER_Orientation, reaction::SORIENT_HORIZ},
                                                                               {reaction::SCROLLER_Total, 10},
                                                                               {reaction::SCROLLER_Visible, 10},
                                                                               {reaction::SCROLLER_Top, 0}});
    // The slider works in volume steps from 0 to 25, the same scale as Config.Current.Volume. It
    // keeps its level during mute, which only the button below shows.
    m.gadgets[kGadVolume] = reaction::NewObject(reaction::ClassId::Slider, {{reaction::GA_ID, kGadVolume},
                                                                           {reaction::GA_RelVerify, 1},
                                                                           {reaction::GA_TabCycle, 1},
                                                                           {reaction::SLIDER_Orientation, reaction::SORIENT_VERT},
                                                                           {reaction::SLIDER_Invert, 1},
                                                                           {reaction::SLIDER_Min, 0},
                                                                           {reaction::SLIDER_Max, 25},
                                                                           {reaction::SLIDER_Level, Config.Current.Volume}});
    m.gadgets[kGadVolumeButton] = reaction::NewObject(reaction::ClassId::Button, {{reaction::GA_ID, kGadVolumeButton},
                                                                                 {reaction::GA_RelVerify, 1},
                                                                                 {reaction::GA_TabCycle, 1},
                                                                                 {reaction::GA_Text, VolumeText()}});

    // The tree takes the gadgets over from here; only the ones never added
    // are disposed on failure.
    std::array<Object *, kMainGadgetCount> pending = m.gadgets;
    // Hands a gadget to the tree and strikes it from the pending list in one step, so that a
    // failure does not dispose it twice.
    auto take = [&](uint16_t id) {
        Object *g = pending[id];
        pending[id] = nullptr;
        return g;
    };
    // Disposes the given part of the tree and the gadgets not yet taken, then clears the record so
    // that no pointer to a freed gadget stays behind.
    auto fail = [&](Object *partial) {
        reaction::DisposeObject(partial);
        for (Object *g : pending)
            reaction::DisposeObject(g);
        m.gadgets.fill(nullptr);
        return static_cast<Object *>(nullptr);
    };
    // The check covers the whole array, so an id added to the enumeration without a gadget made
    // above fails the entire build.
    for (Object *g : m.gadgets)
        if (!g)
            return fail(nullptr);

    Object *windowColumn = Group(true);
    // The chain stops at the first failure. The take calls after it are then never evaluated, and
    // their gadgets stay pending for fail to dispose.
    bool ok = Add(windowColumn, take(kGadFileInfo)) && Add(windowColumn, take(kGadList));
    Object *timeColumn = Group(true);
    ok = ok && Add(timeColumn, take(kGadTime), {{reaction::CHILD_Label, MakeLabel(325, "Time")}}) &&
         Add(timeColumn, take(kGadFrequency),
             {{reaction::CHILD_Label, MakeLabel(327, "Freq")},
              {reaction::CHILD_MinWidth, std::max({0, wTime, wFreq}) + 10 + kFieldPadding}});
    Object *rateColumn = Group(true);
    ok = ok && Add(rateColumn, take(kGadBitrate), {{reaction::CHILD_Label, MakeLabel(326, "Bitrate")}}) &&
         Add(rateColumn, take(kGadFormat),
             {{reaction::CHILD_Label, MakeLabel(328, "Format")},
              {reaction::CHILD_MinWidth, std::max({0, wRate, wLayer}) + 10 + kFieldPadding}});
    Object *fieldRow = Group(false);
    // Equal minimum and maximum fix the width of the small button column, and spare room goes to
    // the fields.
    ok = ok && Add(fieldRow, windowColumn, {{reaction::CHILD_MinWidth, n + 10}, {reaction::CHILD_MaxWidth, n + 10}}) &&
         Add(fieldRow, timeColumn) && Add(fieldRow, rateColumn);
    Object *transport = Group(false);
    // Multiplied before dividing, as 14 / 8 alone would be 1 in whole numbers. A font height of 13
    // gives 182 / 8, so 22.
    const int32_t buttonHeight = fontHeight * 14 / 8;
    for (uint16_t id : {kGadOpen, kGadPrevious, kGadStop, kGadPlay, kGadNext, kGadPause})
        ok = ok && Add(transport, take(id), {{reaction::CHILD_MinHeight, buttonHeight}});
    Object *left = Group(true);
    // A weight of 0 keeps each row at its own height instead of sharing out spare space.
    ok = ok && Add(left, fieldRow, {{reaction::CHILD_WeightedHeight, 0}}) &&
         Add(left, take(kGadPosition), {{reaction::CHILD_WeightedHeight, 0}}) &&
         Add(left, transport, {{reaction::CHILD_WeightedHeight, 0}});
    Object *right = Group(true);
    // Only the slider has no weight of 0, so it takes the height left over. The button's fixed
    // width keeps the column steady when its text changes between M and a number.
    ok = ok && Add(right, take(kGadEqualizer), {{reaction::CHILD_MinHeight, n + 8}, {reaction::CHILD_WeightedHeight, 0}}) &&
         Add(right, take(kGadVolume)) &&
         Add(right, take(kGadVolumeButton),
             {{reaction::CHILD_WeightedHeight, 0}, {reaction::CHILD_MinWidth, n + 10}, {reaction::CHILD_MaxWidth, n + 10}});
    Object *root = Group(false);
    ok = ok && Add(root, left) && Add(root, right, {{reaction::CHILD_WeightedWidth, 0}});
    if (!ok)
        return fail(root);
    return root;
}

// The box is known only after the window has been opened and laid out, so both places that open
// the window call this afterwards.
void ReadTimeBox() noexcept
{
    MainWindowRecord &m = MainWin;
    Object *g = m.gadgets[kGadTime];
    m.timeLeft = int32_t(reaction::GetAttrNumber(reaction::GA_Left, g));
    m.timeTop = int32_t(reaction::GetAttrNumber(reaction::GA_Top, g));
    m.timeWidth = int32_t(reaction::GetAttrNumber(reaction::GA_Width, g));
    m.timeHeight = int32_t(reaction::GetAttrNumber(reaction::GA_Height, g));
}

void AddMainAppWindow(gui::Window *window) noexcept
{
    // At most one registration is held at a time; a second call while one exists changes nothing.
    if (window && !MainWin.appWindow)
        MainWin.appWindow = gui::AddAppWindow(0, nullptr, window, Resources.MainAppPort);
}

// Has to run before the window closes, because the registration refers to that window. Clearing
// the pointer lets the next opening register again.
void RemoveOwnAppWindow() noexcept
{
    if (MainWin.appWindow) {
        (void)gui::RemoveAppWindow(MainWin.appWindow);
        MainWin.appWindow = nullptr;
    }
}

} // namespace

// Splits a label into hint and key: "P_revious" gives the hint "Previous (R)" and the key "R".
// Without an underscore the hint is the bare label and the key stays empty.
ToolbarHint MakeToolbarHint(std::string_view label)
{
    ToolbarHint out;
    char key = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '_') {
            // An underscore at the very end gives no key. With several underscores the last one
            // decides, and none of them reaches the hint.
            key = i + 1 < label.size() ? label[i + 1] : 0;
            continue;
        }
        out.hint += label[i];
    }
    // One byte value is replaced by a plain O; other lower-case letters are raised. The casts
    // matter because the character functions are undefined for negative values.
    if (static_cast<unsigned char>(key) == 0xD6)
        key = 'O';
    else if (std::islower(static_cast<unsigned char>(key)))
        key = char(std::toupper(static_cast<unsigned char>(key)));
    if (key) {
        out.key = std::string(1, key);
        out.hint += " (" + out.key + ")";
    }
    return out;
}

std::string FormatTimeField(std::string_view text, bool remaining)
{
    std::string out = remaining ? "-" : "";
    out += text;
    // The sign counts towards the nine characters. "123456:789" with remaining set becomes
    // "-123456:7", while "123:45" fits whole as "-123:45".
    if (out.size() > kTimeFieldBytes - 1)
        out.resize(kTimeFieldBytes - 1);
    return out;
}

void LoadMainWindowImages(gui::Screen *screen) noexcept
{
    EnsureSymbolFont(screen);
    // The symbol font is made ready before this test, since the buttons fall back on it when no
    // pictures are loaded.
    if (Main.AissMajor <= 3)
        return;
    for (std::size_t row = 0; row < kToolbarRows.size(); ++row) {
        // A loaded picture is kept, so repeated calls do not leak one; a row that failed earlier
        // is tried again.
        if (MainWin.pictures[row])
            continue;
        MainWin.pictures[row] = LoadToolbarPicture(screen, kToolbarRows[row].picture);
    }
}

void RemoveSymbolFont() noexcept
{
    if (!gSymbolFont.built)
        return;
    // Taken off the font list first, which would otherwise still lead to freed memory.
    gui::RemFont(&gSymbolFont.font);
    FreeSymbolFont(gSymbolFont);
}

// The pictures outlive a closed window and serve the next one. Free them only when no window
// object is left, as its buttons draw with them; the cleared slots let a later load fill them
// again.
void FreeMainWindowImages() noexcept
{
    for (Object *&picture : MainWin.pictures) {
        reaction::DisposeObject(picture);
        picture = nullptr;
    }
}

// Shared by the failed build, which passes null, and by CloseMainWindow, which passes the object
// it has already withdrawn. What the gadgets refer to is freed after the object itself.
void FreeMainWindowObjects(Object *object) noexcept
{
    MainWindowRecord &m = MainWin;
    if (object) {
        // Must come before the disposal: it sets an attribute on the window and takes it off the
        // carrier list.
        DropMainMenuStrip(object);
        reaction::DisposeObject(object);
    }
    // The gadgets went with the window object that contained them; only the pointers are left to
    // clear.
    m.gadgets.fill(nullptr);
    FreeMainWindowMenus();
    for (std::string &t : m.hintTexts)
        t.clear();
    for (std::string &t : m.keyTexts)
        t.clear();
    // The window was given this table's address, so it is emptied only after the window is gone.
    // The next build appends to it and relies on finding it empty.
    m.hintTable.clear();
    reaction::DisposeObject(m.openPopup);
    m.openPopup = nullptr;
}

void CreateMainWindow(gui::Screen *screen, locale::Catalog *catalog) noexcept
{
    MainWindowRecord &m = MainWin;
    EnsureToolbarAssign();
    // A window that is already built is only brought to the front. If it is hidden it stays
    // hidden, and opening it again is left to ShowMainWindow.
    if (m.object) {
        if (gui::Window *open = m.window.load()) {
            reaction::WindowToFront(m.object);
            gui::ActivateWindow(open);
        }
        return;
    }
    EnsureSymbolFont(screen);
    ForgetPlacedBoxes();
    // The popup and the key texts must be in the record before BuildLayout, because the toolbar
    // buttons read them from there.
    m.openPopup = MakeOpenPopup();
    for (std::size_t row = 0; row < kToolbarRows.size(); ++row) {
        const ToolbarRow &r = kToolbarRows[row];
        ToolbarHint h = MakeToolbarHint(CatalogText(r.catalog, r.label));
        m.hintTexts[row] = std::move(h.hint);
        m.keyTexts[row] = std::move(h.key);
        m.hintTable.emplace_back(r.gadget, m.hintTexts[row]);
    }
    const MeasureFont font;
    Object *layout = BuildLayout(font);
    // Kept in the record, not in a local, because the window is given its address and uses it
    // after this function has returned.
    m.hook = MainWindowInputHook;
    // A failed layout gives a null object too, so both failures end in the one clean-up below.
    Object *object = layout ? reaction::NewObject(reaction::ClassId::Window,
                                                  {{reaction::WA_Title, CatalogText(303, "Tarnvale: no file")},
                                                   {reaction::WA_PubScreen, screen},
                                                   {reaction::WA_DragBar, 1},
                                                   {reaction::WA_CloseGadget, 1},
                                                   {reaction::WA_DepthGadget, 1},
                                                   {reaction::WA_SizeGadget, 0},
                                                   {reaction::WINDOW_IconifyGadget, 1},
                                                   {reaction::WA_Activate, 1},
                                                   {reaction::WA_Left, Config.Current.MainWinX},
                                                   {reaction::WA_Top, Config.Current.MainWinY},
                                                   {reaction::WA_IDCMP, gui::IDCMP_GADGETDOWN | gui::IDCMP_GADGETUP |
                                                                            gui::IDCMP_MOUSEBUTTONS | gui::IDCMP_DISKREMOVED |
                                                                            gui::IDCMP_CHANGEWINDOW |
                                                                            gui::IDCMP_EXTENDEDKEYBOARD},
                                                   {reaction::WINDOW_SharedPort, Resources.WindowPort},
                                                   {reaction::WINDOW_IDCMPHook, &m.hook},
                                                   {reaction::WINDOW_IDCMPHookBits,
                                                    gui::IDCMP_MOUSEBUTTONS | gui::IDCMP_DISKREMOVED |
                                                        gui::IDCMP_CHANGEWINDOW | gui::IDCMP_EXTENDEDKEYBOARD},
                                                   {reaction::WINDOW_Layout, layout}})
                            : nullptr;
    if (!object) {
        std::fputs(kBuildFailure, stdout);
        std::fflush(stdout);
        FreeMainWindowObjects(nullptr);
        return;
    }
    // Our toolkit always has gadget help; the hints are the labels' texts.
    (void)reaction::SetAttrs(object, {{reaction::WINDOW_HintInfo, &m.hintTable}, {reaction::WINDOW_GadgetHelp, 1}});
    // From here on setters called by other tasks reach the window, whose gadgets and hints are
    // complete by now.
    ObtainWindowLock();
    m.object = object;
    ReleaseWindowLock();
    // The strip is made and hung before the window opens, so that it comes up with its menus.
    CreateMainWindowMenus(screen, catalog);
    CarryMainMenuStrip(object);
    gui::Window *window = reaction::WindowOpen(object);
    ObtainWindowLock();
    m.window = window;
    ReleaseWindowLock();
    // If opening fails, the object is kept and ShowMainWindow can try again. The state is
    // broadcast in both cases.
    if (window) {
        ReadTimeBox();
        AddMainAppWindow(window);
    }
    BroadcastWindowState();
}

gui::Window *MainWindow() noexcept { return MainWin.window.load(); }

gui::Window *ShowMainWindow() noexcept
{
    MainWindowRecord &m = MainWin;
    if (!m.object)
        return nullptr;
    if (gui::Window *open = m.window.load()) {
        reaction::WindowToFront(m.object);
        gui::ActivateWindow(open);
        return open;
    }
    gui::Window *window = reaction::WindowOpen(m.object);
    // Nothing in the record has changed yet, so the window still counts as hidden.
    if (!window)
        return nullptr;
    ObtainWindowLock();
    m.window = window;
    ReleaseWindowLock();
    ReadTimeBox();
    AddMainAppWindow(window);
    BroadcastWindowState();
    return window;
}

// Closes the window but keeps the object and its gadgets, so setters go on storing values for the
// next opening.
void HideMainWindow() noexcept
{
    MainWindowRecord &m = MainWin;
    if (!m.object)
        return;
    RemoveOwnAppWindow();
    ObtainWindowLock();
    // Closing and clearing form one step under the lock, so SetGadget never passes on a window
    // that has just been closed.
    reaction::WindowClose(m.object);
    m.window = nullptr;
    ReleaseWindowLock();
    BroadcastWindowState();
}

void CloseMainWindow() noexcept
{
    MainWindowRecord &m = MainWin;
    if (!m.object)
        return;
    RemoveOwnAppWindow();
    ObtainWindowLock();
    // Remembered here because the record gives up the pointer under the lock, while the disposal
    // comes after it.
    Object *object = m.object;
    reaction::WindowClose(object);
    m.window = nullptr;
    m.object = nullptr;
    ReleaseWindowLock();
    // The lock can be free again by now: with the object cleared, no setter can find the gadgets
    // being disposed.
    FreeMainWindowObjects(object);
    // Puts scroller updates and the drag level back to their idle values, so that a drag cut short
    // by the close does not affect the next window.
    m.positionUpdate = 1;
    m.dragLevel = -1;
    BroadcastWindowState();
}

bool GetSystemMainWindowPosition(int32_t &x, int32_t &y) noexcept
{
    Object *o = MainWin.object;
    // On false the caller's values are left untouched. A hidden window still answers, since the
    // question goes to the object.
    if (!o)
        return false;
    x = int32_t(reaction::GetAttrNumber(reaction::WA_Left, o));
    y = int32_t(reaction::GetAttrNumber(reaction::WA_Top, o));
    return true;
}

bool GetSystemMainWindowSize(int32_t &width, int32_t &height) noexcept
{
    Object *o = MainWin.object;
    if (!o)
        return false;
    // These are the inner measures, without the window's borders.
    width = int32_t(reaction::GetAttrNumber(reaction::WA_InnerWidth, o));
    height = int32_t(reaction::GetAttrNumber(reaction::WA_InnerHeight, o));
    return true;
}

void SetMainWindowTitle(std::string_view text) noexcept
{
    // Without a window object the title is dropped, not kept for later.
    WithMainObject([&](Object *o) { (void)reaction::SetAttrs(o, {{reaction::WA_Title, text}}); });
}

void SetMainWindowScreenTitle(std::string_view text) noexcept
{
    WithMainObject([&](Object *o) { (void)reaction::SetAttrs(o, {{reaction::WA_ScreenTitle, text}}); });
}

void SetTimeField(std::string_view text) noexcept
{
    // The flag only adds the minus sign here. The caller must already have worked out the
    // remaining time for the text.
    const bool remaining = (Config.Current.Flags & ConfigFlags::ShowRemain) != 0;
    SetGadget(kGadTime, {{reaction::STRINGA_TextVal, FormatTimeField(text, remaining)}});
}

void SetFrequencyField(std::string_view text) noexcept { SetGadget(kGadFrequency, {{reaction::STRINGA_TextVal, text}}); }
void SetBitrateField(std::string_view text) noexcept { SetGadget(kGadBitrate, {{reaction::STRINGA_TextVal, text}}); }
void SetLayerField(std::string_view text) noexcept { SetGadget(kGadFormat, {{reaction::STRINGA_TextVal, text}}); }

void SetPositionRange(uint32_t total, uint32_t visible) noexcept
{
    // Widened to 64 bits so that large unsigned values do not turn negative.
    SetGadget(kGadPosition, {{reaction::SCROLLER_Total, int64_t(total)}, {reaction::SCROLLER_Visible, int64_t(visible)}});
}

void SetPositionScroller(uint32_t seconds) noexcept
{
    // With any value other than 1 the scroller is left where it is, and the skipped position is
    // not made up later.
    if (MainWin.positionUpdate.load() != 1)
        return;
    SetGadget(kGadPosition, {{reaction::SCROLLER_Top, int64_t(seconds)}});
}

void SetVolumeSlider(int32_t volumeIndex) noexcept
{
    SetGadget(kGadVolume, {{reaction::SLIDER_Level, volumeIndex}});
    // The slider takes the argument, but the button reads Config.Current.Volume, so the new volume
    // must be stored before this call. Passing 12 while the configuration still holds 11 would
    // show 12 on the slider and 11 on the button.
    RefreshVolumeButton(Config.Current.Mute);
}

void RefreshVolumeButton(int32_t mute) noexcept
{
    // Mute comes from the caller and the number from the configuration, so the old volume shows
    // again as soon as mute is lifted.
    const std::string text = mute ? std::string("M") : std::to_string(Config.Current.Volume);
    SetGadget(kGadVolumeButton, {{reaction::GA_Text, text}});
}
