// The dos service: names, files, locks, patterns, variables, arguments and
// program start, over POSIX.
//
// Names are Linux paths; a leading "/" is the root (never "parent"). A
// leading "NAME:" is looked up in the assign table (case-insensitively):
//   PROGDIR:  the directory of the running program
//   ENVARC:   $XDG_CONFIG_HOME/tarnvale (default ~/.config/tarnvale)
//   ENV:      $XDG_RUNTIME_DIR/tarnvale/env (else, when that is unset or
//             cannot be used, a private 0700 directory under $TMPDIR for
//             the user: utility::UserRuntimeFolder); filled from ENVARC:
//             when made
//   T:        a private directory of the run (mode 0700) removed by DosQuit
//   RAM:      "ram" in ENV:'s per-user folder ($XDG_RUNTIME_DIR/tarnvale/ram,
//             mode 0700), shared by the user's programs and never removed
//             by them: what is written there stays until that folder goes
//             (the session ends, or the machine restarts)
//   NIL:      /dev/null
//   SYS:      the program's directory; REXX: ENVARC:rexx;
//   tbimages: SYS:Prefs/Presets/tbimages
// TARNVALE_ASSIGNS ("NAME=dir;NAME=dir") adds entries or replaces them.
// "scheme://..." (a URL) is never a volume.
//
// Every call may be made from any thread. Failures set the calling thread's
// IoErr() to an AmigaDOS error number.
#pragma once

#include "platform/dos/DosNames.h"
#include "platform/dos/DosFiles.h"
#include "platform/dos/DosEnvironment.h"
