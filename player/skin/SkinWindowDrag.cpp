// Moving the skinned windows by their title bars: the main window takes
// its docked windows along; and what the three windows' input handlers
// share: the title drag, the pointer and the press priority.
#include "player/skin/SkinWindows.h"

#include "platform/exec/ExecTasks.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinInput.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinState.h"

#include <optional>

namespace skin {

bool FixedPos() noexcept
{
    return (Config.Current.Flags & ConfigFlags::FixedPos) != 0;
}

SkinPoint Pointer(gui::Window *window) noexcept
{
    const gui::ScreenInfo info = gui::GetScreenInfo(gui::WindowScreen(window));
    return {info.mouseX, info.mouseY};
}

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

bool HandleSharedSkinInput(const gui::IntuiMessage &m) noexcept
{
    switch (m.cls) {
    case gui::IDCMP_MENUPICK:
        Deferred.QuitRequest |= static_cast<uint32_t>(HandleMenuPick(SkinState.Menus.get(), m.code));
        return true;
    case gui::IDCMP_RAWKEY: {
        char c = 0;
        const int n = gui::MapRawKey(m.code, m.qualifier, &c, 1);
        HandleKeyboard(m.code, m.qualifier, n, c);
        return true;
    }
    case gui::IDCMP_EXTENDEDKEYBOARD:
        if (m.code == gui::IMSGCODE_EXTKEY)
            HandleMediaKey(m.key.keyClass, m.key.usage);
        return true;
    default:
        return false;
    }
}

void ToggleSkinRemainingTime() noexcept
{
    if (Playback.SeekableWord.load() != 0) {
        SkinDisplayHold hold;
        SkinState.Cache.time[0] = kStale;
    }
    ToggleRemainingTime();
}

void RaisePressPriority() noexcept
{
    if (Config.MainTaskPriority != 0)
        (void)exec::SetTaskPri(exec::FindTask(nullptr), Config.MainTaskPriority + 1);
}

void RestorePressPriority() noexcept
{
    if (Config.MainTaskPriority != 0)
        (void)exec::SetTaskPri(exec::FindTask(nullptr), Config.MainTaskPriority);
}

} // namespace skin

namespace {

using skin::kSkinHeight;
using skin::kSkinWidth;

std::optional<skin::SkinBox> BoxOf(gui::Window *window) noexcept
{
    if (!window)
        return std::nullopt;
    const gui::WindowBox b = gui::GetWindowBox(window);
    return skin::SkinBox{b.left, b.top, b.width, b.height};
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
