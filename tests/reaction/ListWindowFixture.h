// What the system-style window tests share: the window layer headless, the
// player's screen, window port and locks, a playlist of numbered entries,
// the list commands watched, and input posted to a window.
#pragma once

#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/datatypes/DataTypes.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/CommandSpy.h"
#include "support/PlayerTestEnvironment.h"
#include "support/TestSupport.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

// The window's picture under build/test-artefacts, for a look.
inline void KeepWindowPicture(const std::string &name, gui::Window *of)
{
    const std::filesystem::path dir = std::filesystem::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(dir);
    const gui::WindowBox b = gui::GetWindowBox(of);
    // Pixels go in row by row from the top, with the top byte set so that the picture is opaque:
    // 0x00C0FF is stored as 0xFF00C0FF.
    std::vector<gui::Argb> argb;
    // The result is dropped on purpose: a picture that can't be written doesn't fail the test.
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x)
            argb.push_back(gui::ReadPixelColour(gui::WindowRastPort(of), x, y) | 0xFF000000u);
    (void)datatypes::WritePng((dir / name).string(), b.width, b.height, argb);
}

// Sets up the player's global state for one test and takes it down again. A derived fixture that
// overrides SetUp calls this one before its own steps, since the semaphores, screen, port and list
// come from here.
class ListWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once; GoogleTest then skips the test's body but still
        // runs TearDown.
        ASSERT_TRUE(gui::GuiInit());
        testsupport::ResetToolkit();
        InstallCommandSpy();
        InstallRequesterSpy();
        SetConfigDefaults(Config.Current);
        ASSERT_TRUE(CreateSemaphores());
        // Kept before both are replaced below, so that TearDown can put them back.
        savedScreen_ = Resources.Screen;
        savedPort_ = Resources.WindowPort;
        Resources.Screen = gui::LockPubScreen({});
        Resources.WindowPort = exec::CreateMsgPort();
        Main.SkinFlag = 0;
        Main.AissMajor = Main.AissMinor = 0;
        list_ = NewEntryList();
        Playback.List = list_.get();
        Playback.CurrentIndex = 0;
        Playback.EntryCount = 0;
    }
    void TearDown() override
    {
        // Windows close before anything else goes, while the list, port, screen and semaphores are
        // still there.
        CloseFindWindow();
        CloseInfoWindow();
        ClosePlaylistWindow();
        FreePlaylistImages();
        FreeFindWindowImages();
        // Cleared before list_ is reset, so that Playback never points at a freed list.
        Playback.List = nullptr;
        Playback.CurrentIndex = 0;
        Playback.EntryCount = 0;
        PlayGlobals.StreamKind = 0;
        list_.reset();
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = savedPort_;
        // The screen is null if it couldn't be locked, and then there is nothing to unlock.
        if (Resources.Screen)
            gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = savedScreen_;
        FreeSemaphores();
        Main.AissMajor = Main.AissMinor = 0;
        RemoveCommandSpy();
        testsupport::ResetScripts();
        testsupport::ResetToolkit();
        gui::GuiQuit();
    }

    // n entries "Entry 0" .. with their times.
    void Fill(std::size_t n)
    {
        // Held to the end of the function, so the new entries and the count change under one hold.
        PlaylistHold hold;
        for (std::size_t i = 0; i < n; ++i) {
            EntryPtr e = NewEntry();
            // Times run from 60 to 659 and then start over: entry 5 gets 65, entry 600 gets 60
            // again.
            SetEntryInfo(*e, ("/music/" + std::to_string(i) + ".mp3").c_str(), ("Entry " + std::to_string(i)).c_str(),
                         uint32_t(60 + i % 600));
            AppendEntry(*list_, std::move(e));
        }
        // Counted from the list rather than taken from n, because a second call appends to what is
        // there, with names starting at "Entry 0" again.
        Playback.EntryCount = uint32_t(CountEntries(*list_));
    }
    // Gives the indexes of the selected entries in list order, or an empty vector with none.
    std::vector<int> Selected()
    {
        PlaylistHold hold;
        std::vector<int> out;
        for (std::size_t i = 0; i < list_->entries.size(); ++i)
            if (list_->entries[i]->listSelected)
                out.push_back(int(i));
        return out;
    }
    // Returns a copy, which stays valid after the hold ends; an index past the end gives an empty
    // string.
    std::string NameAt(std::size_t i)
    {
        PlaylistHold hold;
        return i < list_->entries.size() ? list_->entries[i]->name : std::string();
    }

    // Input to a window of the player; the window's own coordinates.
    static void Click(gui::Window *w, int32_t x, int32_t y, uint64_t time = 0)
    {
        // This only posts the press and the release. The window acts on them when the test calls
        // its handler.
        gui::PostMouseButton(w, gui::MouseButton::Left, true, x, y, time);
        gui::PostMouseButton(w, gui::MouseButton::Left, false, x, y, time);
    }
    // The qualifier goes down before the key and comes up after it: Key(w, 0x45, 0x60) posts 0x60
    // down, 0x45 down, 0x45 up, 0x60 up. The default 0xFF means no qualifier.
    static void Key(gui::Window *w, uint16_t raw, uint16_t qualifierKey = 0xFF)
    {
        if (qualifierKey != 0xFF)
            gui::PostRawKey(w, qualifierKey, true);
        gui::PostRawKey(w, raw, true);
        gui::PostRawKey(w, raw, false);
        if (qualifierKey != 0xFF)
            gui::PostRawKey(w, qualifierKey, false);
    }
    // Reads where the gadget is at present, so a box taken before a resize is stale once the
    // window has laid itself out again.
    static reaction::Box BoxOf(reaction::Object *o)
    {
        using namespace reaction;
        return {int32_t(GetAttrNumber(GA_Left, o)), int32_t(GetAttrNumber(GA_Top, o)), int32_t(GetAttrNumber(GA_Width, o)),
                int32_t(GetAttrNumber(GA_Height, o))};
    }
    static gui::Argb Pixel(gui::Window *w, int32_t x, int32_t y)
    {
        // The top byte is masked off, so tests compare with plain colours such as 0xFF00FF.
        return gui::ReadPixelColour(gui::WindowRastPort(w), x, y) & 0xFFFFFF;
    }
    static void Keep(const std::string &name, gui::Window *of) { KeepWindowPicture(name, of); }

    // Owns the playlist; Playback.List only borrows the pointer, from SetUp to TearDown.
    std::unique_ptr<Playlist> list_;

private:
    gui::Screen *savedScreen_ = nullptr;
    exec::MsgPort *savedPort_ = nullptr;
};

} // namespace testsupport
