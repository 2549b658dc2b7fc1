// The player's settings record: the record both programs share, handed
// down by the main program to the tasks that copy what they use.
#pragma once

#include "shared/SettingsRecord.h"

using ConfigRecord = SettingsRecord;
using ConfigFlags = SettingsFlags;
