/*
 * Shows the network stream's progress, stop and title texts in whichever interface is active.
 * InstallStreamTexts hands the functions to the stream layer as hooks and sets the recording path;
 * after that the texts arrive by callback.
 */
#include "player/main/StreamTexts.h"

#include "player/main/Config.h"
#include "player/core/MainRequests.h"
#include "player/core/MainServices.h"
#include "player/main/WindowServices.h"
#include "player/main/TrackInfoTexts.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"

void ShowStreamProgress(const char *text) noexcept
{
    // The three nulls stand for time, rate and bitrate, so only the message is given to the
    // ticker.
    if (SkinnedInterfaceActive())
        DrawSkinTime(nullptr, nullptr, nullptr, text);
    else
        SetMainWindowTitle(text);
}

void ShowStreamStoppedText() noexcept
{
    ShowStreamProgress(CatalogText(kMsgStopped, "Stopped"));
}

void ShowStreamTitle(const char *title) noexcept
{
    SetDisplayTitle(title);
    ShowStreamProgress(title);
    // The main process publishes it ("ENV:Tarnvale.title", the notification).
    PostMainRequest(kRequestStreamInfo);
}

void InstallStreamTexts() noexcept
{
    SetStreamTextHooks(ShowStreamProgress, ShowStreamStoppedText);
    SetStreamTitleHook(ShowStreamTitle);
    ApplyStreamRecordPath();
}

void ApplyStreamRecordPath() noexcept
{
    try {
        SetStreamRecordPath(Config.Texts.RecPath);
    } catch (...) {
        // The layer keeps its previous path.
    }
}
