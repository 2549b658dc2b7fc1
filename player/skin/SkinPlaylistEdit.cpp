/*
 * Edits a playlist in memory for the skinned playlist window: it removes entries, changes the
 * selection and moves selected entries. Nothing here locks or draws; callers hold PlaylistLock,
 * then publish the new index and count and redraw.
 */
#include "player/skin/SkinPlaylistEdit.h"

#include <vector>

namespace skin {

std::size_t RemoveListEntries(Playlist &list, std::uint32_t &currentIndex,
                              const std::function<bool(const PlaylistEntry &)> &remove) noexcept
{
    std::vector<EntryPtr> kept;
    kept.reserve(list.entries.size());
    std::size_t removed = 0, beforeCurrent = 0;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (remove(*list.entries[i])) {
            ++removed;
            // With current 3, removing entries 1 and 3 counts two and leaves 1, the former entry
            // 2.
            if (i + 1 <= currentIndex)
                ++beforeCurrent;
        } else {
            kept.push_back(std::move(list.entries[i]));
        }
    }
    // The removed entries stay in the old vector, now in kept, and are freed with it on return.
    list.entries.swap(kept);
    TouchPlaylistTotals();
    currentIndex -= std::uint32_t(beforeCurrent);
    return removed;
}

void SelectByRule(Playlist &list, std::int32_t n, bool extend) noexcept
{
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        PlaylistEntry *e = list.entries[i].get();
        if (std::int32_t(i) == n)
            SelectEntry(e);
        else if (!extend)
            DeselectEntry(e);
    }
}

void SelectAllEntries(Playlist &list, bool on) noexcept
{
    for (const EntryPtr &e : list.entries)
        on ? SelectEntry(e.get()) : DeselectEntry(e.get());
}

void InvertSelection(Playlist &list) noexcept
{
    for (const EntryPtr &e : list.entries)
        e->listSelected ? DeselectEntry(e.get()) : SelectEntry(e.get());
}

std::int32_t MoveSelection(Playlist &list, std::int32_t steps) noexcept
{
    std::int32_t moved = 0;
    for (std::int32_t i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        if (list.entries.empty() || CountSelectedEntries(list) == 0)
            break;
        // At an end a step moves nothing.
        if (steps > 0 ? list.entries.back()->listSelected : list.entries.front()->listSelected)
            break;
        // A throwaway: callers find the current entry's new number with CurrentEntryIndex
        // afterwards.
        long current = 0;
        (void)(steps > 0 ? MoveSelectedDown(list, current) : MoveSelectedUp(list, current));
        ++moved;
    }
    return moved;
}

} // namespace skin
