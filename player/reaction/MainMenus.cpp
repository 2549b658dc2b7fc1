// The system-style menu strip: built from the catalog's texts with the
// check marks and disabled items of the moment, hung on every system-style
// window, and its pick handler, which all those windows share.
#include "player/main/commands/WindowCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/MainMenus.h"

#include "player/core/ConfigRecord.h"
#include "player/core/MainServices.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/MenuEntries.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/state/PlayModes.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/state/Config.h"
#include "player/main/program/Startup.h"
#include "player/reaction/SystemWindows.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTask.h"

#include <algorithm>

namespace {

// Turns the player's state into a menu strip and the picks made in it into player commands.
// CreateMainWindowMenus collects the state, has BuildMainMenuEntries lay out the entry array, and
// hangs the resulting strip on the windows listed in gMenus. A pick comes back through
// HandleWindowMenuPick, and HandleMainMenuPick then walks its chain and hands each item to the
// Pick function of its menu. Those functions know items by number only, so their cases must follow
// the order in which the entries are added, separator bars included.
enum Menu : uint16_t { kProject = 0, kEdit = 1, kWindow = 2, kPlugins = 3 };
constexpr uint16_t kRepeatItem = 4;

// What one strip was built from, kept together because the entries refer to the labels. Entry i of
// plugins belongs to Plugins item i + 2.
struct MenuRecord {
    std::vector<std::string> labels;
    std::vector<gui::NewMenu> entries; // the array; empty when there is none
    gui::MenuStripPtr strip;
    // Borrowed pointers: a window must leave this list before it is disposed, or the next hang
    // would set an attribute on a dead object.
    std::vector<reaction::Object *> carriers;
    std::vector<std::string> plugins; // the programs the Plugins items start
};
MenuRecord gMenus;

// What the carriers hang: the system-style strip, else (in the skinned
// interface) the skinned windows' strip.
gui::MenuStrip *CarriedStrip() noexcept
{
    return Ui().CarriedMenuStrip();
}

// A null strip is passed on too and takes the menus off every carrier.
void HangOnCarriers(gui::MenuStrip *strip) noexcept
{
    for (reaction::Object *w : gMenus.carriers)
        (void)reaction::SetAttrs(w, {{reaction::WINDOW_MenuStrip, strip}});
}

bool Ticked(gui::MenuStrip *strip, uint16_t code) noexcept
{
    return (gui::ItemFlags(strip, code) & gui::CHECKED) != 0;
}

// The bar counts as item 4, so About is 5 and Iconify 6. Quit, item 7, is caught by
// HandleMainMenuPick.
void PickProject(uint16_t item) noexcept
{
    switch (item) {
    case 0: OpenFilesAndPlay(); break;
    case 1: OpenUrl(); break;
    case 2: StartPluginProgram({}); break;
    case 3: OpenPrefs(); break;
    case 5: ShowAbout(); break;
    case 6: Deferred.IconifyRequest = 1; break;
    default: break;
    }
}

void PickEdit(gui::MenuStrip *strip, uint16_t item, uint16_t code) noexcept
{
    switch (item) {
    case 0: PlayOrRestart(); break;
    case 1:
        // Cleared before the stop, so that code looking at it during the stop already sees zero.
        Control.KeepPlaying = 0;
        StopPlayback(0);
        break;
    case 2: TogglePause(); break;
    case 3:
        // The check mark is the master here: the flag and the stream recorder both follow what the
        // menu now shows.
        Control.Recording = Ticked(strip, code) ? 1 : 0;
        SwitchStreamRecording(Control.Recording.load() != 0);
        break;
    case kRepeatItem: {
        // The menu system has already applied the toggles and exclusions;
        // each sub-item is read back by its own fixed number.
        const uint16_t sub = gui::SUBNUM(code);
        // Example: a pick of sub-item 2 reads the mark of menu 1, item 4, sub-item 2 and passes it
        // to SetShuffleMode. Sub-item numbers above 2 change nothing.
        const bool on = Ticked(strip, gui::FULLMENUNUM(kEdit, kRepeatItem, sub));
        if (sub == 0)
            SetRepeatMode(on);
        else if (sub == 1)
            SetRepeatTrackMode(on);
        else if (sub == 2)
            SetShuffleMode(on);
        break;
    }
    case 5: PreviousTrack(); break;
    case 6: NextTrack(); break;
    case 7: Ui().OpenFindWindow(true); break;
    default: break;
    }
}

void PickWindow(uint16_t item) noexcept
{
    // Item 3 is the bar between List and Snapshot.
    switch (item) {
    case 0: Commands().openInfoWindow(); break;
    case 1: Ui().ShowEqualizer(); break;
    case 2: Ui().ShowPlaylist(true, true); break;
    case 4: SaveConfig(); break;
    default: break;
    }
}

void PickPlugins(uint16_t item) noexcept
{
    if (item == 0) {
        // Only requested: a rebuild at this point would free the strip whose pick chain
        // HandleMainMenuPick is still walking.
        Deferred.MenuRebuildRequest = 1;
    } else if (item >= 2 && std::size_t(item - 2) < gMenus.plugins.size()) {
        const std::string path = gMenus.plugins[item - 2];
        StartPluginProgram(path);
    }
}

} // namespace

