// The four shared locks of the player's processes.
//
//   DisplayLock   skinned drawing, skin load and unload, the plug-in clients
//   InfoLock      the contents of the file-information window
//   PlaylistLock  the playlist and its entries
//   WindowLock    the set of open windows the draw task draws into
//
// Lock order: WindowLock before DisplayLock and before PlaylistLock (never
// while holding either); DisplayLock before PlaylistLock; InfoLock
// innermost. Locks nest for the thread that holds them; every obtain needs
// one release. While a lock does not exist (before the user-interface start,
// after its end, or when its creation failed) its obtain and release do
// nothing. Creating and freeing happen while no other process runs.
//
// Every lock of the player has a rank (below); a thread may only wait for a
// lock of a higher rank than those it holds, and the test builds abort on
// an obtain against it (platform/exec). Locks of the player's own units
// that are not one of these four take their rank from here too.
#pragma once

#include <atomic>

#include "platform/exec/ExecSemaphores.h"
#include "platform/exec/LockOrder.h"

struct SharedSemaphores {
    std::atomic<exec::SignalSemaphore *> displayLock{nullptr};
    std::atomic<exec::SignalSemaphore *> infoLock{nullptr};
    std::atomic<exec::SignalSemaphore *> playlistLock{nullptr};
    std::atomic<exec::SignalSemaphore *> windowLock{nullptr};
};
extern SharedSemaphores Semaphores;

// The lock order, outermost first.
namespace lockrank {
inline constexpr int kWindow = 10;
inline constexpr int kDisplay = 20;
inline constexpr int kPlaylist = 30;
inline constexpr int kInfo = 40;
// Below InfoLock: locks that guard a few words and take nothing else.
inline constexpr int kPluginClients = 50; // the plug-in port's client table
inline constexpr int kStreamRing = 60;    // the network stream's ring
inline constexpr int kStreamTexts = 70;   // the network stream's texts
inline constexpr int kAnalysisSlots = 80; // the analyser slots
} // namespace lockrank

void ObtainDisplayLock() noexcept;
void ReleaseDisplayLock() noexcept;
void ObtainInfoLock() noexcept;
void ReleaseInfoLock() noexcept;
void ObtainPlaylistLock() noexcept;
void ReleasePlaylistLock() noexcept;

// Holds the playlist lock for a scope.
struct PlaylistHold {
    PlaylistHold() noexcept { ObtainPlaylistLock(); }
    ~PlaylistHold() { ReleasePlaylistLock(); }
    PlaylistHold(const PlaylistHold &) = delete;
    PlaylistHold &operator=(const PlaylistHold &) = delete;
};

void ObtainWindowLock() noexcept;
void ReleaseWindowLock() noexcept;

// Each allocates and initialises its lock; false when memory is short.
[[nodiscard]] bool CreateDisplayLock() noexcept;
[[nodiscard]] bool CreateInfoLock() noexcept;
[[nodiscard]] bool CreateWindowLock() noexcept;
[[nodiscard]] bool CreatePlaylistLock() noexcept;

// Display, Info, Window, Playlist, stopping at the first failure (false);
// the locks made so far stay for FreeSemaphores.
[[nodiscard]] bool CreateSemaphores() noexcept;

// Each frees its lock when it exists and clears the pointer.
void FreeDisplayLock() noexcept;
void FreeInfoLock() noexcept;
void FreeWindowLock() noexcept;
void FreePlaylistLock() noexcept;

// Info, Display, Window, Playlist; after the other processes have stopped.
void FreeSemaphores() noexcept;

// The bracket of the bulk playlist operations; it takes nothing.
void ObtainListGuard() noexcept;
void ReleaseListGuard() noexcept;
