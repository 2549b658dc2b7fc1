/*
 * Builds the editor's window from label lists, gadgets, pages and tabs, and takes it all down
 * again. CreatePrefsWindow stores the catalog for the text lookups and has BuildWindow work from
 * the inside out, each gadget being recorded in PrefsGadgets under its id. Lists, menu strip, port
 * and icon are kept in PrefsWindow, because the window object refers to them without freeing them.
 * DisposePrefsWindow therefore removes the window first and these afterwards. The label functions
 * at the end serve the chooser and tab lists and accept a null list.
 */
#include "prefs/PrefsWindow.h"

#include "prefs/PrefsGadgetValues.h"
#include "prefs/PrefsTexts.h"
#include "prefs/SkinChooser.h"
#include "platform/gui/Icon.h"
#include "platform/utility/Utility.h"

#include <cstdio>
#include <new>

// Indexed by PrefsGadgetId. The objects belong to the window's layout tree, so these pointers are
// only cleared, not disposed of one by one.
std::array<reaction::Object *, kPrefsGadgetCount> PrefsGadgets{};
// Holds what has to outlive the window object. A null member means there is nothing to free.
PrefsWindowState PrefsWindow;

using namespace reaction;

namespace {

// Set by CreatePrefsWindow before anything is built, since the builders below fetch their texts
// through T.
const locale::Catalog *gCatalog = nullptr;

const char *T(int32_t id) noexcept
{
    return PrefsText(gCatalog, id);
}

// Records the object and hands it on, so a gadget can be created, stored and placed in a layout
// within one expression.
Object *Slot(PrefsGadgetId id, Object *object) noexcept
{
    PrefsGadgets[id] = object;
    return object;
}

Object *LabelOf(const char *text)
{
    return NewObject(ClassId::Label, {{LABEL_Text, text}});
}

// GA_ID is the index into PrefsGadgets as well, so the event loop can look a gadget up by the id
// in its event. GA_RelVerify makes the gadget report when it is released; without it GadgetUp
// would not hear of it.
Object *CheckBox(PrefsGadgetId id, int32_t text)
{
    return Slot(id, NewObject(ClassId::CheckBox, {{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                  {GA_Text, T(text)}}));
}

// The gadget refers to the list in PrefsWindow, so the list must be allocated before this call and
// freed only after the gadget. The selection starts at the first label until ConfigToGadgets shows
// the real value.
Object *Chooser(PrefsGadgetId id, PrefsListId list)
{
    return Slot(id, NewObject(ClassId::Chooser, {{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                 {CHOOSER_Labels, PrefsWindow.Lists[list]},
                                                 {CHOOSER_Selected, 0}, {CHOOSER_MaxLabels, 64}}));
}

// levelText is one complete tag, either a format string or a hook, which lets number sliders and
// sliders with worded levels share this code. maxLength is the room for the longest level text.
// The level starts at the minimum until ConfigToGadgets sets it.
Object *Slider(PrefsGadgetId id, int32_t minimum, int32_t maximum, TagItem levelText, int32_t maxLength)
{
    return Slot(id, NewObject(ClassId::Slider, {{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                {SLIDER_Min, minimum}, {SLIDER_Max, maximum},
                                                {SLIDER_Level, minimum}, {SLIDER_Orientation, SORIENT_HORIZ},
                                                levelText, {SLIDER_LevelMaxLen, maxLength}}));
}

Object *NumberSlider(PrefsGadgetId id, int32_t minimum, int32_t maximum, int32_t maxLength)
{
    return Slider(id, minimum, maximum, {SLIDER_LevelFormat, "%ld"}, maxLength);
}

// A path may be typed as well as chosen: the field edits, its button asks.
Object *DirectoryField(PrefsGadgetId id)
{
    return Slot(id, NewObject(ClassId::GetFile, {{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                 {GETFILE_TitleText, T(10)}, {GETFILE_DrawersOnly, true},
                                                 {GETFILE_RejectIcons, true}, {STRINGA_MaxChars, 1023},
                                                 {GETFILE_Drawer, ""}}));
}

// A framed column with its title in the frame.
TagList GroupTags(int32_t title)
{
    return {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_BevelStyle, BVS_GROUP}, {LAYOUT_Label, T(title)},
            {LAYOUT_SpaceOuter, true}, {LAYOUT_SpaceInner, true}};
}

// The label tag applies to the child added just before it, so the two have to stay together and in
// this order.
void AddLabelled(TagList &tags, Object *gadget, int32_t label)
{
    tags.push_back({LAYOUT_AddChild, gadget});
    tags.push_back({CHILD_Label, LabelOf(T(label))});
}

// The layout's own tags come first, as the child tags that follow each refer to the child added
// before them.
Object *Column(TagList children)
{
    TagList tags{{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceInner, true}};
    tags.insert(tags.end(), children.begin(), children.end());
    return NewObject(ClassId::Layout, tags);
}

Object *Row(TagList children)
{
    TagList tags{{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_SpaceInner, true}};
    tags.insert(tags.end(), children.begin(), children.end());
    return NewObject(ClassId::Layout, tags);
}

// A page: a column with outer spacing, its content centred vertically
// unless top.
Object *Page(TagList children, bool top = false)
{
    TagList tags{{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceOuter, true}, {LAYOUT_SpaceInner, true},
                 {LAYOUT_VertAlignment, top ? LAYOUT_ALIGN_TOP : LAYOUT_ALIGN_CENTER}};
    tags.insert(tags.end(), children.begin(), children.end());
    return NewObject(ClassId::Layout, tags);
}

Object *ProgramPage()
{
    // Each group is collected as a tag list first and turned into a layout only in the final Page
    // call.
    TagList playlist = GroupTags(25);
    AddLabelled(playlist, Chooser(GID_DoubleClick, LIST_DoubleClick), 54);
    AddLabelled(playlist, Chooser(GID_SaveFormat, LIST_SaveFormat), 59);
    AddLabelled(playlist, Chooser(GID_ScanMethod, LIST_ScanMethod), 60);
    TagList playback = GroupTags(26);
    playback.push_back({LAYOUT_AddChild,
                        Row({{LAYOUT_AddChild, Column({{LAYOUT_AddChild, CheckBox(GID_FileAutoPlay, 55)},
                                                       {LAYOUT_AddChild, CheckBox(GID_ListAutoPlay, 56)},
                                                       {LAYOUT_AddChild, CheckBox(GID_Shuffle, 57)}})},
                             {LAYOUT_AddChild, Column({{LAYOUT_AddChild, CheckBox(GID_Repeat, 62)},
                                                       {LAYOUT_AddChild, CheckBox(GID_RepeatTrack, 63)},
                                                       {LAYOUT_AddChild, CheckBox(GID_LoadTagInfo, 58)}})}})});
    // A weighted height of 0 applies to the child before it and keeps that child from taking a
    // share of the spare height. Since all three have it, the page's centring places them.
    return Page({{LAYOUT_AddChild, CheckBox(GID_MultipleInstances, 53)},
                 {CHILD_WeightedHeight, 0},
                 {LAYOUT_AddChild, NewObject(ClassId::Layout, playlist)},
                 {CHILD_WeightedHeight, 0},
                 {LAYOUT_AddChild, NewObject(ClassId::Layout, playback)},
                 {CHILD_WeightedHeight, 0}});
}

// moreAiss comes ready made from BuildWindow and becomes the last box of the left column.
Object *WindowsPage(Object *moreAiss)
{
    // The skin name and its path share one group, whose layout has its own slot so that code
    // elsewhere can address it as a whole.
    TagList skins = GroupTags(29);
    AddLabelled(skins, Chooser(GID_SkinName, LIST_Skins), 45);
    AddLabelled(skins, DirectoryField(GID_SkinPath), 46);
    Object *columns = Row({{LAYOUT_AddChild, Column({{LAYOUT_AddChild, CheckBox(GID_ShowEq, 41)},
                                                     {LAYOUT_AddChild, CheckBox(GID_ShowPl, 42)},
                                                     {LAYOUT_AddChild, CheckBox(GID_UseSkin, 40)},
                                                     {LAYOUT_AddChild, moreAiss}})},
                           {LAYOUT_AddChild, Column({{LAYOUT_AddChild, CheckBox(GID_Backdrop, 43)},
                                                     {LAYOUT_AddChild, CheckBox(GID_FixedPos, 44)},
                                                     {LAYOUT_AddChild, CheckBox(GID_SysFont, 134)}})}});
    return Page({{LAYOUT_AddChild, columns},
                 {CHILD_WeightedHeight, 0},
                 {LAYOUT_AddChild, Slot(GID_SkinGroup, NewObject(ClassId::Layout, skins))},
                 {CHILD_WeightedHeight, 0}});
}

Object *VisualizationPage()
{
    TagList column;
    // The colour, speed and resolution choosers use lists filled in FillFixedLists; the labels
    // here only name them.
    AddLabelled(column, Chooser(GID_VisMode, LIST_VisMode), 47);
    AddLabelled(column, Chooser(GID_VisResolution, LIST_Resolution), 48);
    AddLabelled(column, Chooser(GID_VisSpeed, LIST_Speed), 49);
    AddLabelled(column, Chooser(GID_VisColour, LIST_ColourMode), 50);
    AddLabelled(column, Chooser(GID_TimeDisplay, LIST_TimeDisplay), 61);
    column.push_back({LAYOUT_AddChild, CheckBox(GID_VisKeep, 51)});
    column.push_back({LAYOUT_AddChild, CheckBox(GID_VisFreeze, 52)});
    return Page({{LAYOUT_AddChild, Column(column)}, {CHILD_WeightedHeight, 0}});
}

Object *AudioPage()
{
    TagList dsp = GroupTags(27);
    // The maximum set here is the full range. ApplyVolumeLimit changes it later when the limit box
    // is used.
    AddLabelled(dsp, Slider(GID_Volume, 0, kVolumeMax, {SLIDER_LevelHook, LevelTextFunc(FormatVolumeLabel)}, 8), 33);
    // 0 to 26 leaves 13 steps on each side of the centre at 13.
    AddLabelled(dsp, Slider(GID_Panning, 0, 26, {SLIDER_LevelHook, LevelTextFunc(FormatPanLabel)}, 8), 34);
    dsp.push_back({LAYOUT_AddChild, CheckBox(GID_LimitVolume, 35)});
    dsp.push_back({LAYOUT_AddChild, CheckBox(GID_UseEq, 36)});
    TagList ahi = GroupTags(28);
    // Offers the units 0 to 3, shown as plain numbers.
    AddLabelled(ahi, NumberSlider(GID_AhiUnit, 0, 3, 8), 37);
    ahi.push_back({LAYOUT_AddChild, CheckBox(GID_KeepAhiOpen, 38)});
    ahi.push_back({LAYOUT_AddChild, CheckBox(GID_SwapChannels, 39)});
    return Page({{LAYOUT_AddChild, NewObject(ClassId::Layout, dsp)},
                 {CHILD_WeightedHeight, 0},
                 {LAYOUT_AddChild, NewObject(ClassId::Layout, ahi)},
                 {CHILD_WeightedHeight, 0}});
}

Object *SystemPage()
{
    TagList buffers = GroupTags(102);
    AddLabelled(buffers, Chooser(GID_LoadBuf, LIST_LoadBuf), 64);
    AddLabelled(buffers, Chooser(GID_PlayBuf, LIST_PlayBuf), 65);
    buffers.push_back({LAYOUT_AddChild, CheckBox(GID_AsyncIo, 99)});
    TagList priorities = GroupTags(31);
    // Three characters are enough for the longest value, "-25".
    AddLabelled(priorities, NumberSlider(GID_MainPriority, -25, 25, 3), 66);
    AddLabelled(priorities, NumberSlider(GID_PlayPriority, -25, 25, 3), 67);
    AddLabelled(priorities, NumberSlider(GID_VisPriority, -25, 25, 3), 68);
    TagList paths = GroupTags(32);
    AddLabelled(paths, DirectoryField(GID_PluginPath), 69);
    AddLabelled(paths, DirectoryField(GID_FilePath), 103);
    AddLabelled(paths, DirectoryField(GID_RecPath), 100);
    // The pattern is the one free text field among the paths. It has no requester button, so it is
    // a plain string gadget instead of a DirectoryField.
    AddLabelled(paths,
                Slot(GID_FilePattern, NewObject(ClassId::String, {{GA_ID, GID_FilePattern}, {GA_RelVerify, true},
                                                                  {GA_TabCycle, true}, {STRINGA_MaxChars, 256},
                                                                  {STRINGA_TextVal, ""}})),
                70);
    // Buffers and priorities stand side by side. The width weight of 0 belongs to the buffers, so
    // extra width goes to the priority sliders.
    Object *top = Row({{LAYOUT_AddChild, NewObject(ClassId::Layout, buffers)},
                       {CHILD_WeightedWidth, 0},
                       {LAYOUT_AddChild, NewObject(ClassId::Layout, priorities)}});
    return Page({{LAYOUT_AddChild, top},
                 {CHILD_WeightedHeight, 0},
                 {LAYOUT_AddChild, NewObject(ClassId::Layout, paths)},
                 {CHILD_WeightedHeight, 0}});
}

Object *DecoderPage()
{
    TagList engine = GroupTags(129);
    AddLabelled(engine, Chooser(GID_MpegEngine, LIST_MpegEngine), 110);
    // Aligned to the top, as this page has a single small group.
    return Page({{LAYOUT_AddChild, NewObject(ClassId::Layout, engine)}, {CHILD_WeightedHeight, 0}}, true);
}

Object *Button(PrefsGadgetId id, int32_t text)
{
    return Slot(id, NewObject(ClassId::Button, {{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                {GA_Text, T(text)}}));
}

// Fills all lists but the skins, which depend on a drawer and are filled by RefreshSkinChooser. A
// chooser reports its selection as a position, so the order of the labels is part of their
// meaning: in the save formats, 0 is text 76 and 2 is text 78. Reordering a list would make
// positions stand for other choices.
void FillFixedLists()
{
    auto &l = PrefsWindow.Lists;
    // The order has to follow the PAGE_Add order of the main pages in BuildWindow, because the
    // number of a tab selects its page: text 104 is tab 4 and shows the decoder page, added fifth.
    // The two GUI tabs pair up with their pages in the same way.
    const int32_t mainTabs[] = {19, 20, 21, 22, 104};
    for (int32_t i = 0; i < 5; ++i)
        (void)AddClickTabLabel(l[LIST_MainTabs], T(mainTabs[i]), i);
    (void)AddClickTabLabel(l[LIST_GuiTabs], T(23), 0);
    (void)AddClickTabLabel(l[LIST_GuiTabs], T(24), 1);
    auto fill = [](exec::List *list, std::initializer_list<int32_t> ids) {
        for (int32_t id : ids)
            (void)AddChooserLabel(list, T(id));
    };
    fill(l[LIST_DoubleClick], {74, 75});
    fill(l[LIST_SaveFormat], {76, 77, 78});
    fill(l[LIST_ScanMethod], {79, 80, 81, 82});
    fill(l[LIST_TimeDisplay], {83, 84});
    fill(l[LIST_VisMode], {86, 87, 88, 89, 90});
    fill(l[LIST_Resolution], {91, 92, 93});
    fill(l[LIST_Speed], {94, 95});
    fill(l[LIST_ColourMode], {96, 97});
    for (const char *size : {"16 KB", "32 KB", "64 KB", "128 KB", "256 KB"})
        (void)AddChooserLabel(l[LIST_LoadBuf], size);
    // Appended after the five sizes, so this translated choice is position 5.
    fill(l[LIST_LoadBuf], {98});
    for (const char *length : {"1/20 s", "1/10 s", "1/5 s", "1/2 s", "1 s"})
        (void)AddChooserLabel(l[LIST_PlayBuf], length);
    fill(l[LIST_MpegEngine], {111, 128});
}

// Menu texts stay valid while the catalog is open, as the strip copies them.
void AttachMenu(Object *windowObject, gui::Screen *screen)
{
    gui::VisualInfo *visual = gui::GetVisualInfo(screen);
    // The window remains usable without a menu, so a failure here only leaves the strip out.
    if (!visual)
        return;
    // The action number is stored in the user data pointer, from where MenuPick reads it back.
    // Items can thus be moved or added without changing the event loop.
    auto item = [](int32_t text, const char *key, std::uintptr_t action) {
        return gui::NewMenu{gui::NM_ITEM, T(text), key, 0, 0, reinterpret_cast<void *>(action)};
    };
    const gui::NewMenu bar{gui::NM_ITEM, gui::NM_BARLABEL, nullptr, 0, 0, nullptr};
    const gui::NewMenu entries[] = {
        {gui::NM_TITLE, T(11), nullptr, 0, 0, nullptr},
        item(12, nullptr, MENU_Restore),
        item(13, nullptr, MENU_Reset),
        bar,
        item(14, "S", MENU_Save),
        item(15, "U", MENU_Use),
        bar,
        item(16, "?", MENU_About),
        bar,
        item(17, "I", MENU_Iconify),
        item(18, "Q", MENU_Quit),
        {gui::NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    gui::MenuStripPtr strip = gui::CreateMenus(entries);
    // Ownership passes to PrefsWindow only once the strip is laid out. Otherwise the smart pointer
    // frees it and PrefsWindow.Menu stays null, which the loop and the clean-up both test for.
    if (strip && gui::LayoutMenus(strip.get(), visual)) {
        PrefsWindow.Menu = strip.release();
        (void)SetAttrs(windowObject, {{WINDOW_MenuStrip, PrefsWindow.Menu}});
    }
    gui::FreeVisualInfo(visual);
}

void LoadProgramIcon(std::string_view programPath)
{
    // An empty path or a missing icon leaves PrefsWindow.Icon null.
    gui::DiskObject *icon = programPath.empty() ? nullptr : gui::GetDiskObject(programPath);
    if (!icon)
        return;
    // Only the picture is the program's; the desktop places the icon.
    icon->currentX = gui::NO_ICON_POSITION;
    icon->currentY = gui::NO_ICON_POSITION;
    icon->type = 0;
    // Default tool, tool types and the rest describe how to start the program and have no use for
    // the icon of an iconified window.
    icon->defaultTool.clear();
    icon->toolTypes.clear();
    icon->toolWindow.clear();
    icon->stackSize = 0;
    // Kept until DisposePrefsWindow, as the window object is given this very pointer.
    PrefsWindow.Icon = icon;
}

// Works from the inside out: lists, gadgets, pages, tabs, the root layout and last the window. On
// a null return, the lists, port and icon made so far are left in PrefsWindow for
// CreatePrefsWindow to free.
Object *BuildWindow(gui::Screen *screen, std::string_view programPath)
{
    // Taken by reference, so each list is recorded as soon as it exists and is found by the
    // clean-up if a later one fails.
    for (exec::List *&list : PrefsWindow.Lists) {
        list = new (std::nothrow) exec::List;
        if (!list)
            return nullptr;
    }
    // Has to come before the gadgets, which are handed these lists when they are created.
    FillFixedLists();
    exec::MsgPortPtr port = exec::MakeMsgPort();
    if (!port)
        return nullptr;
    // From here on DisposePrefsWindow has to delete the port, so the smart pointer gives it up.
    PrefsWindow.Port = port.release();
    LoadProgramIcon(programPath);
    // Clears the slots of an earlier window before the first gadget below records itself.
    PrefsGadgets.fill(nullptr);

    Object *moreAiss = CheckBox(GID_MoreAiss, 135);
    const char *title = T(101);
    Object *program = ProgramPage();
    Object *windows = WindowsPage(moreAiss);
    Object *visualization = VisualizationPage();
    // The page objects are built before their tabs, as the tab gadget takes its page group as a
    // tag. They get a slot but no GA_ID, since they report no events themselves.
    Object *guiPages = Slot(GID_GuiPages, NewObject(ClassId::Page, {{PAGE_Add, windows}, {PAGE_Add, visualization}}));
    Object *guiTabs = Slot(GID_GuiTabs, NewObject(ClassId::ClickTab, {{GA_ID, GID_GuiTabs}, {GA_RelVerify, true},
                                                                      {CLICKTAB_Labels, PrefsWindow.Lists[LIST_GuiTabs]},
                                                                      {CLICKTAB_Current, 0},
                                                                      {CLICKTAB_PageGroup, guiPages}}));
    // The GUI page is a layout around a second row of tabs, so the main tab shows tabs within
    // tabs.
    Object *guiPage = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceOuter, true},
                                                  {LAYOUT_AddChild, guiTabs}});
    Object *audio = AudioPage();
    Object *system = SystemPage();
    Object *decoder = DecoderPage();
    // The order of the pages must match the tab texts in FillFixedLists.
    Object *mainPages = Slot(GID_MainPages, NewObject(ClassId::Page, {{PAGE_Add, program}, {PAGE_Add, guiPage},
                                                                      {PAGE_Add, audio}, {PAGE_Add, system},
                                                                      {PAGE_Add, decoder}}));
    Object *mainTabs = Slot(GID_MainTabs, NewObject(ClassId::ClickTab, {{GA_ID, GID_MainTabs}, {GA_RelVerify, true},
                                                                        {CLICKTAB_Labels, PrefsWindow.Lists[LIST_MainTabs]},
                                                                        {CLICKTAB_Current, 0},
                                                                        {CLICKTAB_PageGroup, mainPages}}));
    Object *buttons = Row({{LAYOUT_AddChild, Button(GID_Save, 71)},
                           {LAYOUT_AddChild, Button(GID_Use, 72)},
                           {LAYOUT_AddChild, Button(GID_Cancel, 73)}});
    // The buttons have a height weight of 0, so the tabs take the additional height when the
    // window grows. LAYOUT_DeferLayout leaves the layout work to the editor's own task.
    Object *root = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceOuter, true},
                                               {LAYOUT_SpaceInner, true}, {LAYOUT_DeferLayout, true},
                                               {LAYOUT_AddChild, mainTabs},
                                               {LAYOUT_AddChild, buttons},
                                               {CHILD_WeightedHeight, 0}});
    if (!root)
        return nullptr;
    Object *windowObject = NewObject(
        ClassId::Window,
        {{WA_Title, title}, {WA_ScreenTitle, title}, {WA_PubScreen, screen}, {WINDOW_Position, WPOS_CENTERSCREEN},
         {WA_Activate, true}, {WA_CloseGadget, true}, {WA_DepthGadget, true}, {WA_SizeGadget, true},
         {WA_DragBar, true}, {WINDOW_IconifyGadget, true}, {WINDOW_NewLookMenus, true},
         {WINDOW_IconTitle, "Tarnvale-Prefs"}, {WINDOW_Icon, PrefsWindow.Icon}, {WINDOW_SharedPort, PrefsWindow.Port},
         {WINDOW_AppPort, PrefsWindow.Port}, {WINDOW_CharSet, 0}, {WINDOW_Layout, root}});
    // The window would have taken over the layout tree. Without a window the root is still ours,
    // and disposing of it disposes of its children too.
    if (!windowObject) {
        DisposeObject(root);
        return nullptr;
    }
    AttachMenu(windowObject, screen);
    return windowObject;
}

} // namespace

