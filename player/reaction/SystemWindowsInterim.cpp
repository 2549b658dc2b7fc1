// The system-style windows that are not built yet: each does nothing and
// is never open.
#include "player/main/WindowServices.h"

// Loading takes no pictures, so the matching free has nothing to release; the pairs may be called
// in any order and any number of times.
void LoadPlaylistImages(gui::Screen *) noexcept {}
void FreePlaylistImages() noexcept {}
void LoadFindWindowImages(gui::Screen *) noexcept {}
void FreeFindWindowImages() noexcept {}

// Null is how a window that is not open is reported, so a caller must test the pointer before
// using it.
gui::Window *InfoWindow() noexcept { return nullptr; }
void OpenInfoWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void CloseInfoWindow() noexcept {}
void HideInfoWindow() noexcept {}
gui::Window *ShowInfoWindow() noexcept { return nullptr; }
// The reference is left untouched: a caller that reads it afterwards sees the value it put in, so
// it must be set before the call.
int HandleInfoWindow(uint32_t &) noexcept { return 0; }
void UpdateInfoWindow(gui::Screen *, locale::Catalog *, const TrackTags *, const InfoTexts *) noexcept {}
void UpdateInfoWindowBuffer(gui::Screen *, locale::Catalog *, const TrackTags *, const InfoTexts *) noexcept {}

gui::Window *PlaylistWindow() noexcept { return nullptr; }
void CreatePlaylistWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void ClosePlaylistWindow() noexcept {}
void HidePlaylistWindow() noexcept {}
// Opening yields null as well, so having called this is no proof that there is a window to draw
// in.
gui::Window *OpenPlaylistWindow() noexcept { return nullptr; }
int HandlePlaylistWindow(uint32_t &) noexcept { return 0; }
int PollPlaylistWindowAbort(uint16_t &) noexcept { return 0; }
void SetPlaylistLabels(Playlist *) noexcept {}
void MakePlaylistEntryVisible(int32_t) noexcept {}
void SetPlaylistButtonsDisabled(bool) noexcept {}
void SetPlaylistWindowScreenTitle(std::string_view) noexcept {}

gui::Window *FindWindow() noexcept { return nullptr; }
void CreateFindWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void CloseFindWindow() noexcept {}
void HideFindWindow() noexcept {}
gui::Window *ShowFindWindow() noexcept { return nullptr; }
int HandleFindWindow(uint32_t &) noexcept { return 0; }
