#include "player/skin/SkinMenus.h"

#include "player/core/ConfigRecord.h"
#include "player/core/MainServices.h"

#include <algorithm>

namespace skin {

namespace {

constexpr std::size_t kFixedEntries = 55;

} // namespace

std::vector<gui::NewMenu> BuildSkinMenuEntries(const SkinMenuState &state, std::vector<std::string> &labels)
{
    const std::size_t skins = std::min<std::size_t>(state.skins.size(), kMaxMenuSkins);
    const std::size_t plugins = std::min<std::size_t>(state.plugins.size(), kMaxMenuPlugins);
    // Labels are stored first and pointed at after, so that growth never
    // moves a text an entry already points to.
    labels.clear();
    labels.reserve(kFixedEntries + skins + plugins);
    std::vector<gui::NewMenu> entries;
    entries.reserve(kFixedEntries + skins + plugins);
    const auto add = [&](gui::NewMenuType type, const char *label, const char *key = nullptr,
                         std::uint16_t flags = 0, std::int32_t exclude = 0) {
        const char *text = nullptr;
        if (label) {
            labels.emplace_back(label);
            text = labels.back().c_str();
        }
        entries.push_back({type, text, key, flags, exclude, reinterpret_cast<void *>(std::intptr_t(-1))});
    };
    const auto bar = [&]() { add(gui::NM_ITEM, gui::NM_BARLABEL); };
    const auto checked = [&](bool on) { return std::uint16_t(gui::CHECKIT | gui::MENUTOGGLE | (on ? gui::CHECKED : 0)); };
    const bool alt = state.nonStyleGuideMenus;
    const std::int32_t flags = state.configFlags;

    add(gui::NM_TITLE, CatalogText(101, "Project"));
    add(gui::NM_ITEM, CatalogText(102, "Open..."), "O");
    add(gui::NM_ITEM, CatalogText(132, "Open URL..."), alt ? "S" : "U");
    add(gui::NM_ITEM, CatalogText(105, "Skin..."));
    add(gui::NM_ITEM, CatalogText(106, "Plugin..."), alt ? "P" : nullptr);
    add(gui::NM_ITEM, CatalogText(107, "Prefs..."));
    bar();
    add(gui::NM_ITEM, CatalogText(108, "About..."), alt ? "H" : "?");
    add(gui::NM_ITEM, CatalogText(109, "Iconify"), "I");
    add(gui::NM_ITEM, CatalogText(110, "Quit"), "Q");

    add(gui::NM_TITLE, CatalogText(117, "Edit"));
    add(gui::NM_ITEM, CatalogText(118, "Play"), "P");
    add(gui::NM_ITEM, CatalogText(119, "Stop"), "S");
    add(gui::NM_ITEM, CatalogText(120, "Pause"), "E");
    add(gui::NM_ITEM, CatalogText(121, "Record"), "R", checked(state.record));
    add(gui::NM_ITEM, CatalogText(232, "Repeat"));
    add(gui::NM_SUB, CatalogText(233, "All"), nullptr, checked(flags & ConfigFlags::Repeat), 0b010);
    add(gui::NM_SUB, CatalogText(234, "Track"), nullptr, checked(flags & ConfigFlags::RepeatTrack), 0b101);
    add(gui::NM_SUB, CatalogText(205, "Shuffle"), nullptr, checked(flags & ConfigFlags::Shuffle), 0b010);
    add(gui::NM_ITEM, CatalogText(126, "Previous"), nullptr,
        state.currentIndex <= 1 ? std::uint16_t(gui::NM_ITEMDISABLED) : std::uint16_t(0));
    add(gui::NM_ITEM, CatalogText(127, "Next"), nullptr,
        state.currentIndex >= state.entryCount ? std::uint16_t(gui::NM_ITEMDISABLED) : std::uint16_t(0));
    add(gui::NM_ITEM, CatalogText(128, "Find..."), "F");
    add(gui::NM_ITEM, CatalogText(129, "Find next"), ".");

    add(gui::NM_TITLE, CatalogText(111, "Window"));
    add(gui::NM_ITEM, CatalogText(103, "Info..."), alt ? "I" : "N");
    add(gui::NM_ITEM, CatalogText(125, "Equalizer"), "Z");
    add(gui::NM_ITEM, CatalogText(104, "List"), "L");
    add(gui::NM_ITEM, CatalogText(112, "Backdrop"), nullptr, checked(flags & ConfigFlags::Backdrop));
    add(gui::NM_ITEM, CatalogText(113, "Immovable"), nullptr, checked(flags & ConfigFlags::FixedPos));
    bar();
    add(gui::NM_ITEM, CatalogText(130, "Snapshot"));

    add(gui::NM_TITLE, CatalogText(114, "Skins"));
    add(gui::NM_ITEM, CatalogText(115, "<rescan>"));
    add(gui::NM_ITEM, CatalogText(124, "<Base Skin>"));
    bar();
    for (std::size_t i = 0; i < skins; ++i)
        add(gui::NM_ITEM, state.skins[i].c_str());

    add(gui::NM_TITLE, CatalogText(116, "Plugins"));
    add(gui::NM_ITEM, CatalogText(115, "<rescan>"));
    bar();
    for (std::size_t i = 0; i < plugins; ++i)
        add(gui::NM_ITEM, state.plugins[i].c_str());
    entries.push_back({});
    return entries;
}

gui::MenuStripPtr CreateSkinMenus(gui::VisualInfo *visualInfo, const SkinMenuState &state) noexcept
{
    if (!state.skinnedInterface)
        return nullptr;
    try {
        std::vector<std::string> labels;
        const std::vector<gui::NewMenu> entries = BuildSkinMenuEntries(state, labels);
        gui::MenuStripPtr strip = gui::CreateMenus(entries);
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
