#include "player/main/state/PlayerInterface.h"

#include "player/core/Semaphores.h"
#include "player/main/state/MainState.h"
#include "player/playback/PlayList.h"

#include <atomic>

namespace {

// Both kept for the life of the program; the setting picks one.
struct InterfaceChoice {
    std::atomic<PlayerInterface *> skinned{nullptr};
    std::atomic<PlayerInterface *> systemStyle{nullptr};
};
InterfaceChoice gChoice;
PlayerInterface gQuiet;

PlayerInterface *Chosen() noexcept
{
    return Main.SkinFlag.load() != 0 ? gChoice.skinned.load() : gChoice.systemStyle.load();
}

} // namespace

void InstallInterfaces(PlayerInterface *skinned, PlayerInterface *systemStyle) noexcept
{
    if (skinned && skinned->under == nullptr && skinned != systemStyle)
        skinned->under = systemStyle;
    gChoice.skinned = skinned;
    gChoice.systemStyle = systemStyle;
}

PlayerInterface &Ui() noexcept
{
    PlayerInterface *chosen = Chosen();
    return chosen ? *chosen : gQuiet;
}

void ChooseInterface(bool skinned) noexcept
{
    Main.SkinFlag = skinned ? 1 : 0;
    SetPlaylistTimeStyle(skinned ? ListTimeStyle::Skinned : ListTimeStyle::ReAction);
    // Times already shown take the new form too (the fallback from the
    // skinned interface comes after a list was read).
    PlaylistHold hold;
    if (Main.List)
        for (EntryPtr &entry : Main.List->entries)
            if (entry->length != 0)
                SetEntryTime(*entry, entry->length);
}
