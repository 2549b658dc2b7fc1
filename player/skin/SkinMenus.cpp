/*
 * Builds the menu strip of the skinned windows from a SkinMenuState and changes the check marks of
 * a finished strip. BuildSkinMenuEntries writes a flat entry array whose texts lie in a label
 * vector owned by the caller; CreateSkinMenus keeps that vector alive while the strip is made from
 * the array. The order of the entries decides the packed numbers that the check functions and the
 * menu handler use, so an inserted or moved line renumbers the items after it.
 */
#include "player/skin/SkinMenus.h"

#include "player/core/ConfigRecord.h"
#include "player/core/MainServices.h"
#include "player/main/commands/MenuEntries.h"

#include <algorithm>
#include <span>

namespace skin {

namespace {

// Room set aside for the entries other than single skins and plug-ins. An entry added to the fixed
// menus has to fit in it, since a label vector that grew past its reserve would move texts already
// pointed at.
constexpr std::size_t kFixedEntries = 55;

} // namespace

std::vector<gui::NewMenu> BuildSkinMenuEntries(const SkinMenuState &state, std::vector<std::string> &labels)
{
    // Longer lists are cut without notice: 70 skins give 60 items, as 63 minus the 3 items ahead
    // of them leaves 60.
    const std::size_t skins = std::min<std::size_t>(state.skins.size(), kMaxMenuSkins);
    const std::size_t plugins = std::min<std::size_t>(state.plugins.size(), kMaxMenuPlugins);
    // Labels are stored first and pointed at after, so that growth never
    // moves a text an entry already points to.
    labels.clear();
    labels.reserve(kFixedEntries + skins + plugins);
    MenuEntryList list{labels, {}};
    list.entries.reserve(kFixedEntries + skins + plugins);
    const auto add = [&list](auto... args) { AddMenuEntry(list, args...); };
    const bool alt = state.nonStyleGuideMenus;
    const std::int32_t flags = state.configFlags;

    add(gui::NM_TITLE, CatalogText(101, "Project"));
    add(gui::NM_ITEM, CatalogText(102, "Open..."), "O");
    add(gui::NM_ITEM, CatalogText(132, "Open URL..."), alt ? "S" : "U");
    add(gui::NM_ITEM, CatalogText(105, "Skin..."));
    add(gui::NM_ITEM, CatalogText(106, "Plugin..."), alt ? "P" : nullptr);
    add(gui::NM_ITEM, CatalogText(107, "Prefs..."));
    AddMenuBar(list);
    add(gui::NM_ITEM, CatalogText(108, "About..."), alt ? "H" : "?");
    add(gui::NM_ITEM, CatalogText(109, "Iconify"), "I");
    add(gui::NM_ITEM, CatalogText(110, "Quit"), "Q");

    AddEditMenu(list, state.record, flags, state.currentIndex, state.entryCount);

    add(gui::NM_TITLE, CatalogText(111, "Window"));
    add(gui::NM_ITEM, CatalogText(103, "Info..."), alt ? "I" : "N");
    add(gui::NM_ITEM, CatalogText(125, "Equalizer"), "Z");
    add(gui::NM_ITEM, CatalogText(104, "List"), "L");
    add(gui::NM_ITEM, CatalogText(112, "Backdrop"), nullptr, MenuToggle(flags & ConfigFlags::Backdrop));
    add(gui::NM_ITEM, CatalogText(113, "Immovable"), nullptr, MenuToggle(flags & ConfigFlags::FixedPos));
    AddMenuBar(list);
    add(gui::NM_ITEM, CatalogText(130, "Snapshot"));

    add(gui::NM_TITLE, CatalogText(114, "Skins"));
    add(gui::NM_ITEM, CatalogText(115, "<rescan>"));
    add(gui::NM_ITEM, CatalogText(124, "<Base Skin>"));
    AddMenuBar(list);
    for (std::size_t i = 0; i < skins; ++i)
        add(gui::NM_ITEM, state.skins[i].c_str());

    AddPluginsMenu(list, std::span(state.plugins).first(plugins));
    list.entries.push_back({});
    // The array is a member of list, not a local of its own, so a plain return would copy it.
    return std::move(list.entries);
}

gui::MenuStripPtr CreateSkinMenus(gui::VisualInfo *visualInfo, const SkinMenuState &state) noexcept
{
    if (!state.skinnedInterface)
        return nullptr;
    // The strings and vectors can throw while they allocate; in a noexcept function that would end
    // the program, so it becomes a null strip instead.
    try {
        std::vector<std::string> labels;
        const std::vector<gui::NewMenu> entries = BuildSkinMenuEntries(state, labels);
        gui::MenuStripPtr strip = gui::CreateMenus(entries);
        // A strip that cannot be laid out is dropped here, so a caller gets either a usable strip
        // or null.
        if (strip && !gui::LayoutMenus(strip.get(), visualInfo))
            strip.reset();
        return strip;
    } catch (...) {
        return nullptr;
    }
}

void CheckSkinMenuItem(gui::Window *window, std::uint16_t code) noexcept
{
    gui::MenuStrip *strip = window ? gui::WindowMenuStrip(window) : nullptr;
    // The item is looked up first, so a number with no item in the present strip changes nothing.
    if (strip && gui::ItemAddress(strip, code))
        gui::SetItemChecked(strip, code, true);
}

void UncheckSkinMenuItem(gui::Window *window, std::uint16_t code) noexcept
{
    gui::MenuStrip *strip = window ? gui::WindowMenuStrip(window) : nullptr;
    if (strip && gui::ItemAddress(strip, code))
        gui::SetItemChecked(strip, code, false);
}

} // namespace skin
