/*
 * Runs file requests and keeps the requester objects that carry their answers. AllocAslRequest
 * copies the attributes into a new object, AslRequest passes them to the installed answer source
 * and writes an accepted answer back, and FreeAslRequest ends the object. The default source opens
 * the requester window where one can be seen. GetFileRequest goes through the same three steps for
 * a gadget, so a drawer choice takes the same path.
 */
#include "platform/asl/AslInternal.h"

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecSemaphores.h"
#include "platform/reaction/ReactionInternal.h"

#include <atomic>
#include <new>
#include <optional>

namespace asl {

namespace {

// Gives AskWithWindow the one-parameter signature of the ask pointer; a default argument is not
// part of a function's type.
std::optional<AslAnswer> AskWhereSeen(const FileRequesterTags &tags) noexcept { return AskWithWindow(tags); }

constexpr AslServices kDefaultServices{AskWhereSeen};
std::atomic<const AslServices *> gServices{&kDefaultServices};

} // namespace

AslState &State() noexcept
{
    static AslState state;
    return state;
}

std::optional<AslAnswer> AskWithWindow(const FileRequesterTags &tags,
                                       const std::function<void(const AslView &)> &opened) noexcept
{
    if (reaction::HeadlessDisplay() && !reaction::InteractiveRequesters())
        return std::nullopt;
    return RunAslWindow(tags, opened);
}

void InstallAslServices(const AslServices *services) noexcept
{
    // Release here pairs with the acquire in AslRequest, so the asking task sees a fully written
    // record.
    gServices.store(services ? services : &kDefaultServices, std::memory_order_release);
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
        ++State().live;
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
    // Built by placement new in an exec block, so the destructor is called by hand before the
    // block goes back; delete would hand it to the wrong allocator.
    requester->~FileRequester();
    exec::FreeVec(requester);
    --State().live;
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
        // A source may name more files than the tags allow: "a" and "b" without doMultiSelect keep
        // only "a".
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

std::int32_t GetFileRequest(reaction::Object *getfile, gui::Window *window) noexcept
{
    FileRequesterTags tags;
    {
        // Held only while the gadget is read. The tags own their copies, so the modal request
        // below runs after this guard has ended.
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
    // Copied out first, as FreeAslRequest destroys the requester's strings.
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
