// The play task with a playlist of generated WAV files, driven as the main
// process drives it; shared by the playback control and track text tests.
#pragma once

#include "platform/ahi/Ahi.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/core/MainRequests.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/core/Semaphores.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include "support/PlayTaskFixture.h"
#include "support/WindowSpy.h"
#include "support/TestSupport.h"
#include "tests/support/StateRecords.h"
#include "tests/support/TaskRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace playbacktest {

inline void WriteWav(const std::string &path, uint32_t rate, uint16_t channels, uint32_t frames)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 97) & 0x3fff);
    testsupport::WriteWav(path, rate, channels, samples);
}

class PlaybackRun : public testsupport::PlayTaskFixture {
protected:
    void SetUp() override
    {
        testsupport::PlayTaskFixture::SetUp();
        ResetPlaybackControl();
        InstallWindowSpy();
        ResetScanPause();
        ResetDeferredFlags();
        Main.SkinFlag = 0;
        ResetTrackTexts();
    }

    void TearDown() override
    {
        testsupport::PlayTaskFixture::TearDown();
        ResetTrackTexts();
    }

    std::string AddWav(const std::string &name, uint32_t rate = 44100, uint16_t channels = 2, uint32_t frames = 4410)
    {
        const std::string path = dir_ / name;
        WriteWav(path, rate, channels, frames);
        AddEntry(path);
        return path;
    }

    // Runs the main loop's part for the request word until the track has
    // finished and been handled (bounded against a hang).
    // (The play task itself shows 0 for a moment while it changes tracks.)
    void RunUntilStopped()
    {
        bool stopped = false;
        for (int i = 0; i < 200 && !stopped; ++i) {
            if (exec::WaitFor(1u << requestBit_, std::chrono::seconds(5)) == 0)
                continue;
            stopped = (HandleRequests() & (1u << kRequestTrackFinished)) != 0 && Playback.PlayState == 0;
        }
    }

    uint32_t HandleRequests()
    {
        const uint32_t bits = TakeMainRequests();
        if (bits & (1u << kRequestTrackStarted))
            OnTrackStarted();
        if (bits & (1u << kRequestTrackFinished))
            OnTrackFinished();
        return bits;
    }

    // For a test of what happens at and after a track's end rather than of
    // the pace: the null sink's clock runs kFastClock times faster, so the
    // tracks end as they would, only sooner. Call before the first play.
    void PlayOnAFastClock() { fastSink_.emplace("TARNVALE_AHI", "null:" + std::to_string(kFastClock)); }

    static constexpr unsigned kFastClock = 8;
    testsupport::ScopedEnv sink_{"TARNVALE_AHI", "null"};
    std::optional<testsupport::ScopedEnv> fastSink_;
};

} // namespace playbacktest
