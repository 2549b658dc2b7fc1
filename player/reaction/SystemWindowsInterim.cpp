// The system-style windows until they are built: the main window is one
// plain window of the window layer on the windows' shared port, so that the
// player started without a skin runs and can be closed, also headless;
// every other window does nothing and is never open.
#include "player/main/WindowServices.h"

#include "player/main/Config.h"
#include "player/main/Resources.h"
#include "player/core/Semaphores.h"

#include <atomic>
#include <string>

namespace {

constexpr std::string_view kMainTitle = "Tarnvale";

std::atomic<gui::Window *> gMainWindow{nullptr};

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

int OpenReActionClasses(uint32_t version) noexcept
{
    // The classes are our own widget set; they are there when the window
    // layer is.
    exec::Library *lib = exec::OpenLibrary("window.class", version);
    if (!lib)
        return 0;
    exec::CloseLibrary(lib);
    return 1;
}
void CloseReActionClasses() noexcept {}

void LoadMainWindowImages(gui::Screen *) noexcept {}
void FreeMainWindowImages() noexcept {}

void CreateMainWindow(gui::Screen *, locale::Catalog *) noexcept
{
    (void)OpenPlainMainWindow();
}
gui::Window *MainWindow() noexcept { return gMainWindow.load(); }
void CloseMainWindow() noexcept
{
    if (gMainWindow.load())
        ClosePlainMainWindow();
}
void HideMainWindow() noexcept { CloseMainWindow(); }
gui::Window *ShowMainWindow() noexcept { return OpenPlainMainWindow(); }
void CreateMainWindowMenus(gui::Screen *, locale::Catalog *) noexcept {}
void FreeMainWindowMenus() noexcept {}
uint32_t HandleMainWindow() noexcept { return 0; }
int PollMainWindowAbort() noexcept { return 0; }

void SetMainWindowTitle(std::string_view text) noexcept
{
    if (gui::Window *window = gMainWindow.load())
        gui::SetWindowTitles(window, text, std::nullopt);
}
void SetMainWindowScreenTitle(std::string_view text) noexcept
{
    if (gui::Window *window = gMainWindow.load())
        gui::SetWindowTitles(window, std::nullopt, text);
}
void SetTimeField(std::string_view) noexcept {}
void SetFrequencyField(std::string_view) noexcept {}
void SetBitrateField(std::string_view) noexcept {}
void SetLayerField(std::string_view) noexcept {}
void SetPositionRange(uint32_t, uint32_t) noexcept {}
void SetPositionScroller(uint32_t) noexcept {}
void SetVolumeSlider(int32_t) noexcept {}
void RefreshVolumeButton(int32_t) noexcept {}
bool GetMainWindowSize(int32_t &width, int32_t &height) noexcept
{
    gui::Window *window = gMainWindow.load();
    if (!window)
        return false;
    const gui::WindowBox box = gui::GetWindowBox(window);
    width = box.width;
    height = box.height;
    return true;
}

gui::Window *EqWindow() noexcept { return nullptr; }
void CreateEqWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void CloseEqWindow() noexcept {}
void HideEqWindow() noexcept {}
gui::Window *ShowEqWindow() noexcept { return nullptr; }
int HandleEqWindow(uint32_t &) noexcept { return 0; }
void SetEqWindowScreenTitle(std::string_view) noexcept {}
