// What a start asked for: the record the command line and the icon's tool
// types fill (program/Arguments.h) and the start carries out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a start asked for, in the order it takes effect.
struct StartArguments {
    std::optional<int32_t> AHIUnit;
    std::optional<std::string> Directory;    // becomes FilePath
    std::string Playlist;                    // a playlist file to load, or empty
    bool PlaylistFromToolType;               // with the saved position
    std::string Equalizer;                   // an EQF preset to load, or empty
    bool SkinProgress;
    std::string Plugin;                      // a plug-in program to start
    std::optional<std::string> PubScreenName;
    std::optional<uint32_t> ScreenModeId;
    bool NonStyleGuideMenus;
    bool AutoQuit;
    bool Stream;                             // only the first name, unexamined
    std::vector<std::string> Names;
};
