// The system-style interface's record of operations (PlayerInterface.h):
// its main, equaliser, playlist, information and Find windows.
#pragma once

#include "player/main/state/PlayerInterface.h"

// The one instance, for InstallInterfaces.
[[nodiscard]] PlayerInterface &SystemStyleInterface() noexcept;