reaction::Object *CreatePrefsWindow(gui::Screen *screen, const locale::Catalog *catalog,
                                    std::string_view programPath) noexcept
{
    // Must be set before BuildWindow, whose first labels already need it.
    gCatalog = catalog;
    Object *windowObject = nullptr;
    // The tag lists and strings can throw on lack of memory. An exception is turned into the same
    // null result as a failed allocation, so both take one path below.
    try {
        windowObject = BuildWindow(screen, programPath);
    } catch (...) {
        windowObject = nullptr;
    }
    if (!windowObject) {
        std::printf("Error: Failed to allocate GUI resources!\n");
        std::fflush(stdout);
        // With no window to dispose of, this frees the lists, port and icon, however many of them
        // were made.
        DisposePrefsWindow(nullptr);
        PrefsGadgets.fill(nullptr);
    }
    return windowObject;
}

void DisposePrefsWindow(reaction::Object *windowObject) noexcept
{
    // The window goes first, so that no gadget sees its list freed.
    if (windowObject)
        DisposeObject(windowObject);
    // Each member is set to null once freed, so a repeated call or one after a partial build finds
    // nothing left to free.
    if (PrefsWindow.Menu) {
        gui::FreeMenus(PrefsWindow.Menu);
        PrefsWindow.Menu = nullptr;
    }
    auto &l = PrefsWindow.Lists;
    // Tab labels are nodes of another type than chooser labels and need their own function.
    FreeClickTabLabels(std::exchange(l[LIST_MainTabs], nullptr));
    FreeClickTabLabels(std::exchange(l[LIST_GuiTabs], nullptr));
    // FreeSkinLabels empties the skins list but leaves the list itself, which is deleted here.
    if (exec::List *skins = std::exchange(l[LIST_Skins], nullptr)) {
        FreeSkinLabels(skins);
        delete skins;
    }
    // Relies on the order of PrefsListId: the lists from LIST_DoubleClick to LIST_MpegEngine must
    // all be chooser lists. A new chooser list has to be placed within this range or freed by
    // itself.
    for (std::size_t i = LIST_DoubleClick; i <= LIST_MpegEngine; ++i)
        FreeChooserLabels(std::exchange(l[i], nullptr));
    if (PrefsWindow.Port) {
        exec::DeleteMsgPort(PrefsWindow.Port);
        PrefsWindow.Port = nullptr;
    }
    if (PrefsWindow.Icon) {
        gui::FreeDiskObject(PrefsWindow.Icon);
        PrefsWindow.Icon = nullptr;
    }
    PrefsGadgets.fill(nullptr);
}

