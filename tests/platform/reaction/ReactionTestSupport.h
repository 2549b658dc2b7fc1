// A small fixture for widget-set tests: the layer started headless, a shared
// port, a window object made from a root layout, and a drain that collects
// every event WindowHandleInput gives.
#pragma once

#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"
#include "platform/reaction/ReactionInternal.h"

#include "platform/datatypes/DataTypes.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

// Keeps a test to one straight path: Open builds and shows the window, Click and Key post input to
// its host, and a drain pulls out what the window object made of that input. The port has to exist
// before Open, which hands it over as the shared port. The helpers work on the window and host
// that the last Open stored, so a test checks that Open succeeded before it posts input or reads
// pixels. Events compare by value, so a whole drained vector can be held against an expected one.
struct Event {
    std::uint32_t result = 0;
    std::uint16_t code = 0;
    bool operator==(const Event &) const = default;
};
// GoogleTest prints a failed comparison with this: result 32 with code 5 reads {0x20, 5}. The
// stream is set back to decimal before the code.
inline std::ostream &operator<<(std::ostream &os, const Event &e)
{
    return os << "{0x" << std::hex << e.result << ", " << std::dec << e.code << "}";
}

class ReactionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        testsupport::ResetToolkit();
        port = exec::CreateMsgPort();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while the toolkit, the gui layer and the port it was given still
        // exist; the port goes last.
        reaction::DisposeObject(window);
        testsupport::ResetScripts();
        testsupport::ResetToolkit();
        gui::GuiQuit();
        exec::DeleteMsgPort(port);
    }
    // Opens a window of the given inner size around the root layout.
    gui::Window *Open(reaction::Object *root, std::int32_t width = 300, std::int32_t height = 0)
    {
        using namespace reaction;
        // This overwrites the field without disposing what it held, so a test that opens a second
        // window disposes the first one itself.
        window = NewObject(ClassId::Window, {{WA_Left, 40}, {WA_Top, 30}, {WA_InnerWidth, width},
                                             {WA_InnerHeight, height}, {WINDOW_SharedPort, port},
                                             {WINDOW_Layout, root}});
        host = window ? WindowOpen(window) : nullptr;
        // Events from the opening are dropped here, so a test's first drain holds only what came
        // after.
        Drain();
        return host;
    }
    std::vector<Event> Drain()
    {
        std::vector<Event> got;
        for (;;) {
            // Reset each round, so an event that sets no code does not show the one before it.
            std::uint16_t code = 0;
            const std::uint32_t r = reaction::WindowHandleInput(window, &code);
            if (r == reaction::WMHI_LASTMSG)
                return got;
            got.push_back({r, code});
        }
    }
    // The events without raw keys (key releases and qualifier keys reach the
    // program as raw keys whatever a gadget did with the press).
    std::vector<Event> DrainGadgetEvents()
    {
        // The raw keys are taken from the window too: a later Drain does not return them.
        std::vector<Event> got;
        for (const Event &e : Drain())
            if ((e.result & reaction::WMHI_CLASSMASK) != reaction::WMHI_RAWKEY)
                got.push_back(e);
        return got;
    }
    void Click(std::int32_t x, std::int32_t y, std::uint64_t time = 0)
    {
        gui::PostMouseButton(host, gui::MouseButton::Left, true, x, y, time);
        gui::PostMouseButton(host, gui::MouseButton::Left, false, x, y, time);
    }
    // 0xFF means no qualifier. Otherwise the qualifier goes down first and up last, so both the
    // key's press and its release happen while it is held.
    void Key(std::uint16_t raw, std::uint16_t qualifierKey = 0xFF)
    {
        if (qualifierKey != 0xFF)
            gui::PostRawKey(host, qualifierKey, true);
        gui::PostRawKey(host, raw, true);
        gui::PostRawKey(host, raw, false);
        if (qualifierKey != 0xFF)
            gui::PostRawKey(host, qualifierKey, false);
    }
    reaction::Box BoxOf(reaction::Object *o)
    {
        using namespace reaction;
        return {std::int32_t(GetAttrNumber(GA_Left, o)), std::int32_t(GetAttrNumber(GA_Top, o)),
                std::int32_t(GetAttrNumber(GA_Width, o)), std::int32_t(GetAttrNumber(GA_Height, o))};
    }
    gui::Argb Pixel(std::int32_t x, std::int32_t y) { return gui::ReadPixelColour(gui::WindowRastPort(host), x, y); }
    // The window's picture under build/test-artefacts, for a look.
    static void Keep(const std::string &name, gui::Window *of)
    {
        const std::filesystem::path dir = std::filesystem::path(TARNVALE_BUILD_DIR) / "test-artefacts";
        std::filesystem::create_directories(dir);
        const gui::WindowBox b = gui::GetWindowBox(of);
        std::vector<gui::Argb> argb;
        // Row by row, so pixel (x, y) lands at y * width + x. The alpha is forced to opaque:
        // 0x00F6F5F4 is written as 0xFFF6F5F4.
        for (std::int32_t y = 0; y < b.height; ++y)
            for (std::int32_t x = 0; x < b.width; ++x)
                argb.push_back(gui::ReadPixelColour(gui::WindowRastPort(of), x, y) | 0xFF000000u);
        (void)datatypes::WritePng((dir / name).string(), b.width, b.height, argb);
    }
    void Keep(const std::string &name) { Keep(name, host); }

    exec::MsgPort *port = nullptr;
    reaction::Object *window = nullptr;
    // Set by Open from WindowOpen, null when that failed; the fixture does not free it itself.
    gui::Window *host = nullptr;
};

} // namespace testsupport
