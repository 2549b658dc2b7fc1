/*
 * Fills the skin and plug-in lists by searching their configured drawers, and starts plug-in
 * programs. A scan passes each match to a visitor, which resolves it to a full name through a lock
 * and inserts it in name order until the list is full. The scans append, so a fresh result needs
 * the lists emptied first, as RescanMenuLists does. Failures while scanning or starting are
 * silent: the entry is left out or nothing is started.
 */
#include "player/main/commands/MenuLists.h"

#include "player/core/Semaphores.h"
#include "player/main/state/BufferGuards.h"
#include "player/main/state/Config.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/playback/PlayTask.h"
#include "platform/asl/Asl.h"
#include "platform/dos/Dos.h"
#include "platform/utility/Utility.h"

#include <algorithm>
#include <array>

MenuListsState MenuLists;

namespace {

constexpr std::size_t kPathLimit = 1151;
constexpr std::size_t kSkinNameLimit = 127;
constexpr std::array<std::string_view, 5> kSkinPictures = {"main.iff", "main.jpg", "main.bmp", "main.png",
                                                           "main.gif"};

bool MenuEndsWithNoCase(std::string_view text, std::string_view end) noexcept
{
    // The length test must come first: with a text shorter than the ending, the subtraction would
    // wrap round and substr would throw.
    return text.size() >= end.size() && utility::Stricmp(text.substr(text.size() - end.size()), end) == 0;
}

// Looks only at the files directly in the drawer and compares whole names, ignoring case. A drawer
// that can't be examined counts as holding no picture.
bool HoldsSkinPicture(const std::string &drawer) noexcept
{
    const std::optional<std::vector<dos::ExamineData>> entries = dos::ExamineDir(drawer);
    if (!entries)
        return false;
    return std::any_of(entries->begin(), entries->end(), [](const dos::ExamineData &e) {
        return e.type == dos::EntryType::File &&
               std::any_of(kSkinPictures.begin(), kSkinPictures.end(),
                           [&](std::string_view picture) { return utility::Stricmp(e.name, picture) == 0; });
    });
}

// A pattern search over the drawer (taken literally) with the pattern as
// its last part; each match's full name and examination.
template <class Visit>
void SearchDrawer(const std::string &drawer, std::string_view pattern, Visit visit)
{
    std::string search = EscapePatternName(drawer);
    if (!dos::AddPart(search, pattern, kPathLimit + 1))
        return;
    dos::AnchorPath anchor;
    if (dos::MatchFirst(search, anchor) == 0) {
        do {
            if (!visit(anchor))
                break;
        } while (dos::MatchNext(anchor) == 0);
    }
    // Reached also when MatchFirst found nothing or the visitor stopped the search early.
    dos::MatchEnd(anchor);
}

// The full name of the lock, through the guarded path buffer; a name too
// long for it is refused rather than cut into another one.
std::string GuardedFullName(const dos::FileLock &lock)
{
    const std::string full = dos::NameFromLock(lock);
    // Two bytes are kept back: one for the closing zero, and the last byte of the buffer, which
    // the size given to Strlcpy leaves unwritten.
    if (full.size() > kTempFullPathSize - 2)
        return {};
    (void)utility::Strlcpy(MainBuffers.TempFullPath, full.c_str(), kTempFullPathSize - 1);
    return MainBuffers.TempFullPath;
}

std::string LockName(std::string_view name)
{
    dos::FileLock lock = dos::Lock(name, dos::SHARED_LOCK);
    return lock ? GuardedFullName(lock) : std::string();
}

} // namespace

void InsertNodeSorted(NodeList &list, NameNode node)
{
    // From the end towards the front: after the first node that sorts before.
    auto at = list.end();
    // With a and c in the list, b steps over c, stops at a and goes in before c.
    while (at != list.begin() && utility::Stricmp(std::prev(at)->name, node.name) >= 0)
        --at;
    list.insert(at, std::move(node));
}

void FreeNodeList(NodeList *list) noexcept
{
    if (list)
        list->clear();
}

