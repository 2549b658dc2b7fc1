/*
 * Fills the skin chooser's label list from a folder. A refresh takes the shared list away from the
 * gadget, empties it, puts the built-in label in first and lets the folder scan add the rest
 * before the gadget gets the list back. The scan accepts drawers that hold a main picture and .wsz
 * files, and hands each name to the sorted insert, which uses that first label as its anchor.
 */
#include "prefs/SkinChooser.h"

#include "prefs/PrefsTexts.h"
#include "prefs/PrefsWindow.h"
#include "platform/dos/Dos.h"
#include "platform/reaction/Reaction.h"
#include "platform/utility/Utility.h"

#include <string>

using namespace reaction;

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view ending) noexcept
{
    return text.size() >= ending.size() && utility::Stricmp(text.substr(text.size() - ending.size()), ending) == 0;
}

bool IsMainPicture(std::string_view name) noexcept
{
    for (std::string_view picture : {"main.iff", "main.jpg", "main.bmp", "main.png", "main.gif"})
        if (utility::Stricmp(name, picture) == 0)
            return true;
    return false;
}

bool HoldsMainPicture(const std::string &drawer) noexcept
{
    std::optional<std::vector<dos::ExamineData>> entries = dos::ExamineDir(drawer);
    if (!entries)
        return false;
    for (const dos::ExamineData &e : *entries)
        if (e.type == dos::EntryType::File && IsMainPicture(e.name))
            return true;
    return false;
}

} // namespace

void RefreshSkinChooser(std::string_view folder, const locale::Catalog *catalog) noexcept
{
    exec::List *list = PrefsWindow.Lists[LIST_Skins];
    Object *chooser = PrefsGadgets[GID_SkinName];
    // While the labels are set to -1 the gadget holds no list, so the nodes freed below are not
    // ones it still shows. Without a gadget only the list is rebuilt.
    if (chooser)
        (void)SetAttrs(chooser, {{CHOOSER_Labels, -1}});
    FreeSkinLabels(list);
    (void)AddChooserLabel(list, PrefsText(catalog, 85));
    PrefsScanSkinDirectory(folder, list);
    if (chooser)
        (void)SetAttrs(chooser, {{CHOOSER_Labels, list}});
}

void PrefsScanSkinDirectory(std::string_view folder, exec::List *list) noexcept
{
    if (!list)
        return;
    try {
        const std::string drawer = folder.empty() ? std::string(".") : std::string(folder);
        std::optional<std::vector<dos::ExamineData>> entries = dos::ExamineDir(drawer);
        if (!entries)
            return;
        std::size_t found = 0;
        for (const dos::ExamineData &e : *entries) {
            // The cap counts inserted labels in the order the directory was read, so from a larger
            // folder the 64 kept need not be the first by name.
            if (found >= kMaxListedSkins)
                break;
            if (EndsWithNoCase(e.name, ".info"))
                continue;
            std::string path = drawer;
            if (!dos::AddPart(path, e.name, SIZE_MAX))
                continue;
            // A file "Blue.WSZ" is listed as "Blue"; a drawer keeps its whole name.
            std::string name;
            if (e.type == dos::EntryType::Drawer && HoldsMainPicture(path))
                name = e.name;
            else if (e.type == dos::EntryType::File && EndsWithNoCase(e.name, ".wsz"))
                name = e.name.substr(0, e.name.size() - 4);
            else
                continue;
            if (name.size() > kMaxSkinNameLength)
                continue;
            if (InsertSkinLabelSorted(list, name))
                ++found;
        }
    } catch (...) {
    }
}

bool InsertSkinLabelSorted(exec::List *list, std::string_view name) noexcept
{
    if (!list)
        return false;
    ChooserNode *node = AllocChooserNode({{CNA_Text, name}});
    if (!node)
        return false;
    exec::Node *first = exec::GetHead(list);
    if (!first) {
        exec::AddTail(list, node);
        return true;
    }
    // From the tail towards entry 0: after the first that sorts lower.
    exec::Node *after = first;
    // With Built-in, Alpha and Delta in the list, "beta" passes Delta and stops at Alpha. When
    // nothing sorts lower, the new name goes right behind entry 0; an equal name lands before the
    // older one.
    for (exec::Node *n = exec::GetTail(list); n && n != first; n = exec::GetPred(n)) {
        if (utility::Stricmp(static_cast<ChooserNode *>(n)->text, name) < 0) {
            after = n;
            break;
        }
    }
    exec::Insert(list, node, after);
    return true;
}

void FreeSkinLabels(exec::List *list) noexcept
{
    if (!list)
        return;
    while (exec::Node *node = exec::GetHead(list)) {
        exec::Remove(node);
        FreeChooserNode(static_cast<ChooserNode *>(node));
    }
}