std::vector<gui::NewMenu> BuildMainMenuEntries(const MainMenuState &state, std::vector<std::string> &labels)
{
    // The menu number has room for 63 items, two of them taken.
    const std::size_t plugins = std::min<std::size_t>(state.plugins.size(), 61);
    labels.clear();
    // All the room is taken up front, since a growing vector would move the strings the entries
    // refer to. With 61 plug-ins that is 92 labels, and 93 entries with the end mark.
    labels.reserve(kMainMenuFixedEntries + plugins);
    MenuEntryList list{labels, {}};
    list.entries.reserve(kMainMenuFixedEntries + plugins + 1);
    const auto add = [&list](auto... args) { AddMenuEntry(list, args...); };
    const bool alt = state.nonStyleGuideMenus;

    add(gui::NM_TITLE, CatalogText(101, "Project"));
    add(gui::NM_ITEM, CatalogText(102, "Open..."), "O");
    add(gui::NM_ITEM, CatalogText(132, "Open URL..."), "U");
    add(gui::NM_ITEM, CatalogText(106, "Plugin..."));
    add(gui::NM_ITEM, CatalogText(107, "Prefs..."), alt ? "P" : nullptr);
    AddMenuBar(list);
    add(gui::NM_ITEM, CatalogText(108, "About..."), "?");
    add(gui::NM_ITEM, CatalogText(109, "Iconify"), alt ? "H" : "I");
    add(gui::NM_ITEM, CatalogText(110, "Quit"), "Q");

    AddEditMenu(list, state.record, state.configFlags, state.currentIndex, state.entryCount);

    add(gui::NM_TITLE, CatalogText(111, "Window"));
    add(gui::NM_ITEM, CatalogText(103, "Info..."), alt ? "I" : "N");
    add(gui::NM_ITEM, CatalogText(125, "Equalizer"));
    add(gui::NM_ITEM, CatalogText(104, "List"), "L");
    AddMenuBar(list);
    add(gui::NM_ITEM, CatalogText(130, "Snapshot"));

    AddPluginsMenu(list, state.plugins.first(plugins));
    list.entries.push_back({gui::NM_END, nullptr, nullptr, 0, 0, nullptr});
    // The explicit move is needed because a member of a local is not moved by a plain return.
    return std::move(list.entries);
}

gui::MenuStrip *MainMenuStrip() noexcept { return gMenus.strip.get(); }
gui::MenuStrip *SystemMenuStrip() noexcept { return gMenus.strip.get(); }

void CarryMainMenuStrip(reaction::Object *window) noexcept
{
    if (!window)
        return;
    // A window is listed once however often it asks, and also while there is no strip, so that the
    // next build reaches it.
    if (std::find(gMenus.carriers.begin(), gMenus.carriers.end(), window) == gMenus.carriers.end()) {
        try {
            gMenus.carriers.push_back(window);
        } catch (...) {
            // An unlisted window must not get the strip: nothing would take it off again before
            // the strip is freed.
            return;
        }
    }
    if (gui::MenuStrip *strip = CarriedStrip())
        (void)reaction::SetAttrs(window, {{reaction::WINDOW_MenuStrip, strip}});
}

