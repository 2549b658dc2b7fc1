// The window core: start and end of the layer, the choice of backend, the
// display thread and the screens.
#include "platform/gui/Backend.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecSemaphores.h"
#include "platform/exec/ExecTasks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <strings.h>
#include <utility>

namespace gui {
namespace {

// "headless" forces the headless backend, "sdl" asks for SDL; unset, SDL is
// tried when a display is named in the environment.
constexpr const char *kDisplayEnv = "TARNVALE_DISPLAY";

using Guard = std::lock_guard<std::mutex>;

GuiState gState;
// For WakeForPresent, which runs under window locks and so takes no other.
std::atomic<const Backend *> gPresentBackend{nullptr};
std::atomic<bool> gPresentAsked{false};
std::mutex gInitLock; // Init and Quit, before gState.lock
// This thread's PresentBatch holds, and whether drawing under them asked
// for a pass.
thread_local int tBatchHolds = 0;
thread_local bool tBatchAsked = false;
// The windows drawing under them changed; more than fit: the display
// thread presents.
struct BatchWindows {
    std::array<Window *, 4> windows{};
    int count = 0;
    bool overflow = false;
};
thread_local BatchWindows tBatchWindows;

struct Question {
    std::string title, body;
    std::vector<std::string> buttons;
    std::promise<int> answer;
};
std::mutex gQuestionLock;
std::vector<std::unique_ptr<Question>> gQuestions;

// Null: the environment chooses.
std::atomic<const Backend *> gInstalledBackend{nullptr};

std::vector<const Backend *> BackendOrder() noexcept
{
    if (const Backend *installed = gInstalledBackend.load())
        return {installed};
    const char *choice = std::getenv(kDisplayEnv);
    if (choice && strcasecmp(choice, "headless") == 0)
        return {&kHeadlessBackend};
    const bool named = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if ((choice && strcasecmp(choice, "sdl") == 0) || named)
        return {&kSdlBackend, &kHeadlessBackend};
    return {&kHeadlessBackend};
}

void AnswerQuestions(const Backend *backend) noexcept
{
    std::vector<std::unique_ptr<Question>> questions;
    {
        Guard g(gQuestionLock);
        questions.swap(gQuestions);
    }
    for (auto &q : questions)
        q->answer.set_value(backend->Ask ? backend->Ask(q->title, q->body, q->buttons) : -1);
}

void DisplayPass(const Backend *backend) noexcept
{
    std::vector<std::shared_ptr<Window>> windows, closing;
    // Windows dirtied from here on ask for the next pass.
    gPresentAsked = false;
    {
        Guard g(gState.lock);
        windows = gState.windows;
        closing.swap(gState.closing);
        gState.work = false;
    }
    for (auto &w : closing) {
        backend->Close(*w);
        // Its host's last input may have reached the funnel after the
        // close's own forget: nothing may point at it once it is freed.
        FunnelForgetWindow(w.get());
    }
    for (auto &w : windows) {
        std::uint64_t generation;
        {
            Guard g(w->lock);
            generation = w->hostGeneration;
        }
        if (generation != w->hostApplied) {
            backend->Sync(*w);
            w->hostApplied = generation;
        }
        if (w->dirty.exchange(false))
            backend->Present(*w);
    }
    AnswerQuestions(backend);
}

void DisplayThread(std::promise<bool> started) noexcept
{
    exec::NameThisThread("gui display");
    const Backend *backend = nullptr;
    HostDisplay display;
    for (const Backend *candidate : BackendOrder()) {
        display = HostDisplay{};
        if (candidate->Init(display)) {
            backend = candidate;
            break;
        }
    }
    if (!backend) {
        started.set_value(false);
        return;
    }
    {
        Guard g(gState.lock);
        gState.backend = backend;
        Screen &screen = *gState.screens.front();
        screen.width = display.width;
        screen.height = display.height;
        screen.scale = std::max(1, display.scale);
        gState.refreshHz = std::max(1, display.refreshHz);
    }
    UseHostFonts(display.hostFonts);
    gPresentBackend = backend;
    started.set_value(true);
    for (;;) {
        DisplayPass(backend);
        bool work;
        {
            Guard g(gState.lock);
            ++gState.passes;
            gState.cv.notify_all();
            if (gState.quit)
                break;
            work = gState.work || gState.presentWaiters > 0;
        }
        // Idle, the thread sleeps until host input or a wake: drawing
        // wakes it through WakeForPresent.
        backend->Pump(work ? 0 : -1);
    }
    gPresentBackend = nullptr;
    std::vector<std::shared_ptr<Window>> windows;
    {
        Guard g(gState.lock);
        windows.swap(gState.windows);
        for (auto &w : gState.closing)
            windows.push_back(w);
        gState.closing.clear();
    }
    for (auto &w : windows)
        backend->Close(*w);
    AnswerQuestions(backend);
    backend->Quit();
}

} // namespace

GuiState &State() noexcept { return gState; }

void InstallBackend(const Backend *backend) noexcept { gInstalledBackend = backend; }

std::int32_t DisplayRefreshHz() noexcept
{
    Guard g(gState.lock);
    return gState.refreshHz;
}

bool DisplayShowsWindows() noexcept
{
    const Backend *backend = gPresentBackend.load();
    return backend != nullptr && (!backend->PresentShows || backend->PresentShows());
}

bool DisplayOnHost() noexcept
{
    const Backend *backend = gPresentBackend.load();
    return backend != nullptr && backend != &kHeadlessBackend;
}

ColorMap &DefaultColorMap() noexcept
{
    // The default screen lives from the first use to the end of the program,
    // so that a null colour map always has something to mean.
    static ColorMap map;
    static std::once_flag once;
    std::call_once(once, [] { InitColorMap(map); });
    return map;
}

namespace {

// The display thread's answer while the layer starts; valid from the
// thread's start until the start is finished (both under gInitLock).
std::future<bool> gStarting;

// Makes the default screen and starts the display thread, which opens the
// host display by itself. False when it could not be started.
bool BeginDisplay() noexcept
{
    {
        Guard g(gState.lock);
        try {
            auto screen = std::make_unique<Screen>();
            screen->name = "Workbench";
            screen->title = "Workbench Screen";
            gState.screens.clear();
            gState.screens.push_back(std::move(screen));
        } catch (...) {
            return false;
        }
        gState.quit = false;
        gState.work = false;
    }
    InitColorMap(DefaultColorMap());
    try {
        std::promise<bool> started;
        std::future<bool> result = started.get_future();
        gState.display = std::thread(DisplayThread, std::move(started));
        gStarting = std::move(result);
    } catch (...) {
        return false;
    }
    return true;
}

// Waits for the display thread's answer and ends the start.
bool FinishGuiInit() noexcept
{
    bool opened = false;
    try {
        opened = gStarting.get();
    } catch (...) {
    }
    gStarting = std::future<bool>();
    if (!opened) {
        gState.display.join();
        return false;
    }
    {
        Guard g(gState.lock);
        Screen &screen = *gState.screens.front();
        InitColorMap(screen.colorMap);
        screen.drawInfo.font = OpenDiskFont(TextAttr{"DejaVuSans.font", 13, 0, 0});
        gState.initialised = true;
    }
    FunnelReset();
    return true;
}

} // namespace

void StartGuiEarly() noexcept
{
    std::lock_guard init(gInitLock);
    {
        Guard g(gState.lock);
        if (gState.initialised)
            return;
    }
    if (!gStarting.valid())
        (void)BeginDisplay();
}

bool GuiInit() noexcept
{
    std::lock_guard init(gInitLock);
    {
        Guard g(gState.lock);
        if (gState.initialised)
            return true;
    }
    if (!gStarting.valid() && !BeginDisplay())
        return false;
    return FinishGuiInit();
}

void GuiQuit() noexcept
{
    std::lock_guard init(gInitLock);
    // A start begun early is finished first, so that its thread ends here.
    if (gStarting.valid())
        (void)FinishGuiInit();
    {
        Guard g(gState.lock);
        if (!gState.initialised)
            return;
        gState.quit = true;
        gState.cv.notify_all();
    }
    if (gState.backend)
        gState.backend->Wake();
    gState.display.join();
    std::vector<std::shared_ptr<Window>> windows;
    {
        Guard g(gState.lock);
        gState.initialised = false;
        gState.backend = nullptr;
        gState.active = nullptr;
        gState.screens.clear();
    }
    FunnelReset();
    FontsReset();
    InstallRequesterServices(nullptr);
    InstallBackend(nullptr);
}

bool EnsureGui() noexcept
{
    {
        Guard g(gState.lock);
        if (gState.initialised)
            return true;
    }
    return GuiInit();
}

void WakeDisplay() noexcept
{
    const Backend *backend;
    {
        Guard g(gState.lock);
        gState.work = true;
        backend = gState.backend;
    }
    if (backend)
        backend->Wake();
}

PresentBatch::PresentBatch() noexcept { ++tBatchHolds; }

namespace {

// What a batch changed, put up from this thread; false when the display
// thread is to present (some or all of it).
bool PresentBatchHere(const BatchWindows &batch) noexcept
{
    const Backend *backend = gPresentBackend.load();
    if (batch.overflow || batch.count == 0 || !backend || !backend->PresentHere || !DisplayShowsWindows())
        return false;
    bool all = true;
    for (int i = 0; i < batch.count; ++i)
        // A window closed meanwhile is the display thread's to drop.
        if (const std::shared_ptr<Window> w = FindWindowShared(batch.windows[std::size_t(i)]))
            all = backend->PresentHere(*w) && all;
    return all;
}

} // namespace

PresentBatch::~PresentBatch()
{
    if (--tBatchHolds != 0)
        return;
    const bool asked = std::exchange(tBatchAsked, false);
    const BatchWindows batch = std::exchange(tBatchWindows, BatchWindows{});
    // One wake per batch saved where the thread that drew can put it up.
    if ((asked || batch.count > 0) && !PresentBatchHere(batch))
        WakeForPresent();
}

void NoteBatchDamage(Window *window) noexcept
{
    if (tBatchHolds == 0)
        return;
    BatchWindows &batch = tBatchWindows;
    for (int i = 0; i < batch.count; ++i)
        if (batch.windows[std::size_t(i)] == window)
            return;
    if (batch.count < int(batch.windows.size()))
        batch.windows[std::size_t(batch.count++)] = window;
    else
        batch.overflow = true;
}

void WakeForPresent() noexcept
{
    if (tBatchHolds > 0) {
        tBatchAsked = true;
        return;
    }
    if (gPresentAsked.exchange(true))
        return;
    // Left asked: later drawing does not look again before the next pass.
    if (DisplayShowsWindows())
        if (const Backend *backend = gPresentBackend.load())
            backend->Wake();
}

void WaitForPresent() noexcept
{
    std::unique_lock g(gState.lock);
    if (!gState.initialised)
        return;
    const std::uint64_t target = gState.passes + 2;
    gState.work = true;
    ++gState.presentWaiters;
    const Backend *backend = gState.backend;
    g.unlock();
    backend->Wake();
    g.lock();
    gState.cv.wait(g, [&] { return gState.passes >= target || gState.quit; });
    --gState.presentWaiters;
}

int AskOnDisplay(std::string_view title, std::string_view body, const std::vector<std::string> &buttons) noexcept
{
    try {
        auto q = std::make_unique<Question>();
        q->title = title;
        q->body = body;
        q->buttons = buttons;
        std::future<int> answer = q->answer.get_future();
        {
            Guard g(gQuestionLock);
            gQuestions.push_back(std::move(q));
        }
        WakeDisplay();
        return answer.get();
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Screens

Screen *LockPubScreen(std::string_view name) noexcept
{
    if (!EnsureGui())
        return nullptr;
    Guard g(gState.lock);
    for (auto &s : gState.screens) {
        const bool isDefault = &s == &gState.screens.front();
        if ((name.empty() && isDefault) ||
            (!s->name.empty() && s->name.size() == name.size() && strncasecmp(s->name.data(), name.data(), name.size()) == 0)) {
            ++s->locks;
            return s.get();
        }
    }
    return nullptr;
}

void UnlockPubScreen(Screen *screen) noexcept
{
    if (!screen)
        return;
    Guard g(gState.lock);
    if (screen->locks > 0)
        --screen->locks;
}

ScreenInfo GetScreenInfo(const Screen *screen) noexcept
{
    ScreenInfo info;
    const FunnelPointer pointer = FunnelPointerPosition(); // the funnel's lock comes before ours
    Guard g(gState.lock);
    if (!screen && !gState.screens.empty())
        screen = gState.screens.front().get();
    if (!screen)
        return info;
    info.name = screen->name;
    info.width = screen->width;
    info.height = screen->height;
    info.depth = screen->depth;
    info.scale = screen->scale;
    info.displayId = screen->displayId;
    info.font = screen->drawInfo.font;
    info.barHeight = 0;
    info.mouseX = pointer.x;
    info.mouseY = pointer.y;
    return info;
}

ColorMap *GetColorMap(Screen *screen) noexcept
{
    if (screen)
        return &screen->colorMap;
    Guard g(gState.lock);
    return gState.screens.empty() ? &DefaultColorMap() : &gState.screens.front()->colorMap;
}

DrawInfo *GetScreenDrawInfo(Screen *screen) noexcept { return screen ? &screen->drawInfo : nullptr; }
void FreeScreenDrawInfo(Screen *, DrawInfo *) noexcept {}

VisualInfo *GetVisualInfo(Screen *screen) noexcept
{
    if (!screen)
        return nullptr;
    // From the system's memory, as the program's own blocks are: a shortage
    // fails it like one.
    void *block = exec::AllocVec(sizeof(VisualInfo), exec::MEMF_CLEAR);
    return block ? new (block) VisualInfo{screen} : nullptr;
}

void FreeVisualInfo(VisualInfo *visualInfo) noexcept
{
    if (!visualInfo)
        return;
    visualInfo->~VisualInfo();
    exec::FreeVec(visualInfo);
}

void ScreenToFront(Screen *) noexcept {}

std::uint32_t BestModeID(std::int32_t width, std::int32_t height, std::int32_t depth) noexcept
{
    if (width <= 0 || height <= 0 || depth <= 0 || depth > 32 || width > 32767 || height > 32767)
        return INVALID_ID;
    return kDefaultDisplayId;
}

Screen *OpenScreen(const NewScreen &ns) noexcept
{
    if (!EnsureGui() || ns.width <= 0 || ns.height <= 0)
        return nullptr;
    Guard g(gState.lock);
    for (auto &s : gState.screens)
        if (!ns.publicName.empty() && strcasecmp(s->name.c_str(), ns.publicName.c_str()) == 0)
            return nullptr;
    try {
        auto screen = std::make_unique<Screen>();
        screen->name = ns.publicName;
        screen->title = ns.title;
        screen->width = ns.width;
        screen->height = ns.height;
        screen->depth = ns.depth;
        screen->displayId = ns.displayId;
        screen->own = true;
        screen->drawInfo = gState.screens.front()->drawInfo;
        InitColorMap(screen->colorMap);
        screen->colorMap.trueColour = ns.depth > 8;
        gState.screens.push_back(std::move(screen));
        return gState.screens.back().get();
    } catch (...) {
        return nullptr;
    }
}

bool CloseScreen(Screen *screen) noexcept
{
    Guard g(gState.lock);
    if (!screen || !screen->own || screen->locks > 0)
        return false;
    for (auto &w : gState.windows)
        if (w->screen == screen)
            return false;
    for (auto it = gState.screens.begin(); it != gState.screens.end(); ++it) {
        if (it->get() == screen) {
            gState.screens.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace gui
