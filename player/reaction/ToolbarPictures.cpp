/*
 * Chooses and loads the toolbar pictures and builds ReAction buttons and pop-up menus. A null from
 * LoadToolbarPicture can go straight into MakeToolbarButton, which then makes a text button in
 * place of the picture button. No state is kept here: the caller holds the objects and the hint
 * and key strings.
 */
#include "player/reaction/ToolbarPictures.h"

#include "player/reaction/MainMenus.h"
#include "player/reaction/MainWindow.h"
#include "platform/dos/Dos.h"

using namespace reaction;

PictureSet ChoosePictureSet(int32_t aissMajor, int32_t aissMinor, bool reactionAiss, uint16_t fontHeight) noexcept
{
    if (aissMajor <= 3 || !reactionAiss)
        return PictureSet::None;
    // A height of 16 still takes the small pictures and 17 is the first to take the large ones.
    const bool large = fontHeight > 16;
    // Minor 21 itself keeps the plain sets; 22 is the first to get the other two.
    if (aissMinor > 21)
        return large ? PictureSet::Large21 : PictureSet::Small21;
    return large ? PictureSet::Large : PictureSet::Small;
}

bool PicturesLoad(int32_t aissMajor, int32_t aissMinor) noexcept { return aissMajor > 3 && aissMinor > 10; }

Object *LoadToolbarPicture(gui::Screen *screen, const char *name) noexcept
{
    // Tested before the prefix goes on, as "tbimages:" alone would name no picture.
    if (!name || !*name)
        return nullptr;
    // Building the path can throw, and an exception leaving a noexcept function would end the
    // program, so it becomes null.
    try {
        return NewObject(ClassId::Bitmap, {{BITMAP_SourceFile, dos::ResolvePath(std::string("tbimages:") + name)},
                                           {BITMAP_Screen, screen}, {BITMAP_Masking, true}});
    } catch (...) {
        return nullptr;
    }
}

Object *MakeToolbarButton(uint16_t id, std::string_view label, Object *picture, Object *contextMenu, std::string &hint,
                          std::string &key) noexcept
{
    try {
        ToolbarHint made = MakeToolbarHint(label);
        key = std::move(made.key);
        // A text button already shows its label, so its hint stays empty.
        hint = picture ? std::move(made.hint) : std::string();
    } catch (...) {
        // Without the texts the button has no hint and no key.
        hint.clear();
        // A throw comes before either string is assigned, so clearing drops what they held from an
        // earlier button.
        key.clear();
    }
    if (!picture)
        return NewObject(ClassId::Button, {{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true}, {GA_Text, label}});
    TagList tags{{GA_ID, id}, {GA_RelVerify, true}, {GA_TabCycle, true}, {GA_ActivateKey, key},
                 {BUTTON_RenderImage, picture}};
    if (contextMenu)
        tags.push_back({BUTTON_ContextMenu, contextMenu});
    return NewObject(ClassId::Button, tags);
}

Object *MakePopupMenu(std::string_view title, std::initializer_list<std::string_view> items) noexcept
{
    TagList tags{{PMIA_Title, title}, {MA_AddChild, NewObject(ClassId::Menu, {{MA_Type, T_ITEM}})}};
    uint32_t id = 0;
    // The id is raised before use, so 0 is not given to an item.
    for (std::string_view item : items)
        tags.push_back({MA_AddChild, NewObject(ClassId::Menu, {{MA_Type, T_ITEM}, {MA_Label, item}, {PMIA_ID, ++id}})});
    return NewObject(ClassId::PopupMenu, tags);
}