void RefreshCarriedMenuStrips() noexcept
{
    HangOnCarriers(CarriedStrip());
}

void DropMainMenuStrip(reaction::Object *window) noexcept
{
    auto it = std::find(gMenus.carriers.begin(), gMenus.carriers.end(), window);
    if (it == gMenus.carriers.end())
        return;
    // A window that is not listed never gets here, so a second drop does nothing.
    gMenus.carriers.erase(it);
    (void)reaction::SetAttrs(window, {{reaction::WINDOW_MenuStrip, static_cast<gui::MenuStrip *>(nullptr)}});
}

void CreateMainWindowMenus(gui::Screen *screen, locale::Catalog *) noexcept
{
    MenuRecord &m = gMenus;
    gui::VisualInfo *visual = gui::GetVisualInfo(screen);
    if (!visual)
        return;
    try {
        // The paths are kept with the strip so that its picks start what it
        // showed, whatever the lists hold by then.
        std::vector<std::string> names = PluginMenuNames();
        std::vector<std::string> paths;
        for (const NameNode &node : MenuLists.PluginList)
            paths.push_back(node.path);
        // The state only views names, which therefore has to last until the entries are built.
        // Names and paths must run in the same order, as a pick finds its path by position.
        const MainMenuState state{Main.NonStyleGuideMenus, Control.Recording.load() != 0, Config.Current.Flags,
                                  Playback.CurrentIndex.load(), Playback.EntryCount.load(), names};
        std::vector<std::string> labels;
        std::vector<gui::NewMenu> entries = BuildMainMenuEntries(state, labels);
        // If no strip comes back, the carriers are given null and the old strip is still freed. An
        // exception before the hanging leaves the old menus in place.
        gui::MenuStripPtr strip = gui::CreateMenus(entries);
        if (strip)
            (void)gui::LayoutMenus(strip.get(), visual);
        // The new strip goes up everywhere before the old one goes.
        HangOnCarriers(strip.get());
        // This assignment frees the old strip, before the entries and labels it was made from are
        // replaced.
        m.strip = std::move(strip);
        m.entries = std::move(entries);
        m.labels = std::move(labels);
        m.plugins = std::move(paths);
    } catch (...) {
    }
    gui::FreeVisualInfo(visual);
}

void FreeMainWindowMenus() noexcept
{
    MenuRecord &m = gMenus;
    // Out of the record first, so that the carriers take the other strip.
    auto old = std::move(m.strip);
    HangOnCarriers(Ui().CarriedMenuStrip());
    // Freed only now that no carrier shows it. The carrier list stays, so a later build finds the
    // same windows.
    old.reset();
    m.entries.clear();
    m.labels.clear();
}

bool HandleMainMenuPick(gui::MenuStrip *strip, uint16_t code) noexcept
{
    bool quit = false;
    // A looped chain cannot hang the player: it is bounded by the strip's size.
    for (int guard = 0; code != gui::MENUNULL && guard < 32 * 64 * 32; ++guard) {
        const uint16_t menu = gui::MENUNUM(code);
        const uint16_t item = gui::ITEMNUM(code);
        // Fetched before the item is acted on, so that nothing the action does can change where
        // the walk goes next.
        const uint16_t next = gui::ItemNextSelect(strip, code);
        switch (menu) {
        case kProject:
            // Quit is only noted; the remaining picks of the chain are still carried out.
            if (item == 7)
                quit = true;
            else
                PickProject(item);
            break;
        case kEdit: PickEdit(strip, item, code); break;
        case kWindow: PickWindow(item); break;
        case kPlugins: PickPlugins(item); break;
        default: break;
        }
        code = next;
    }
    return quit;
}

bool HandleWindowMenuPick(reaction::Object *window, uint16_t code) noexcept
{
    auto *strip = static_cast<gui::MenuStrip *>(
        reinterpret_cast<void *>(reaction::GetAttrNumber(reaction::WINDOW_MenuStrip, window)));
    if (!strip)
        return false;
    // The strips are told apart by address, because the same code means different items in each.
    if (strip == gMenus.strip.get())
        return HandleMainMenuPick(strip, code);
    return HandleMenuPick(strip, code) != 0;
}