void ScanSkinDirectory() noexcept
{
    NodeList &skins = MenuLists.SkinList;
    // The function is noexcept, so an exception ends the scan here; what was inserted before it
    // stays in the list.
    try {
        SearchDrawer(Config.Texts.SkinPath, "~(#?.info)", [&](const dos::AnchorPath &match) {
            // Checked before inserting as well as after, because the list may already be full when
            // the scan starts.
            if (skins.size() >= kMenuListLimit)
                return false;
            const std::string full = LockName(match.fullName);
            // True means carry on: a match that can't be locked, or whose full name is too long,
            // is passed over without ending the search.
            if (full.empty())
                return true;
            if (match.info.type == dos::EntryType::Drawer) {
                if (HoldsSkinPicture(full))
                    InsertNodeSorted(skins, {std::string(dos::FilePart(full)), full});
            } else if (match.info.type == dos::EntryType::File && MenuEndsWithNoCase(match.info.name, ".wsz")) {
                // Cuts the four characters of the ending: Blue.wsz is listed as Blue, while the
                // path keeps the whole name.
                const std::string_view file = dos::FilePart(full);
                InsertNodeSorted(skins, {std::string(file.substr(0, file.size() - 4)), full});
            }
            return skins.size() < kMenuListLimit;
        });
    } catch (...) {
    }
}

void ScanPluginDirectory() noexcept
{
    NodeList &plugins = MenuLists.PluginList;
    try {
        SearchDrawer(Config.Texts.PluginPath, "~(#?.#?|#?readme#?)", [&](const dos::AnchorPath &match) {
            if (plugins.size() >= kMenuListLimit)
                return false;
            dos::FileLock lock = dos::Lock(match.fullName, dos::SHARED_LOCK);
            // The type is asked of the lock on the match, so drawers that fit the pattern are left
            // out.
            if (lock && lock.Type() == dos::EntryType::File) {
                const std::string full = GuardedFullName(lock);
                if (!full.empty())
                    InsertNodeSorted(plugins, {std::string(dos::FilePart(match.fullName)), full});
            }
            return plugins.size() < kMenuListLimit;
        });
    } catch (...) {
    }
}

void FreeMenuLists() noexcept
{
    FreeNodeList(&MenuLists.SkinList);
    FreeNodeList(&MenuLists.PluginList);
}

void RescanMenuLists() noexcept
{
    // Without this the scans would add every skin and program a second time.
    FreeMenuLists();
    ScanSkinDirectory();
    ScanPluginDirectory();
}

std::vector<std::string> SkinMenuNames()
{
    // The names keep the list's order, so name n belongs to SkinList[n] until the next rescan.
    std::vector<std::string> names;
    for (const NameNode &node : MenuLists.SkinList)
        names.push_back(node.name);
    return names;
}

std::vector<std::string> PluginMenuNames()
{
    std::vector<std::string> names;
    for (const NameNode &node : MenuLists.PluginList)
        names.push_back(node.name);
    return names;
}

void StartPluginProgram(std::string_view path) noexcept
{
    try {
        // Both ways in end with one name in target, which then goes through the same checks.
        std::string target;
        if (path.empty()) {
            asl::FileRequester *requester = Resources.PluginRequester;
            if (!requester)
                return;
            Ui().RestrictInput(true, false);
            const bool accepted = asl::AslRequest(requester);
            // Input is opened again before the answer is looked at, so a cancelled request can't
            // leave the windows restricted.
            Ui().RestrictInput(false, false);
            if (!accepted || requester->file.empty())
                return;
            target = requester->drawer;
            if (!dos::AddPart(target, requester->file, kPathLimit + 1))
                return;
        } else {
            // Too long a name is refused, never cut into another one.
            if (path.size() > kPathLimit)
                return;
            target = std::string(path);
        }
        // The name is used as it stands: a resolved path is no pattern.
        dos::FileLock lock = dos::Lock(target, dos::SHARED_LOCK);
        // A missing object or a drawer ends here.
        if (!lock || lock.Type() != dos::EntryType::File)
            return;
        const std::string full = dos::NameFromLock(lock);
        if (full.empty())
            return;
        // Let any skin drawing under way finish first.
        dos::Delay(10);
        // Obtaining waits until the present holder lets go. The lock is given back at once because
        // only the wait is wanted; the program starts without it.
        ObtainDisplayLock();
        ReleaseDisplayLock();
        const std::string argv[] = {full};
        (void)dos::StartProgram(argv, dos::ProgramOutput::Nil);
    } catch (...) {
    }
}