// Appends at the tail, so the labels keep the order of the calls. Null means that there was no
// list or no memory, and the list is then unchanged.
reaction::ChooserNode *AddChooserLabel(exec::List *list, std::string_view text) noexcept
{
    if (!list)
        return nullptr;
    ChooserNode *node = AllocChooserNode({{CNA_Text, text}});
    if (node)
        exec::AddTail(list, node);
    return node;
}

// page is the number the tab reports and by which its page is selected; it is given by the caller
// and not derived from the position.
reaction::ClickTabNode *AddClickTabLabel(exec::List *list, std::string_view text, std::int32_t page) noexcept
{
    if (!list)
        return nullptr;
    ClickTabNode *node = AllocClickTabNode({{TNA_Text, text}, {TNA_Number, page}});
    if (node)
        exec::AddTail(list, node);
    return node;
}

// Frees the nodes and the list itself, so the caller must drop its pointer. No gadget may still be
// using the list.
void FreeChooserLabels(exec::List *list) noexcept
{
    if (!list)
        return;
    // Always takes the head and unlinks it before freeing it, so the walk never follows a link out
    // of a freed node.
    while (exec::Node *node = exec::GetHead(list)) {
        exec::Remove(node);
        FreeChooserNode(static_cast<ChooserNode *>(node));
    }
    delete list;
}

