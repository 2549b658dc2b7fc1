// The play task with a list of its own, driven as the main process drives
// it: private volumes, a fresh play task record and playback words, the
// open-done and request signals of this thread. The fixture of every test
// that runs the play task in the test program.
#pragma once

#include "platform/ahi/Ahi.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "player/core/MainRequests.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class PlayTaskFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The volumes follow this test's own directories.
        dos::DosQuit();
        dos::DosInit();
        ASSERT_TRUE(ahi::AhiInit());
        ASSERT_TRUE(CreatePlaylistLock());
        // The play task publishes its track record under InfoLock.
        ASSERT_TRUE(CreateInfoLock());
        SetConfigDefaults(Config.Current);
        Config.Current.KeepAHIOpen = 0;
        Config.Current.AHIUnit = 0;
        Config.Current.Flags = 0;
        Config.Current.LoadBuf = 0;
        Config.Current.Mute = 0;
        Config.Current.SwapAHIChannels = 0;
        Config.Current.PlayPriority = 0;
        Config.Current.FileAutoPlay = 0;
        ResetPlayTaskState();
        ResetPlaybackWords();
        ResetPlaySettings();
        list_ = NewEntryList();
        ASSERT_TRUE(list_);
        openDoneBit_ = exec::AllocSignal(-1);
        requestBit_ = exec::AllocSignal(-1);
        ASSERT_GE(openDoneBit_, 0);
        ASSERT_GE(requestBit_, 0);
        Playback.List = list_.get();
        Playback.MainTask = exec::FindTask(nullptr);
        Playback.OpenDoneSignal = 1u << openDoneBit_;
        Playback.CurrentVolume = kVolumeTable[21];
        Playback.CurrentPan = kPanTable[13];
        SetMainRequestTarget(exec::FindTask(nullptr), 1u << requestBit_);
        (void)TakeMainRequests();
    }

    void TearDown() override
    {
        StopPlayTask();
        SetMainRequestTarget(nullptr, 0);
        ResetPlaybackWords();
        exec::FreeSignal(openDoneBit_);
        exec::FreeSignal(requestBit_);
        FreeInfoLock();
        FreePlaylistLock();
        ahi::AhiQuit();
        dos::DosQuit();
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

    TempDir dir_;
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
    std::unique_ptr<Playlist> list_;
    int openDoneBit_ = -1;
    int requestBit_ = -1;
};

} // namespace testsupport
