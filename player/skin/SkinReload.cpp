// Loading a skin the user picked, and drawing the skinned windows anew.
#include "player/skin/SkinInterface.h"

#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/commands/GuiFacade.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinState.h"
#include "platform/asl/Asl.h"
#include "platform/dos/Dos.h"
#include "platform/utility/Utility.h"

#include <string>

namespace {

constexpr std::size_t kPathLimit = 1151;
constexpr std::size_t kSkinNameLimit = 127;

bool EndsWithNoCase(std::string_view text, std::string_view end) noexcept
{
    return text.size() >= end.size() && utility::Stricmp(text.substr(text.size() - end.size()), end) == 0;
}

} // namespace

void RedrawSkinnedWindows() noexcept
{
    ClearVis();
    if (SkinEqWindow())
        DrawSkinEqWindow();
    if (SkinPlaylistWindow())
        DrawSkinPlaylist(-1);
    // The new skin's main window has empty rate fields: a track that plays
    // keeps its own.
    const bool track = Playback.PlayState == kPlayPlaying || Playback.PlayState == kPlayPaused;
    DrawSkinTime(TrackTexts.TimeText, track ? TrackTexts.FrequencyText : nullptr,
                 track ? TrackTexts.BitrateText : nullptr, nullptr);
    DrawSkinPlayStatus();
    ClearVis();
}

void ReloadPlayerSkin(std::string_view path) noexcept
{
    std::string target;
    try {
        if (path.empty()) {
            asl::FileRequester *requester = Resources.SkinRequester;
            if (!requester)
                return;
            RestrictWindowIdcmp();
            const bool accepted = asl::AslRequest(requester);
            RestoreWindowIdcmp();
            if (!accepted)
                return;
            target = requester->drawer;
            if (requester->file.size() >= 5 && EndsWithNoCase(requester->file, ".wsz") &&
                !dos::AddPart(target, requester->file, kPathLimit + 1))
                return;
        } else {
            target = std::string(path.substr(0, kPathLimit));
        }
        if (target.empty())
            return;
        SkinState.RequestedSkinPath = target;
    } catch (...) {
        return;
    }
    // The loader reads the new skin without a lock and swaps it in under
    // DisplayLock; it reports a failed load itself. The skin in use then
    // gives way to the base skin, and the setting keeps its name.
    if (LoadSkin(Resources.Screen) == 0) {
        SkinState.RequestedSkinPath = std::string(kBaseSkinName);
        (void)LoadSkin(Resources.Screen);
    } else {
        try {
            Config.Texts.SkinName = std::string(dos::FilePart(target).substr(0, kSkinNameLimit));
        } catch (...) {
        }
    }
    Control.KeepPlaying = Playback.PlayState == kPlayPlaying ? 1 : 0;
    RedrawSkinnedWindows();
}
