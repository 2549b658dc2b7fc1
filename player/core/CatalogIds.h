// Numbers of the player's catalog texts; each call site still gives its
// built-in text beside the number.
#pragma once

#include <cstdint>

// Fixes the number under which each catalog text is known. The values are written out and have
// gaps, such as 5 followed by 9, so a new entry needs its own free number and must not shift the
// others. The enum is unscoped, so an entry converts to a plain integer without a cast.
enum CatalogId : int32_t {
    kMsgWelcome = 3,
    kMsgPrebufferTimeout = 5,
    kMsgNoEditor = 9,
    kMsgCantOpenWindow = 15,
    kMsgCantOpenSkinWindow = 16,
    kMsgRestart = 17,
    kMsgPlaylistWriteError = 18,
    kMsgOutOfMemory = 19,
    kMsgEnterUrl = 20,
    kMsgSelectPlaylist = 24,
    kMsgOk = 25,
    kMsgCancel = 26,
    kMsgRestartButtons = 30,
    kMsgConnectTimeout = 32,
    kMsgPlayerDescription = 33,
    kMsgNeedAtLeast = 35,
    kMsgUnsupportedStream = 36,
    kMsgContinue = 39,
    kMsgNoConnection = 40,
    kMsgPresets = 235,
    kMsgNoFile = 303,
    kMsgOpeningFile = 304,
    kMsgCantOpenFile = 305,
    kMsgStalled = 309,
    kMsgNone = 312,
    kMsgUnknown = 313,
    kMsgPlaying = 322,
    kMsgNowPlaying = 329,
    kMsgStopped = 330,
    kMsgNativeCpu = 338,
    kMsgInit = 339,
    kMsgRecording = 340,
    kMsgNo = 401,
    kMsgYes = 402,
    kMsgNoFormat = 521,
    kMsgGenreUndefined = 523,
};