void FreeClickTabLabels(exec::List *list) noexcept
{
    if (!list)
        return;
    // Like the chooser labels, but with the function that fits tab nodes.
    while (exec::Node *node = exec::GetHead(list)) {
        exec::Remove(node);
        FreeClickTabNode(static_cast<ClickTabNode *>(node));
    }
    delete list;
}

// Counts from 0; a position past the end gives null, as position 2 does in a list of two. The text
// belongs to the label and is gone once the label is freed.
const char *ChooserLabelText(const exec::List *list, std::int32_t position) noexcept
{
    if (!list || position < 0)
        return nullptr;
    std::int32_t i = 0;
    for (exec::Node *n = exec::GetHead(list); n; n = exec::GetSucc(n), ++i)
        if (i == position)
            return static_cast<ChooserNode *>(n)->text.c_str();
    return nullptr;
}

// Returns the position of a name, ignoring case, or 0 when it is not there. The first label is not
// compared, as 0 would be the result either way: among "A", "B" and "C", "c" gives 2, while both
// "a" and "x" give 0. A caller can therefore use the result as a selection directly, with the
// first label as the fallback.
std::int32_t FindChooserLabel(const exec::List *list, std::string_view name) noexcept
{
    if (!list)
        return 0;
    exec::Node *n = exec::GetHead(list);
    if (!n)
        return 0;
    // The search starts at the second node, which is position 1.
    std::int32_t i = 1;
    for (n = exec::GetSucc(n); n; n = exec::GetSucc(n), ++i)
        if (utility::Stricmp(static_cast<ChooserNode *>(n)->text, name) == 0)
            return i;
    return 0;
}

// A missing list counts as empty.
std::int32_t CountChooserLabels(const exec::List *list) noexcept
{
    std::int32_t count = 0;
    if (list)
        for (exec::Node *n = exec::GetHead(list); n; n = exec::GetSucc(n))
            ++count;
    return count;
}
