// Moving the skinned windows by their title bars: the main window takes
// its docked windows along, the equaliser and playlist windows snap to the
// places they can dock to as they are dragged.
#include "player/skin/SkinWindows.h"

#include "player/main/Config.h"
#include "player/main/DeferredFlags.h"
#include "player/main/InputDispatch.h"
#include "player/main/PlaybackControl.h"
#include "player/main/WindowServices.h"
#include "player/skin/SkinState.h"

#include <optional>

namespace {

using skin::kSkinHeight;
using skin::kSkinWidth;

struct Area {
    std::int32_t left, top, right, bottom; // inclusive
    [[nodiscard]] bool Holds(std::int32_t x, std::int32_t y) const noexcept
    {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
};

bool FixedPos() noexcept
{
    return (Config.Current.Flags & ConfigFlags::FixedPos) != 0;
}

// Where the pointer is on the screen now (the message's own position is
// relative to where the window was when it was sent).
skin::SkinPoint Pointer(gui::Window *window) noexcept
{
    const gui::ScreenInfo info = gui::GetScreenInfo(gui::WindowScreen(window));
    return {info.mouseX, info.mouseY};
}

std::optional<skin::SkinBox> BoxOf(gui::Window *window) noexcept
{
    if (!window)
        return std::nullopt;
    const gui::WindowBox b = gui::GetWindowBox(window);
    return skin::SkinBox{b.left, b.top, b.width, b.height};
}

// A press starts a title drag inside the title area; a release ends every
// press. Moves go on only while the button is held.
void TrackPress(SkinWindowInput &input, const gui::IntuiMessage &m, const Area &title) noexcept
{
    if (m.code == gui::SELECTDOWN) {
        input.buttonDown = true;
        if (!FixedPos() && title.Holds(m.mouseX, m.mouseY)) {
            input.titleDrag = true;
            input.grabX = m.mouseX;
            input.grabY = m.mouseY;
        }
    } else if (m.code == gui::SELECTUP) {
        input.buttonDown = false;
        input.titleDrag = false;
    }
}

} // namespace

void MoveSkinWindowGroup(std::int32_t x, std::int32_t y) noexcept
{
    gui::Window *main = SkinMainWindow();
    if (!main)
        return;
    gui::Window *eq = SkinEqWindow();
    gui::Window *list = SkinPlaylistWindow();
    skin::SkinDockModes &dock = SkinState.Dock;
    // A window docked to a closed one has nothing to follow.
    if (!eq && dock.playlist >= 5)
        dock.playlist = 0;
    if (!list && dock.equalizer >= 5)
        dock.equalizer = 0;
    gui::ChangeWindowBox(main, x, y, kSkinWidth, kSkinHeight);
    const skin::SkinBox mainBox{x, y, kSkinWidth, kSkinHeight};

    std::optional<skin::SkinBox> eqTarget = BoxOf(eq), listTarget = BoxOf(list);
    if (eqTarget && dock.equalizer >= 1 && dock.equalizer <= 4)
        if (const auto p = skin::EqualizerDockPlace(dock.equalizer, &mainBox, nullptr))
            eqTarget->x = p->x, eqTarget->y = p->y;
    if (listTarget && dock.playlist >= 1 && dock.playlist <= 4)
        if (const auto p = skin::PlaylistDockPlace(dock.playlist, listTarget->width, listTarget->height, &mainBox,
                                                   nullptr))
            listTarget->x = p->x, listTarget->y = p->y;
    // One docked to the other follows the other's new place; when each is
    // docked to the other, neither has an anchor and they only close up.
    if (eqTarget && listTarget) {
        if (dock.equalizer >= 5)
            if (const auto p = skin::EqualizerDockPlace(dock.equalizer, nullptr, &*listTarget))
                eqTarget->x = p->x, eqTarget->y = p->y;
        if (dock.playlist >= 5)
            if (const auto p = skin::PlaylistDockPlace(dock.playlist, listTarget->width, listTarget->height,
                                                       nullptr, &*eqTarget))
                listTarget->x = p->x, listTarget->y = p->y;
    }
    if (list && dock.playlist != 0)
        gui::ChangeWindowBox(list, listTarget->x, listTarget->y, listTarget->width, listTarget->height);
    if (eq && dock.equalizer != 0)
        gui::ChangeWindowBox(eq, eqTarget->x, eqTarget->y, kSkinWidth, kSkinHeight);
}

void HandleSkinMainWindow(const gui::IntuiMessage &m) noexcept
{
    SkinWindowInput &input = SkinState.MainInput;
    switch (m.cls) {
    case gui::IDCMP_ACTIVEWINDOW:
        DrawSkinMainTitleBar(0);
        return;
    case gui::IDCMP_INACTIVEWINDOW:
        DrawSkinMainTitleBar(1);
        return;
    case gui::IDCMP_MOUSEBUTTONS:
        TrackPress(input, m, {20, 2, 241, 12});
        // FIXME(19): the rest of a press and a release: depth and iconify
        // areas, ticker, time, analyser, sliders, position bar, buttons.
        return;
    case gui::IDCMP_MOUSEMOVE:
        if (!input.buttonDown)
            return;
        if (gui::Window *main = SkinMainWindow(); input.titleDrag && main) {
            const skin::SkinPoint p = Pointer(main);
            MoveSkinWindowGroup(p.x - input.grabX, p.y - input.grabY);
        }
        // FIXME(19): slider drags and the pressed look of the buttons.
        return;
    case gui::IDCMP_MENUPICK:
        // Combined: a quit asked for earlier in the pass stays.
        Deferred.QuitRequest |= static_cast<uint32_t>(HandleMenuPick(SkinState.Menus.get(), m.code));
        return;
    case gui::IDCMP_RAWKEY: {
        char c = 0;
        const int n = gui::MapRawKey(m.code, m.qualifier, &c, 1);
        HandleKeyboard(m.code, m.qualifier, n, c);
        return;
    }
    case gui::IDCMP_EXTENDEDMOUSE:
        // One volume step per message, whatever the wheel's distance.
        if (m.code == gui::IMSGCODE_INTUIWHEELDATA && m.wheel.wheelY < 0)
            VolumeUp(0);
        else if (m.code == gui::IMSGCODE_INTUIWHEELDATA && m.wheel.wheelY > 0)
            VolumeDown(0);
        return;
    case gui::IDCMP_EXTENDEDKEYBOARD:
        if (m.code == gui::IMSGCODE_EXTKEY)
            HandleMediaKey(m.key.keyClass, m.key.usage);
        return;
    default:
        // FIXME(19): disk changes.
        return;
    }
}

void HandleSkinEqWindow(const gui::IntuiMessage &m) noexcept
{
    SkinWindowInput &input = SkinState.EqInput;
    switch (m.cls) {
    case gui::IDCMP_ACTIVEWINDOW:
        DrawSkinEqTitleBar(0);
        return;
    case gui::IDCMP_INACTIVEWINDOW:
        DrawSkinEqTitleBar(1);
        return;
    case gui::IDCMP_MOUSEBUTTONS:
        TrackPress(input, m, {20, 2, 263, 12});
        // FIXME(19): the depth area, the sliders and the buttons.
        return;
    case gui::IDCMP_MOUSEMOVE:
        if (!input.buttonDown)
            return;
        if (gui::Window *eq = SkinEqWindow(); input.titleDrag && eq) {
            const skin::SkinPoint p = Pointer(eq);
            const std::int32_t x = p.x - input.grabX, y = p.y - input.grabY;
            SnapSkinEqWindowAt(x, y);
            if (SkinState.Dock.equalizer == 0)
                gui::ChangeWindowBox(eq, x, y, kSkinWidth, kSkinHeight);
        }
        // FIXME(19): slider drags and the pressed look of the buttons.
        return;
    default:
        // FIXME(19): menu picks, keys, the wheel, media keys.
        return;
    }
}

void HandleSkinPlaylistWindow(const gui::IntuiMessage &m) noexcept
{
    SkinWindowInput &input = SkinState.PlaylistInput;
    gui::Window *list = SkinPlaylistWindow();
    switch (m.cls) {
    case gui::IDCMP_ACTIVEWINDOW:
        DrawSkinPlaylistTitleBar(0);
        return;
    case gui::IDCMP_INACTIVEWINDOW:
        DrawSkinPlaylistTitleBar(1);
        return;
    case gui::IDCMP_MOUSEBUTTONS: {
        const std::int32_t width = list ? gui::GetWindowBox(list).width : kSkinWidth;
        TrackPress(input, m, {20, 2, width - 12, 12});
        // FIXME(19): the rows, the scroll bar, the mini menus and the
        // transport buttons.
        return;
    }
    case gui::IDCMP_MOUSEMOVE:
        if (!input.buttonDown)
            return;
        if (input.titleDrag && list) {
            const skin::SkinPoint p = Pointer(list);
            const std::int32_t x = p.x - input.grabX, y = p.y - input.grabY;
            SnapSkinPlaylistWindowAt(x, y);
            if (SkinState.Dock.playlist == 0) {
                const gui::WindowBox box = gui::GetWindowBox(list);
                gui::ChangeWindowBox(list, x, y, box.width, box.height);
            }
        }
        // FIXME(19): the thumb, entry moves and the mini menus.
        return;
    default:
        // FIXME(19): keys, resizes, menu picks, the wheel, media keys.
        return;
    }
}
