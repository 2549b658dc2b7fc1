// The assign table and the mapping of Amiga-style names to Linux paths.
#include "platform/dos/DosInternal.h"
#include "platform/utility/PrivateFolder.h"
#include "platform/utility/Utility.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace dos {

namespace {

// Turns names such as "vol:dir/file" into host paths. ResolveAt cuts a name at its colon and asks
// ResolveVolume for the folder behind the volume; for a Path assign that calls ResolveAt again on
// the target, one depth further. The folders of ENV:, T: and RAM: are made at first use and
// remembered in the shared DosState, which is read and changed under LockedState(). A failed
// volume lookup comes back as an empty string with IoErr set. AddPart, FilePart and PathPart only
// work on the text of a name and look nothing up.
constexpr int kMaxAssignDepth = 8;

// mkdir -p; the last level gets mode, the others 0700 too.
bool MakeDirectories(const std::string &path, mode_t mode)
{
    if (path.empty())
        return false;
    // Starts at 1 so that a leading slash never yields an empty prefix: "/a/b" makes "/a" at i = 2
    // and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st{};
    // mkdir gives EEXIST for a plain file too, so only this check proves that a folder stands
    // there. stat follows links, so a link to a folder passes.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyFile(const std::string &from, const std::string &to)
{
    // What was a file when listed may be a FIFO or a link by now.
    FileHandle source = OpenInputPath(from, kMaxEnvFileBytes, nullptr, false);
    if (!source)
        return false;
    const int in = source.Fd();
    // O_EXCL refuses a destination that already exists, a link included. The copy gets 0600
    // whatever mode the source has.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than it was given, so the rest of the buffer is offered again
        // from done.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // close comes first in the expression so that it runs after a failed copy too; an error it
    // reports also fails the copy.
    return close(out) == 0 && ok;
}

// Files and drawers only; links and devices in ENVARC: are not copied.
void CopyTree(const std::string &from, const std::string &to, int depth)
{
    // The top folder is depth 0, so folders down to depth 16 have their contents copied. The limit
    // bounds the recursion.
    if (depth > 16)
        return;
    DIR *dir = opendir(from.c_str());
    if (dir == nullptr)
        return;
    while (dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string src = from + "/" + e->d_name;
        const std::string dst = to + "/" + e->d_name;
        struct stat st{};
        // lstat, not stat: a link must show up as a link, so that it matches neither branch below
        // and is skipped.
        if (lstat(src.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            CopyFile(src, dst);
        } else if (S_ISDIR(st.st_mode)) {
            if (mkdir(dst.c_str(), 0700) == 0)
                CopyTree(src, dst, depth + 1);
        }
    }
    closedir(dir);
}

std::string TempBase()
{
    return utility::TemporaryFolder();
}

// The pid of a T: folder's name "tarnvale-t-<pid>-XXXXXX", 0 when the name
// is not of that form.
pid_t TempFolderOwner(std::string_view name)
{
    constexpr std::string_view kPrefix = "tarnvale-t-";
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return 0;
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    // Six characters must follow the dash, as mkdtemp fills in six. At most nine digits keeps the
    // sum below within an int. "tarnvale-t-4321-Ab12Cd" leaves "4321-Ab12Cd": dash is 4, 11 - 4 -
    // 1 is 6, and the result is 4321.
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6 || dash > 9)
        return 0;
    pid_t pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// ENV: is made once per session, filled from ENVARC: in a temporary
// directory first and renamed into place, so that a second program never
// sees it half-filled.
std::string MakeEnvDirectory(const std::string &envArc)
{
    std::string why;
    const std::string base = utility::UserRuntimeFolder(&why);
    if (base.empty()) {
        std::fprintf(stderr, "Tarnvale: ENV: cannot be made: no private runtime folder (%s)\n", why.c_str());
        return {};
    }
    const std::string env = base + "/env";
    struct stat st{};
    // An existing ENV: is reused as it stands, with no second copy from ENVARC:. It must be a real
    // folder of this user; lstat keeps a link from passing as one.
    if (lstat(env.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && st.st_uid == geteuid() ? env : std::string();
    std::string temp = base + "/env.XXXXXX";
    // mkdtemp writes the final name over the X's, so temp holds the real path from here on.
    if (mkdtemp(temp.data()) == nullptr)
        return {};
    if (!envArc.empty())
        CopyTree(envArc, temp, 0);
    if (rename(temp.c_str(), env.c_str()) != 0)
        RemoveTree(temp); // made by another program meanwhile
    // Whichever program's rename came first, the folder now at env is the one to use, so the
    // answer depends on what stands there and not on this call's own rename.
    return lstat(env.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? env : std::string();
}

// RAM: stands for a RAM disk, which keeps what is written to it until the
// machine restarts, for every program alike: a folder in the user's runtime
// folder (gone when the session ends), which no program removes.
std::string MakeRamDirectory()
{
    const std::string base = utility::UserRuntimeFolder(nullptr);
    if (base.empty())
        return {};
    const std::string ram = base + "/ram";
    // EEXIST is the usual case once some program has made the folder; the lstat below then decides
    // whether it may be used.
    if (mkdir(ram.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st{};
    if (lstat(ram.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return {};
    return ram;
}

// The directory behind one volume name, or "" (IoErr set).
std::string ResolveVolume(std::string_view volume, int depth)
{
    // Filled under the lock and used after it: found points into the assign list, which may change
    // once the guard is gone.
    std::string target;
    {
        auto guard = LockedState();
        DosState &s = State();
        const Assign *found = nullptr;
        for (const Assign &a : s.assigns) {
            if (utility::Stricmp(a.name, volume) == 0) {
                found = &a;
                break;
            }
        }
        if (found == nullptr) {
            SetIoErr(ERROR_DEVICE_NOT_MOUNTED);
            return {};
        }
        switch (found->kind) {
        case AssignKind::Nil:
            return "/dev/null";
        case AssignKind::EnvArc:
            if (s.envArcDir.empty()) {
                SetIoErr(ERROR_DEVICE_NOT_MOUNTED);
                return {};
            }
            // A failed attempt leaves envArcMade false, so the next lookup tries again. The path
            // is returned either way.
            if (!s.envArcMade)
                s.envArcMade = MakeDirectories(s.envArcDir, 0700);
            return s.envArcDir;
        case AssignKind::Env:
            // An empty envDir means not made yet, so a failure is tried again at the next lookup,
            // while a success is kept.
            if (s.envDir.empty())
                s.envDir = MakeEnvDirectory(s.envArcDir);
            if (s.envDir.empty())
                SetIoErr(ERROR_DEVICE_NOT_MOUNTED);
            return s.envDir;
        case AssignKind::Temp:
            if (s.tempDir.empty()) {
                // The pid in the name lets the next start find a killed run's.
                std::string temp = TempBase() + "/tarnvale-t-" + std::to_string(getpid()) + "-XXXXXX";
                if (mkdtemp(temp.data()) == nullptr) {
                    SetIoErr(ERROR_DEVICE_NOT_MOUNTED);
                    return {};
                }
                s.tempDir = temp;
            }
            return s.tempDir;
        case AssignKind::Ram:
            if (s.ramDir.empty())
                s.ramDir = MakeRamDirectory();
            if (s.ramDir.empty())
                SetIoErr(ERROR_DEVICE_NOT_MOUNTED);
            return s.ramDir;
        case AssignKind::Path:
            target = found->target;
            break;
        }
    }
    // Stops assigns that lead back to themselves. ResolvePath starts at 0, so eight Path assigns
    // in a row are followed and a ninth fails. The other kinds have returned by now and don't
    // count.
    if (depth >= kMaxAssignDepth) {
        SetIoErr(ERROR_TOO_MANY_LEVELS);
        return {};
    }
    // The target is resolved anew at each use, so it may name another assign, and a relative one
    // follows the current directory.
    return ResolveAt(target, depth + 1);
}

} // namespace

std::string ResolveAt(std::string_view name, int depth)
{
    if (HasUrlScheme(name))
        return std::string(name);
    const size_t colon = name.find(':');
    const size_t slash = name.find('/');
    // A colon after the first slash belongs to a file name: "dir/a:b" has no volume.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        std::string_view rest = name.substr(colon + 1);
        // Makes "vol:/a" and "vol:a" the same path, and avoids a double slash when the parts are
        // joined.
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        std::string base;
        // A name that opens with a colon starts at the root: ":a" becomes "/a".
        if (colon == 0) {
            base = "/";
        } else {
            base = ResolveVolume(name.substr(0, colon), depth);
            if (base.empty())
                return {};
        }
        if (rest.empty())
            return base;
        if (base.back() != '/')
            base += '/';
        return base + std::string(rest);
    }
    if (!name.empty() && name.front() == '/')
        return std::string(name);
    std::string current;
    {
        auto guard = LockedState();
        current = State().currentDir;
    }
    // The empty name stands for the current directory itself, or "." when none has been set.
    if (name.empty())
        return current.empty() ? std::string(".") : current;
    // With no directory set, the relative name is left to the process's own working directory.
    if (current.empty())
        return std::string(name);
    if (current.back() != '/')
        current += '/';
    return current + std::string(name);
}

std::string ResolvePath(std::string_view name) noexcept
{
    return ResolveAt(name, 0);
}

bool HasUrlScheme(std::string_view name) noexcept
{
    const size_t colon = name.find(':');
    // Both slashes are needed, so "vol:/a" remains a volume name. With the colon last, substr
    // gives an empty view and the test fails as it should.
    if (colon == std::string_view::npos || colon == 0 || name.substr(colon + 1, 2) != "//")
        return false;
    for (char c : name.substr(0, colon)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

std::string_view AssignName(std::string_view name)
{
    // Lets callers pass "ENV:" or "ENV"; the table holds names without the colon.
    if (!name.empty() && name.back() == ':')
        name.remove_suffix(1);
    return name;
}

} // namespace

bool FindAssign(std::string_view name) noexcept
{
    name = AssignName(name);
    auto guard = LockedState();
    for (const Assign &a : State().assigns) {
        if (utility::Stricmp(a.name, name) == 0)
            return true;
    }
    return false;
}

bool AssignPath(std::string_view name, std::string_view target) noexcept
{
    name = AssignName(name);
    // ResolveAt cuts at the first colon and sees no volume once a slash comes before it, so such a
    // name could never be found again. An empty one would clash with ":" for the root.
    if (name.empty() || name.find_first_of(":/") != std::string_view::npos) {
        SetIoErr(ERROR_INVALID_COMPONENT_NAME);
        return false;
    }
    auto guard = LockedState();
    auto &assigns = State().assigns;
    for (auto it = assigns.begin(); it != assigns.end(); ++it) {
        // Replacing also sets the kind to Path, so a built-in volume given a target no longer
        // leads to its own folder. An empty target removes the entry; the return that follows
        // matters, as erase leaves the iterator invalid.
        if (utility::Stricmp(it->name, name) == 0) {
            if (target.empty())
                assigns.erase(it);
            else
                *it = Assign{std::string(name), AssignKind::Path, std::string(target)};
            return true;
        }
    }
    // Removing a name that isn't in the table changes nothing and counts as success.
    if (!target.empty())
        assigns.push_back(Assign{std::string(name), AssignKind::Path, std::string(target)});
    return true;
}

bool AssignLate(std::string_view name, std::string_view target) noexcept
{
    // Needs nothing of its own, since ResolveVolume looks at a target only when the name is used.
    return AssignPath(name, target);
}

bool AddPart(std::string &dir, std::string_view name, size_t size) noexcept
{
    std::string result;
    // A name with a volume or a leading slash is complete in itself and replaces dir. Otherwise
    // "vol:" and "a" give "vol:a", while "vol:dir" and "a" give "vol:dir/a".
    if (name.find(':') != std::string_view::npos || (!name.empty() && name.front() == '/')) {
        result = name;
    } else {
        result = dir;
        if (!result.empty() && result.back() != ':' && result.back() != '/' && !name.empty())
            result += '/';
        result += name;
    }
    // size counts the terminating null, so nine characters need a size of 10. On failure dir keeps
    // its old text.
    if (result.size() + 1 > size) {
        SetIoErr(ERROR_LINE_TOO_LONG);
        return false;
    }
    dir = std::move(result);
    return true;
}

bool AddPart(char *dir, std::string_view name, size_t size) noexcept
{
    if (dir == nullptr || size == 0)
        return false;
    // strnlen stops at size, so a buffer without a terminating null is not read past its end.
    std::string text(dir, strnlen(dir, size));
    if (!AddPart(text, name, size))
        return false;
    std::memcpy(dir, text.c_str(), text.size() + 1);
    return true;
}

std::string_view FilePart(std::string_view path) noexcept
{
    // "vol:dir/a" gives "a", and "vol:" gives an empty view. The result points into the caller's
    // text and lives no longer than that.
    const size_t sep = path.find_last_of("/:");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view PathPart(std::string_view path) noexcept
{
    const size_t sep = path.find_last_of("/:");
    if (sep == std::string_view::npos)
        return {};
    // The colon is part of the volume's name and is kept, "vol:a" giving "vol:"; a plain
    // separating slash is dropped, "vol:dir/a" giving "vol:dir".
    if (path[sep] == ':')
        return path.substr(0, sep + 1);
    // Keep the root and a volume's colon: "/a" -> "/", "vol:/a" -> "vol:/".
    if (sep == 0 || path[sep - 1] == ':')
        return path.substr(0, sep + 1);
    return path.substr(0, sep);
}

int RemoveStaleTempFolders() noexcept
{
    int removed = 0;
    try {
        const std::string base = TempBase();
        // Closes the folder on every way out, an exception included.
        std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(base.c_str()), closedir);
        if (!dir)
            return 0;
        while (dirent *e = readdir(dir.get())) {
            const pid_t pid = TempFolderOwner(e->d_name);
            // kill with pid 0 would ask about the caller's whole process group, so names of
            // another form must be dropped here. This process's own folder is in use.
            if (pid <= 0 || pid == getpid())
                continue;
            // EPERM: a live process of another user; only ESRCH is gone.
            if (kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            const std::string path = base + "/" + e->d_name;
            struct stat st{};
            // Only a real folder of this user is removed; the name alone proves nothing, as others
            // may write to the same base folder.
            if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
                continue;
            RemoveTree(path);
            ++removed;
        }
    } catch (...) {
    }
    return removed;
}

} // namespace dos
