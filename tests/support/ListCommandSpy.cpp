/*
 * Holds the single shared record; installing and removing both reset it whole.
 */
#include "support/ListCommandSpy.h"

ListCommandSpyRecord ListCommandSpy;

void InstallListCommandSpy() noexcept
{
    ListCommandSpy = {};
    ListCommandSpy.Watching = true;
}

void RemoveListCommandSpy() noexcept { ListCommandSpy = {}; }
