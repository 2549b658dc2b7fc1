// The play task with a playlist of generated WAV files, driven as the main
// process drives it; shared by the playback control and track text tests.
#pragma once

#include "platform/ahi/Ahi.h"
#include "platform/dos/Dos.h"
#include "platform/exec/Exec.h"
#include "player/main/Config.h"
#include "player/main/DeferredFlags.h"
#include "player/core/MainRequests.h"
#include "player/main/PlaybackControl.h"
#include "player/main/PlaybackServices.h"
#include "player/core/Semaphores.h"
#include "player/main/Startup.h"
#include "player/main/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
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

class PlaybackRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The volumes follow this test's own directories.
        dos::DosQuit();
        dos::DosInit();
        ASSERT_TRUE(ahi::AhiInit());
        ASSERT_TRUE(CreatePlaylistLock());
        SetConfigDefaults(Config.Current);
        Config.Current.KeepAHIOpen = 0;
        Config.Current.Flags = 0;
        Config.Current.LoadBuf = 0;
        Config.Current.Mute = 0;
        Config.Current.PlayPriority = 0;
        Config.Current.FileAutoPlay = 0;
        ResetPlayTaskState();
        ResetPlaybackControl();
        ResetPlaybackServicesStub();
        ResetDeferredFlags();
        Main.SkinFlag = 0;
        ResetTrackTexts();
        list_ = NewEntryList();
        ASSERT_TRUE(list_);
        openDoneBit_ = exec::AllocSignal(-1);
        requestBit_ = exec::AllocSignal(-1);
        ASSERT_GE(openDoneBit_, 0);
        ASSERT_GE(requestBit_, 0);
        Playback.List = list_.get();
        Playback.MainTask = exec::FindTask(nullptr);
        Playback.OpenDoneSignal = 1u << openDoneBit_;
        Playback.PlayBufFactor = 1;
        Playback.BlockDivisor = 1;
        Playback.CurrentVolume = kVolumeTable[21];
        Playback.CurrentPan = kPanTable[13];
        Playback.PitchIndex = 192;
        Playback.PlayState = 0;
        Playback.CurrentIndex = 0;
        Playback.EntryCount = 0;
        Playback.StreamMode = 0;
        SetMainRequestTarget(exec::FindTask(nullptr), 1u << requestBit_);
        (void)TakeMainRequests();
    }

    void TearDown() override
    {
        StopPlayTask();
        SetMainRequestTarget(nullptr, 0);
        Playback.List = nullptr;
        Playback.PlayState = 0;
        Playback.CurrentIndex = 0;
        Playback.EntryCount = 0;
        exec::FreeSignal(openDoneBit_);
        exec::FreeSignal(requestBit_);
        FreePlaylistLock();
        ahi::AhiQuit();
        dos::DosQuit();
        ResetTrackTexts();
    }

    std::string AddWav(const std::string &name, uint32_t rate = 44100, uint16_t channels = 2, uint32_t frames = 4410)
    {
        const std::string path = dir_ / name;
        WriteWav(path, rate, channels, frames);
        AddEntry(path);
        return path;
    }

    void AddEntry(const std::string &path)
    {
        ObtainPlaylistLock();
        EntryPtr entry = NewEntry();
        SetEntryInfo(*entry, path.c_str(), nullptr, 0);
        (void)AppendEntry(*list_, std::move(entry));
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list_));
        ReleasePlaylistLock();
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

    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
    testsupport::ScopedEnv sink_{"TARNVALE_AHI", "null"};
    std::unique_ptr<Playlist> list_;
    int openDoneBit_ = -1;
    int requestBit_ = -1;
};

} // namespace playbacktest
