// File requesters: the object that remembers a requester's attributes and
// its last answer, and the request itself.
//
// A requester object lives in exec memory, so that its allocation fails
// like any other (exec::InstallAllocationCheck). A request opens a window
// of the widget set, modal in the calling task: a list of the drawer
// (drawers first, files matching the pattern without regard to case), the
// drawer, pattern and file fields and OK, Parent and Cancel.
// The answer comes through a record (AslInternal.h); without a display a
// request is cancelled at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gui {
struct Screen;
struct Window;
} // namespace gui
namespace reaction {
struct Object;
} // namespace reaction

namespace asl {

enum RequestType : std::uint32_t { ASL_FileRequest = 0 };

// The attributes a requester is made with (and that a request may change).
struct FileRequesterTags {
    std::string titleText;        // empty: the layer's own title
    gui::Screen *screen = nullptr; // on this screen ...
    gui::Window *window = nullptr; // ... or attached to this window
    std::string initialDrawer;
    std::string initialFile;
    std::string initialPattern{"#?"};
    bool sleepWindow = false;     // the window is put to sleep while open
    bool doMultiSelect = false;
    bool rejectIcons = false;     // ".info" files are not shown
    bool doPatterns = false;      // the pattern gadget is shown
    bool drawersOnly = false;
    bool doSaveMode = false;
};

struct FileRequester {
    FileRequesterTags tags;
    // The last accepted answer. drawer is where the files are; files holds
    // the chosen names (several only with doMultiSelect); file is the first
    // of them or empty when only a drawer was chosen.
    std::string drawer;
    std::string file;
    std::string pattern;
    std::vector<std::string> files;
};

// A new requester; null when memory is short.
[[nodiscard]] FileRequester *AllocAslRequest(RequestType type, const FileRequesterTags &tags) noexcept;
// Null is ignored.
void FreeAslRequest(FileRequester *requester) noexcept;

// Runs the requester. True when the user accepted: the answer is then in
// the requester, and the next request starts in the chosen drawer with the
// chosen file and pattern. False when cancelled (the answer stays as it was).
[[nodiscard]] bool AslRequest(FileRequester *requester) noexcept;

// Runs a getfile gadget's drawer requester (the widget set sits below the
// requesters, so the gadget does not open it itself); 1 when a drawer was
// chosen (GETFILE_Drawer holds it), else 0.
[[nodiscard]] std::int32_t GetFileRequest(reaction::Object *getfile, gui::Window *window) noexcept;

} // namespace asl
