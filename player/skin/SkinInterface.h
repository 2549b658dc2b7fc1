// The skinned interface's record of operations (PlayerInterface.h): the
// skinned main, equaliser and playlist windows over the system-style
// interface, whose information and Find windows it shows.
#pragma once

#include "player/main/state/PlayerInterface.h"

#include <string_view>

// The one instance, for InstallInterfaces.
[[nodiscard]] PlayerInterface &SkinnedInterface() noexcept;

// The skin at path (a drawer, a ".wsz" file or "<Base Skin>"); an empty
// path asks with the skin requester, and a cancel changes nothing. A skin
// that fails to load is reported by the loader and the base skin is loaded
// instead, SkinName unchanged; a loaded skin's file part becomes SkinName.
void ReloadPlayerSkin(std::string_view path) noexcept;
// The skinned windows drawn anew after a skin change.
void RedrawSkinnedWindows() noexcept;
