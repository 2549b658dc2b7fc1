// Writes small archives with libarchive's writer, hostile ones included:
// entries with any name and type, a declared size that need not match the
// data, links and devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ArchiveEntrySpec {
    enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
    ArchiveEntrySpec(std::string name, std::string data = {}, Kind kind = Kind::File, std::string linkTarget = {},
                     std::int64_t declaredSize = -1)
        : name(std::move(name)), data(std::move(data)), kind(kind), linkTarget(std::move(linkTarget)),
          declaredSize(declaredSize)
    {
    }
    std::string name;
    std::string data;               // file contents
    Kind kind = Kind::File;
    std::string linkTarget;         // Symlink and Hardlink
    std::int64_t declaredSize = -1; // -1: the data's size; -2: none in the header
};

enum class ArchiveKind { Zip, Tar };

// False when libarchive refuses to write it.
bool WriteArchive(const std::filesystem::path &path, ArchiveKind kind,
                  const std::vector<ArchiveEntrySpec> &entries);

} // namespace testsupport
