/*
 * Builds menu entry arrays one entry at a time and later sets the check marks of the finished
 * strip. Titles, items and sub-items are appended in display order, and that order is also their
 * numbering, which ShowPlayModeChecks relies on to find its three sub-items.
 */
#include "player/main/commands/MenuEntries.h"

#include "player/core/ConfigRecord.h"
#include "player/core/MainServices.h"

#include <iterator>

void AddMenuEntry(MenuEntryList &list, gui::NewMenuType type, const char *label, const char *key, uint16_t flags,
                  int32_t exclude)
{
    const char *text = nullptr;
    if (label) {
        // The entry keeps a bare pointer into this string. A short text is usually stored inside
        // the string object itself, so a reallocation of labels would leave earlier entries
        // pointing at freed memory.
        list.labels.emplace_back(label);
        text = list.labels.back().c_str();
    }
    list.entries.push_back({type, text, key, flags, exclude, reinterpret_cast<void *>(std::intptr_t(-1))});
}

void AddMenuBar(MenuEntryList &list) { AddMenuEntry(list, gui::NM_ITEM, gui::NM_BARLABEL); }

void AddEditMenu(MenuEntryList &list, bool record, int32_t configFlags, int64_t currentIndex, int64_t entryCount)
{
    const auto add = [&list](auto... args) { AddMenuEntry(list, args...); };
    add(gui::NM_TITLE, CatalogText(117, "Edit"));
    add(gui::NM_ITEM, CatalogText(118, "Play"), "P");
    add(gui::NM_ITEM, CatalogText(119, "Stop"), "S");
    add(gui::NM_ITEM, CatalogText(120, "Pause"), "E");
    add(gui::NM_ITEM, CatalogText(121, "Record"), "R", MenuToggle(record));
    add(gui::NM_ITEM, CatalogText(232, "Repeat"));
    // Stored exclusion masks: bit n clears sub-item n.
    add(gui::NM_SUB, CatalogText(233, "All"), nullptr, MenuToggle(configFlags & ConfigFlags::Repeat), 0b010);
    // 0b101 clears sub-items 0 and 2, so Track excludes All and Shuffle. Those two clear only
    // sub-item 1 and can be ticked together.
    add(gui::NM_SUB, CatalogText(234, "Track"), nullptr, MenuToggle(configFlags & ConfigFlags::RepeatTrack), 0b101);
    add(gui::NM_SUB, CatalogText(205, "Shuffle"), nullptr, MenuToggle(configFlags & ConfigFlags::Shuffle), 0b010);
    add(gui::NM_ITEM, CatalogText(126, "Previous"), nullptr,
        currentIndex <= 1 ? uint16_t(gui::NM_ITEMDISABLED) : uint16_t(0));
    add(gui::NM_ITEM, CatalogText(127, "Next"), nullptr,
        currentIndex >= entryCount ? uint16_t(gui::NM_ITEMDISABLED) : uint16_t(0));
    add(gui::NM_ITEM, CatalogText(128, "Find..."), "F");
    add(gui::NM_ITEM, CatalogText(129, "Find next"), ".");
}

void ShowPlayModeChecks(gui::MenuStrip *strip, int32_t configFlags) noexcept
{
    constexpr int32_t kBits[] = {ConfigFlags::Repeat, ConfigFlags::RepeatTrack, ConfigFlags::Shuffle};
    for (uint16_t sub = 0; sub < std::size(kBits); ++sub) {
        // Menu 1, item 4 is Repeat in AddEditMenu, after Play, Stop, Pause and Record at 0 to 3.
        // An item added before it, or another title order, must change these numbers too.
        const uint16_t code = gui::FULLMENUNUM(1, 4, sub);
        if (strip && gui::ItemAddress(strip, code))
            gui::SetItemChecked(strip, code, (configFlags & kBits[sub]) != 0);
    }
}

void AddPluginsMenu(MenuEntryList &list, std::span<const std::string> plugins)
{
    AddMenuEntry(list, gui::NM_TITLE, CatalogText(116, "Plugins"));
    AddMenuEntry(list, gui::NM_ITEM, CatalogText(115, "<rescan>"));
    AddMenuBar(list);
    for (const std::string &name : plugins)
        AddMenuEntry(list, gui::NM_ITEM, name.c_str());
}
