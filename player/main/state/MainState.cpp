/*
 * Defines both globals; PlayList.h completes Playlist, which the unique_ptr's destructor needs.
 */
#include "player/main/state/MainState.h"

#include "player/playback/PlayList.h"

MainState Main;
ListFileTexts ListFiles;
