/*
 * Formats seconds as minutes and seconds, with a ceiling per interface.
 */
#include "player/main/state/PlayTimeText.h"

#include <cstdio>

void FormatPlayTime(uint32_t seconds, bool skinned, char *out, std::size_t size) noexcept
{
    uint32_t minutes = seconds / 60;
    uint32_t rest = seconds % 60;
    const uint32_t cap = skinned ? 999 : 9999;
    if (minutes > cap) {
        minutes = cap;
        // When skinned, 59999 seconds still give 999:59, while 60000 give 999:99.
        rest = 99;
    }
    std::snprintf(out, size, "%03u:%02u", minutes, rest);
}
