// Tarnvale-Prefs run inside the test: its own thread runs PrefsMain on the
// headless window layer with the test's private ENV: and ENVARC:, and the
// test drives the window with injected input, as a user would.
#pragma once

#include "prefs/PrefsMain.h"
#include "prefs/PrefsWindow.h"
#include "platform/asl/AslInternal.h"
#include "platform/dos/Dos.h"
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/PrefsSettingsFixtures.h"
#include "support/TestSupport.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace prefstest {

namespace fs = std::filesystem;
using namespace reaction;

// Raw key codes.
inline constexpr std::uint16_t kEsc = 0x45, kShift = 0x60, kCtrl = 0x63, kAmiga = 0x67;

// The raw key (and whether Shift goes with it) that types c; 0xFF for none.
inline std::pair<std::uint16_t, bool> RawKeyFor(char c)
{
    for (const bool shift : {false, true})
        for (std::uint16_t raw = 0; raw < 0x40; ++raw) {
            char got = 0;
            if (gui::MapRawKey(raw, shift ? gui::IEQUALIFIER_LSHIFT : 0, &got, 1) == 1 && got == c)
                return {raw, shift};
        }
    return {0xFF, false};
}

class PrefsEditorFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        fs::create_directories(root_.Path() / "rt");
        fs::permissions(root_.Path() / "rt", fs::perms::owner_all);
        fs::create_directories(root_.Path() / "cfg");
        dos::DosQuit();
        ASSERT_TRUE(gui::GuiInit());
        testsupport::ResetToolkit();
        testsupport::ResetAsl();
        RegisterPrefsServices();
        // Both drawers exist from here on, ENV: made empty.
        (void)HostPath("ENVARC:x");
        (void)HostPath("ENV:x");
    }
    void TearDown() override
    {
        if (editor_.joinable()) {
            if (host_)
                gui::PostCloseWindow(host_);
            editor_.join();
        }
        testsupport::ResetScripts();
        testsupport::ResetAsl();
        testsupport::ResetToolkit();
        gui::GuiQuit();
        dos::DosQuit();
    }

    static std::string HostPath(const std::string &name) { return dos::ResolvePath(name); }
    static void WritePrefs(const std::string &name, const PrefsSettings &s)
    {
        testsupport::WriteFile(HostPath(name), PrefsFormatConfig(s));
    }
    // A file with its drawers.
    static void MakeFile(const fs::path &path, std::string_view bytes = "x")
    {
        fs::create_directories(path.parent_path());
        testsupport::WriteFile(path, bytes);
    }
    static bool Exists(const std::string &name) { return fs::exists(HostPath(name)); }
    static PrefsSettings ReadPrefs(const std::string &name)
    {
        PrefsSettings s{};
        PrefsParseConfig(testsupport::ReadFile(HostPath(name)), s);
        return s;
    }

    // Starts the editor with these arguments (after the program name) and
    // waits for its window.
    void Start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), "Tarnvale-Prefs");
        args_ = std::move(args);
        code_ = -1;
        editor_ = std::thread([this] {
            std::vector<const char *> argv;
            for (const std::string &a : args_)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            code_ = PrefsMain(int(args_.size()), argv.data());
        });
        ASSERT_TRUE(testsupport::Eventually([&] { return PrefsProgram.Window.load() != nullptr; }))
            << "the editor's window did not open";
        window_ = PrefsProgram.Window.load();
        host_ = static_cast<gui::Window *>(GetAttr(WINDOW_Window, window_)->pointer);
    }
    // Waits for the editor's end: its exit code.
    int Finish()
    {
        editor_.join();
        host_ = nullptr;
        window_ = nullptr;
        return code_;
    }

    Object *G(PrefsGadgetId id) { return PrefsGadgets[id]; }
    Box BoxOf(Object *o)
    {
        return {std::int32_t(GetAttrNumber(GA_Left, o)), std::int32_t(GetAttrNumber(GA_Top, o)),
                std::int32_t(GetAttrNumber(GA_Width, o)), std::int32_t(GetAttrNumber(GA_Height, o))};
    }
    void ClickAt(std::int32_t x, std::int32_t y)
    {
        gui::PostMouseButton(host_, gui::MouseButton::Left, true, x, y);
        gui::PostMouseButton(host_, gui::MouseButton::Left, false, x, y);
    }
    // A click on the gadget; for a directory field, on its button.
    void Click(PrefsGadgetId id)
    {
        const Box b = BoxOf(G(id));
        ASSERT_GT(b.width, 0) << "gadget " << id << " is not shown";
        const std::int32_t x = ClassOf(G(id)) == ClassId::GetFile ? b.left + b.width - b.height / 2
                                                                    : b.left + b.width / 2;
        ClickAt(x, b.top + b.height / 2);
    }
    static ClassId ClassOf(Object *o)
    {
        ToolkitGuard g(Toolkit().lock);
        return o->cls;
    }
    // Clicks the gadget and waits until its state follows.
    void Toggle(PrefsGadgetId id)
    {
        const bool was = GetAttrNumber(GA_Selected, G(id)) != 0;
        Click(id);
        ASSERT_TRUE(testsupport::Eventually([&] { return (GetAttrNumber(GA_Selected, G(id)) != 0) != was; }));
    }
    // Opens the chooser and picks entry index from its pop-up.
    void Choose(PrefsGadgetId id, std::int32_t index)
    {
        testsupport::ScriptPopupPick(std::uint32_t(index));
        Click(id);
        ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(CHOOSER_Selected, G(id)) == index; }));
    }
    // Drags the slider's knob to the level and lets go.
    void Slide(PrefsGadgetId id, std::int32_t level)
    {
        std::int32_t from, to, y;
        {
            ToolkitGuard g(Toolkit().lock);
            const Object &o = *G(id);
            const Box knob = SliderKnob(o);
            const std::int32_t travel = o.box.width - (o.levelWidth + style::kSpacing) - style::kKnob;
            from = knob.left + style::kKnob / 2;
            const std::int32_t range = std::max(1, o.max - o.min);
            to = o.box.left + ((level - o.min) * travel * 2 + range) / (2 * range) + style::kKnob / 2;
            y = knob.top + style::kKnob / 2;
        }
        gui::PostMouseButton(host_, gui::MouseButton::Left, true, from, y);
        gui::PostMouseMove(host_, to, y);
        gui::PostMouseButton(host_, gui::MouseButton::Left, false, to, y);
        const Box b = BoxOf(G(id));
        ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(SLIDER_Level, G(id)) == level; }))
            << "gadget " << id << " shows " << GetAttrNumber(SLIDER_Level, G(id)) << " box " << b.left << ","
            << b.top << " " << b.width << "x" << b.height << " from " << from << " to " << to << " y " << y << " window " << GetAttrNumber(WA_InnerWidth, window_) << "x" << GetAttrNumber(WA_InnerHeight, window_);
    }
    // Shows a page of the main tabs (and of the GUI tabs).
    void ShowPage(PrefsGadgetId tabs, std::int32_t page)
    {
        const std::vector<std::string> names = tabs == GID_MainTabs
                                                   ? std::vector<std::string>{"Program", "GUI", "Audio", "System", "Decoder"}
                                                   : std::vector<std::string>{"Windows", "Visualization"};
        const Box b = BoxOf(G(tabs));
        std::int32_t left = b.left;
        {
            ToolkitGuard g(Toolkit().lock);
            gui::TextFont *font = window_->window->font;
            for (std::int32_t i = 0; i < page; ++i)
                left += gui::FontTextLength(font, names[std::size_t(i)]) + 2 * style::kEdge;
        }
        ClickAt(left + 4, b.top + 4);
        ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(CLICKTAB_Current, G(tabs)) == page; }));
    }
    void Key(std::uint16_t raw, std::uint16_t qualifier = 0xFF)
    {
        if (qualifier != 0xFF)
            gui::PostRawKey(host_, qualifier, true);
        gui::PostRawKey(host_, raw, true);
        gui::PostRawKey(host_, raw, false);
        if (qualifier != 0xFF)
            gui::PostRawKey(host_, qualifier, false);
    }
    // Picks menu items with the pointer in one menu operation: the first
    // ones with a left click while the menu stays open, the last by letting
    // go of the menu button over it.
    void PickMenu(std::vector<PrefsMenuAction> actions)
    {
        gui::MenuStrip *strip = PrefsWindow.Menu;
        auto centre = [&](std::uint16_t code) {
            gui::MenuBox box;
            EXPECT_TRUE(gui::MenuBoxOf(strip, code, box));
            return std::pair{box.left + box.width / 2, box.top + box.height / 2};
        };
        auto [tx, ty] = centre(gui::FULLMENUNUM(0, gui::NOITEM, gui::NOSUB));
        gui::PostMouseButton(host_, gui::MouseButton::Right, true, tx, ty);
        // The menu opens once the editor has answered the verify message.
        ASSERT_TRUE(testsupport::Eventually([] { return gui::FunnelMenuSession().open; }));
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // The item's position in the menu is its action number, title not counted.
            auto [x, y] = centre(gui::FULLMENUNUM(0, std::uint16_t(actions[i] - 1), gui::NOSUB));
            gui::PostMouseMove(host_, x, y);
            if (i + 1 < actions.size()) {
                gui::PostMouseButton(host_, gui::MouseButton::Left, true, x, y);
                gui::PostMouseButton(host_, gui::MouseButton::Left, false, x, y);
            } else {
                gui::PostMouseButton(host_, gui::MouseButton::Right, false, x, y);
            }
        }
    }

    testsupport::TempDir root_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_.Path() / "rt").string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (root_.Path() / "cfg").string()};
    testsupport::ScopedEnv display_{"TARNVALE_DISPLAY", "headless"};
    std::thread editor_;
    std::vector<std::string> args_;
    int code_ = -1;
    Object *window_ = nullptr;
    gui::Window *host_ = nullptr;
};

} // namespace prefstest
