#include "platform/asl/AslInternal.h"

#include "platform/exec/Exec.h"
#include "platform/reaction/ReactionInternal.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

namespace asl {

namespace {

struct AslState {
    std::mutex lock;
    std::atomic<std::size_t> live{0};
    std::condition_variable opened;
    AslView view; // the open requester window, if any
};
AslState gAsl;

void Publish(const AslView &view) noexcept
{
    {
        std::lock_guard<std::mutex> g(gAsl.lock);
        gAsl.view = view;
    }
    gAsl.opened.notify_all();
}

constexpr AslServices kDefaultServices{AskWithWindow};
std::atomic<const AslServices *> gServices{&kDefaultServices};

} // namespace

std::optional<AslAnswer> AskWithWindow(const FileRequesterTags &tags) noexcept
{
    if (reaction::HeadlessDisplay() && !reaction::InteractiveRequesters())
        return std::nullopt;
    return RunAslWindow(tags, [](const AslView &view) { Publish(view); });
}

void InstallAslServices(const AslServices *services) noexcept
{
    gServices.store(services ? services : &kDefaultServices, std::memory_order_release);
}

AslView WaitForAslWindow() noexcept
{
    std::unique_lock<std::mutex> g(gAsl.lock);
    gAsl.opened.wait(g, [] { return gAsl.view.window != nullptr; });
    return gAsl.view;
}

FileRequester *AllocAslRequest(RequestType type, const FileRequesterTags &tags) noexcept
{
    switch (type) {
    case ASL_FileRequest:
        break;
    }
    void *block = exec::AllocVec(sizeof(FileRequester), exec::MEMF_CLEAR);
    if (!block)
        return nullptr;
    try {
        auto *requester = new (block) FileRequester{tags, {}, {}, {}, {}};
        requester->pattern = tags.initialPattern;
        ++gAsl.live;
        return requester;
    } catch (...) {
        exec::FreeVec(block);
        return nullptr;
    }
}

void FreeAslRequest(FileRequester *requester) noexcept
{
    if (!requester)
        return;
    requester->~FileRequester();
    exec::FreeVec(requester);
    --gAsl.live;
}

bool AslRequest(FileRequester *requester) noexcept
{
    if (!requester)
        return false;
    const std::optional<AslAnswer> answer = gServices.load(std::memory_order_acquire)->ask(requester->tags);
    if (!answer || !answer->accept)
        return false;
    FileRequester &r = *requester;
    try {
        std::vector<std::string> files = answer->files;
        if (!r.tags.doMultiSelect && files.size() > 1)
            files.resize(1);
        if (r.tags.drawersOnly)
            files.clear();
        r.drawer = answer->drawer;
        r.files = std::move(files);
        r.file = r.files.empty() ? std::string() : r.files.front();
        if (!answer->pattern.empty())
            r.pattern = answer->pattern;
        // The next request starts where this one ended.
        r.tags.initialDrawer = r.drawer;
        r.tags.initialFile = r.file;
        r.tags.initialPattern = r.pattern;
    } catch (...) {
        return false;
    }
    return true;
}

std::size_t LiveAslRequests() noexcept
{
    return gAsl.live.load();
}

std::int32_t GetFileRequest(reaction::Object *getfile, gui::Window *window) noexcept
{
    FileRequesterTags tags;
    {
        reaction::ToolkitGuard g(reaction::Toolkit().lock);
        if (!reaction::Alive(getfile) || getfile->cls != reaction::ClassId::GetFile)
            return 0;
        try {
            tags.titleText = getfile->title;
            tags.initialDrawer = getfile->text;
        } catch (...) {
            return 0;
        }
    }
    tags.window = window;
    tags.drawersOnly = true;
    tags.rejectIcons = true;
    FileRequester *r = AllocAslRequest(ASL_FileRequest, tags);
    if (!r)
        return 0;
    const bool chosen = AslRequest(r);
    std::string drawer;
    if (chosen) {
        try {
            drawer = r->drawer;
        } catch (...) {
        }
    }
    FreeAslRequest(r);
    if (!chosen)
        return 0;
    (void)reaction::SetAttrs(getfile, {{reaction::GETFILE_Drawer, drawer}});
    return 1;
}

} // namespace asl
