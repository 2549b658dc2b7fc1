// FIXME(18): the skinned interface's operations until their real bodies
// are in: the main window is one plain window of the window layer, every
// other operation does nothing.
#include "player/main/WindowServices.h"

#include "player/main/Config.h"
#include "player/main/Resources.h"
#include "player/core/Semaphores.h"
#include "player/skin/SkinState.h"
#include "player/skin/SkinWindows.h"

#include <atomic>
#include <string>

namespace {

constexpr std::string_view kMainTitle = "Tarnvale";

std::atomic<gui::Window *> &gMainWindow = SkinState.MainWindow;

gui::Window *OpenPlainMainWindow() noexcept
{
    if (gui::Window *open = gMainWindow.load())
        return open;
    gui::NewWindow nw;
    nw.left = 0;
    nw.top = 0;
    nw.width = 275;
    nw.height = 116;
    nw.idcmp = gui::IDCMP_CLOSEWINDOW | gui::IDCMP_RAWKEY;
    nw.title = std::string(kMainTitle);
    nw.screen = Resources.Screen;
    nw.port = Resources.WindowPort;
    gui::Window *window = gui::OpenWindow(nw);
    // The draw task only looks at the window under WindowLock.
    ObtainWindowLock();
    gMainWindow = window;
    ReleaseWindowLock();
    return window;
}

void ClosePlainMainWindow() noexcept
{
    ObtainWindowLock();
    gui::Window *window = gMainWindow.exchange(nullptr);
    ReleaseWindowLock();
    if (window)
        gui::CloseWindow(window);
}

} // namespace

SkinInterfaceState SkinState;

void InitSkinState() noexcept {}
int LoadSkin(gui::Screen *) noexcept { return 1; }
void UnloadSkin() noexcept {}
void AllocSkinPens(gui::Screen *) noexcept {}
void FreeSkinPens(gui::Screen *) noexcept {}
int OpenSkinGUI() noexcept { return OpenPlainMainWindow() ? 0 : 1; }
gui::Window *CreateMainWin() noexcept { return OpenPlainMainWindow(); }
gui::Window *SkinMainWindow() noexcept { return gMainWindow.load(); }
void CloseSkinMainWindow() noexcept
{
    if (gMainWindow.load())
        ClosePlainMainWindow();
}
void CreateSkinMenus() noexcept {}
void FreeSkinMenus() noexcept {}
void UpdateSkinPopupChecks() noexcept {}

int IsSkinMainAbortEvent(const gui::IntuiMessage &) noexcept { return 0; }
int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &) noexcept { return 0; }
int SkinMainPopupArea(int32_t, int32_t) noexcept { return 0; }
void HandleSkinPopupMenu(int) noexcept {}

void DrawSkinTime(const char *, const char *, const char *, const char *message) noexcept
{
    if (message)
        ShowSkinTickerMessage(message);
}
void ShowSkinTickerMessage(std::string_view text) noexcept
{
    if (gui::Window *window = gMainWindow.load())
        gui::SetWindowTitles(window, text, std::nullopt);
}
void ClearSkinTickerArea() noexcept {}
void ScrollSkinTicker() noexcept {}
void DrawSkinText(gui::RastPort *, std::string_view, int, int32_t, int32_t, int32_t, int32_t) noexcept {}
void DrawSkinPlayStatus() noexcept {}
void DrawSkinBufferIndicator() noexcept {}
void DrawSkinVolume(uint16_t, uint32_t) noexcept {}
void DrawSkinBalance(int32_t) noexcept {}
void SetSkinButtonState(int, int) noexcept {}
void DrawSkinToggleButtons() noexcept {}
void ShowSkinPitch(int32_t) noexcept {}
void DrawSkinMainTitleBar(int) noexcept {}

void ClearVis() noexcept {}
void ResetVisPeaks() noexcept {}

void DrawSkinEqBand(int, int32_t, uint32_t) noexcept {}
void DrawSkinPreamp(int32_t) noexcept {}
void DrawSkinEqGraph(int32_t, const int32_t (&)[10]) noexcept {}

void DrawSkinPlaylist(int32_t) noexcept {}
void DrawSkinPlaylistTime() noexcept {}
void ShowSkinPlaylistEntry(int32_t) noexcept {}
void RemoveSkinPlaylistEntries(int) noexcept {}


