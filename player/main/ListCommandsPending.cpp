// FIXME(22): ScanPlaylistEntry comes with the scan task.
#include "player/main/ListCommands.h"

void ScanPlaylistEntry(int32_t, int) noexcept {}
