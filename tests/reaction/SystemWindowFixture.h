// The system-style windows in the test program, headless: the widget set
// and its classes, the windows' shared port, the play task with a list of
// generated WAV files, and input injected through the funnel as a user's.
// The test thread is the main process: it drains the windows itself.
#pragma once

#include "main/PlaybackTestSupport.h"

#include "player/main/tasks/Resources.h"
#include "player/reaction/MainWindow.h"
#include "platform/datatypes/DataTypes.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

#include <filesystem>

namespace systemwindows {

struct GadgetBox {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t CentreX() const { return left + width / 2; }
    int32_t CentreY() const { return top + height / 2; }
};

inline GadgetBox BoxOf(reaction::Object *gadget)
{
    return {int32_t(reaction::GetAttrNumber(reaction::GA_Left, gadget)),
            int32_t(reaction::GetAttrNumber(reaction::GA_Top, gadget)),
            int32_t(reaction::GetAttrNumber(reaction::GA_Width, gadget)),
            int32_t(reaction::GetAttrNumber(reaction::GA_Height, gadget))};
}

class SystemWindowFixture : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        playbacktest::PlaybackRun::SetUp();
        ASSERT_TRUE(gui::GuiInit());
        testsupport::ResetToolkit();
        Resources.WindowPort = exec::CreateMsgPort();
        Resources.MainAppPort = exec::CreateMsgPort();
        ASSERT_NE(Resources.WindowPort, nullptr);
        Resources.Screen = gui::LockPubScreen("");
        ASSERT_NE(Resources.Screen, nullptr);
        ASSERT_EQ(OpenReActionClasses(52), 1);
        ASSERT_TRUE(CreateWindowLock());
        Main.SkinFlag = 0;
        Main.AissMajor = Main.AissMinor = 0;
        Config.Current.Volume = 21;
        Config.Current.MainWinX = 20;
        Config.Current.MainWinY = 20;
    }

    void TearDown() override
    {
        CloseEqWindow();
        CloseMainWindow();
        FreeMainWindowImages();
        CloseReActionClasses();
        testsupport::ResetScripts();
        testsupport::ResetToolkit();
        gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
        gui::GuiQuit();
        exec::DeleteMsgPort(Resources.WindowPort);
        exec::DeleteMsgPort(Resources.MainAppPort);
        Resources.WindowPort = Resources.MainAppPort = nullptr;
        FreeWindowLock();
        Main.AissMajor = Main.AissMinor = 0;
        playbacktest::PlaybackRun::TearDown();
    }

    // The picture set beside the program, where the build puts it.
    static void UseToolbarPictures()
    {
        ASSERT_TRUE(dos::AssignPath("tbimages", std::string(TARNVALE_BUILD_DIR) + "/bin/Prefs/Presets/tbimages"));
    }

    gui::Window *OpenMain()
    {
        CreateMainWindow(Resources.Screen, nullptr);
        return MainWindow();
    }

    static void Click(gui::Window *window, int32_t x, int32_t y)
    {
        gui::PostMouseButton(window, gui::MouseButton::Left, true, x, y);
        gui::PostMouseButton(window, gui::MouseButton::Left, false, x, y);
    }
    static void ClickGadget(gui::Window *window, reaction::Object *gadget)
    {
        const GadgetBox b = BoxOf(gadget);
        Click(window, b.CentreX(), b.CentreY());
    }
    // A key with the command (Amiga) key held: a menu shortcut.
    static void CommandKey(gui::Window *window, uint16_t raw)
    {
        constexpr uint16_t kRawRightAmiga = 0x67;
        gui::PostRawKey(window, kRawRightAmiga, true);
        gui::PostRawKey(window, raw, true);
        gui::PostRawKey(window, raw, false);
        gui::PostRawKey(window, kRawRightAmiga, false);
    }

    // Picks one menu item with the pointer, as a user does: the menu
    // button held over the strip, let go over the item. The window answers
    // the menu's verify message while it drains (drain is the window's
    // handler).
    template <class Drain>
    void PickMenu(gui::Window *window, uint16_t code, Drain drain)
    {
        gui::MenuStrip *strip = gui::WindowMenuStrip(window);
        ASSERT_NE(strip, nullptr);
        gui::MenuBox title, item;
        ASSERT_TRUE(gui::MenuBoxOf(strip, gui::FULLMENUNUM(gui::MENUNUM(code), gui::NOITEM, gui::NOSUB), title));
        gui::PostMouseButton(window, gui::MouseButton::Right, true, title.left + title.width / 2,
                             title.top + title.height / 2);
        ASSERT_TRUE(testsupport::Eventually([&] {
            drain();
            return gui::FunnelMenuSession().open;
        }));
        if (gui::SUBNUM(code) != gui::NOSUB) {
            // Through the item that opens the sub-menu.
            gui::MenuBox parent;
            ASSERT_TRUE(gui::MenuBoxOf(strip, gui::FULLMENUNUM(gui::MENUNUM(code), gui::ITEMNUM(code), gui::NOSUB), parent));
            gui::PostMouseMove(window, parent.left + parent.width / 2, parent.top + parent.height / 2);
        }
        ASSERT_TRUE(gui::MenuBoxOf(strip, code, item));
        const int32_t x = item.left + item.width / 2, y = item.top + item.height / 2;
        gui::PostMouseMove(window, x, y);
        gui::PostMouseButton(window, gui::MouseButton::Right, false, x, y);
    }

    // Saves the window's framebuffer for a look.
    static void Snapshot(gui::Window *window, const std::string &name)
    {
        namespace fs = std::filesystem;
        const fs::path artefacts = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
        fs::create_directories(artefacts);
        std::vector<gui::Argb> pixels;
        int32_t width = 0, height = 0;
        {
            std::lock_guard lock(window->lock);
            pixels = window->frame.pixels;
            width = window->frame.width;
            height = window->frame.height;
        }
        EXPECT_TRUE(datatypes::WritePng((artefacts / name).string(), width, height, pixels));
    }
};

} // namespace systemwindows
