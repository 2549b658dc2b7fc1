// FIXME(18): the skinned interface's operations until their real bodies
// are in: each does nothing.
#include "player/main/WindowServices.h"

#include "player/skin/SkinState.h"

// The two getters below read their window pointers from this object. The open and close bodies
// store nothing into it, so calling them does not change what the getters return.
SkinInterfaceState SkinState;

// The pointer is taken in one load() per call. Keep the result in a local and test that, because a
// second call may give a different value.
gui::Window *SkinEqWindow() noexcept { return SkinState.EqWindow.load(); }
gui::Window *SkinPlaylistWindow() noexcept { return SkinState.PlaylistWindow.load(); }
int OpenSkinEqWindow() noexcept { return 0; }
void CloseSkinEqWindow() noexcept {}
int OpenSkinPlaylistWindow() noexcept { return 0; }
void CloseSkinPlaylistWindow() noexcept {}
void ReopenSkinWindows() noexcept {}
void AddSkinPlaylistSizeGadget() noexcept {}
void RemoveSkinPlaylistSizeGadget() noexcept {}
void SetSkinBackdrop(bool) noexcept {}

void HandleSkinMainWindow(const gui::IntuiMessage &) noexcept {}
void HandleSkinPlaylistWindow(const gui::IntuiMessage &) noexcept {}
void HandleSkinEqWindow(const gui::IntuiMessage &) noexcept {}
int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &) noexcept { return 0; }
int ShowSkinSortPopup() noexcept { return 0; }
// Both references are written, so a caller that passes uninitialised variables still gets defined
// values; with rows 0 there is no entry in view.
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept
{
    top = 0;
    rows = 0;
}
void SetSkinPlaylistTop(int32_t) noexcept {}

void DrawSkinEqTitleBar(int) noexcept {}
void DrawSkinPlaylistTitleBar(int) noexcept {}

void DrawSkinEqWindow() noexcept {}
void DrawSkinEqBand(int, int32_t, uint32_t) noexcept {}
void DrawSkinPreamp(int32_t) noexcept {}
void DrawSkinEqGraph(int32_t, const int32_t (&)[10]) noexcept {}

void DrawSkinPlaylist(int32_t) noexcept {}
void DrawSkinPlaylistTime() noexcept {}
void ShowSkinPlaylistEntry(int32_t) noexcept {}
void RemoveSkinPlaylistEntries(int) noexcept {}


