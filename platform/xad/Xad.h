// Archives (zip, lha, tar, ... through libarchive), unpacked only as far as
// a caller asks and never further than its own private directory.
//
// An archive is outside input. The extractor therefore writes nothing but
// regular-file entries, each under the file part of its name, into a
// directory made for this one extraction (mode 0700). Entries that are links,
// devices or folders, names that climb out ("..") or start at the root, and
// entries past the size caps are passed over and counted. Files are created
// with O_EXCL|O_NOFOLLOW relative to the directory, so that nothing planted
// in it can redirect a write. The directory and exactly the files written go
// again when the ExtractDir is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xad {

enum class XadError {
    None,
    NotRecognised, // not an archive of a type we read (also: missing, empty,
                   // no plain file, larger than maxArchiveBytes)
    Damaged,       // the archive broke off; the entries before it are kept
    NoDirectory,   // the private directory could not be made
};

struct ExtractLimits {
    std::uint64_t maxEntryBytes = 16u << 20; // a larger entry is skipped whole
    std::uint64_t maxTotalBytes = 64u << 20; // written over all entries
    std::uint32_t maxEntries = 4096;         // headers read before giving up
    std::uint64_t maxArchiveBytes = 256u << 20; // a larger archive is not read
};

// A private directory and the files written into it; removes both when it
// goes. Moved, never copied.
class ExtractDir {
public:
    ExtractDir() noexcept = default;
    ExtractDir(ExtractDir &&other) noexcept;
    ExtractDir &operator=(ExtractDir &&other) noexcept;
    ExtractDir(const ExtractDir &) = delete;
    ExtractDir &operator=(const ExtractDir &) = delete;
    ~ExtractDir();

    // Makes a fresh directory "<prefix>XXXXXX" inside parent (mode 0700);
    // false when it cannot.
    [[nodiscard]] bool Make(const std::string &parent, std::string_view prefix) noexcept;
    // Deletes the files written and the directory; the object is empty after.
    void Remove() noexcept;

    [[nodiscard]] bool Valid() const noexcept { return dirFd_ >= 0; }
    [[nodiscard]] const std::string &Path() const noexcept { return path_; }
    // The file names written, in the order they were first written.
    [[nodiscard]] const std::vector<std::string> &Files() const noexcept { return files_; }

private:
    friend struct ExtractAccess;
    int dirFd_ = -1;
    std::string path_;
    std::vector<std::string> files_;
};

struct ExtractResult {
    XadError error = XadError::None;
    std::uint32_t entries = 0;   // headers read
    std::uint32_t extracted = 0; // files written (a later same name overwrites)
    std::uint32_t refused = 0;   // links, devices, climbing or absolute names, oversized
};

// Decides by an entry's file part whether it is wanted.
using WantedName = std::function<bool(std::string_view filePart)>;

// Reads the archive at archivePath and writes every wanted regular-file entry
// to dir under its file part, in archive order; a later entry of the same
// name replaces the earlier one. onEntry (may be empty) is told the count of
// headers read so far, for a progress display.
[[nodiscard]] ExtractResult ExtractWanted(const std::string &archivePath, const WantedName &wanted,
                                          ExtractDir &dir, const ExtractLimits &limits = {},
                                          const std::function<void(std::uint32_t)> &onEntry = {}) noexcept;

// The file part of an archive entry name ('/' and '\\' both separate), or ""
// when the name is absolute, climbs ("..") anywhere, or has no file part
// ("dir/", ".", "..").
[[nodiscard]] std::string_view SafeEntryFilePart(std::string_view name) noexcept;

} // namespace xad
