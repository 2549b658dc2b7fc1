// FIXME(19): the equaliser window's sliders and curve, the playlist's
// rows and the playlist window's abort test are drawn and read by their
// own issue; until then they do nothing.
#include "player/main/WindowServices.h"

int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &) noexcept { return 0; }

void DrawSkinEqBand(int, int32_t, uint32_t) noexcept {}
void DrawSkinPreamp(int32_t) noexcept {}
void DrawSkinEqGraph(int32_t, const int32_t (&)[10]) noexcept {}

void DrawSkinPlaylist(int32_t) noexcept {}
void DrawSkinPlaylistTime() noexcept {}
void ShowSkinPlaylistEntry(int32_t) noexcept {}
void RemoveSkinPlaylistEntries(int) noexcept {}
