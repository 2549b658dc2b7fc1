/*
 * Writes a list of entry specs to a zip or restricted pax file through libarchive. The format is
 * chosen before the file is opened, then each spec becomes a header and, for regular files, a
 * body. The first failure returns false; the unique_ptr deleters then free the entry and the
 * writer, and whatever was already written stays at the path.
 */
#include "support/ArchiveWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace testsupport {

namespace {

struct WriterFree {
    void operator()(archive *a) const noexcept { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry *e) const noexcept { archive_entry_free(e); }
};

} // namespace

bool WriteArchive(const std::filesystem::path &path, ArchiveKind kind,
                  const std::vector<ArchiveEntrySpec> &entries)
{
    std::unique_ptr<archive, WriterFree> a(archive_write_new());
    if (kind == ArchiveKind::Zip) {
        archive_write_set_format_zip(a.get());
        archive_write_set_options(a.get(), "zip:compression=deflate");
    } else {
        archive_write_set_format_pax_restricted(a.get());
    }
    if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK)
        return false;
    for (const ArchiveEntrySpec &spec : entries) {
        std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
        archive_entry_set_pathname(e.get(), spec.name.c_str());
        archive_entry_set_perm(e.get(), 0644);
        bool withData = false;
        using Kind = ArchiveEntrySpec::Kind;
        switch (spec.kind) {
        case Kind::File:
            archive_entry_set_filetype(e.get(), AE_IFREG);
            // With three bytes of data, a declaredSize of 10 puts ten in the header, -1 puts
            // three, and -2 or lower leaves the size unset. Zero counts as a declared size, not as
            // a request for the default.
            if (spec.declaredSize >= 0)
                archive_entry_set_size(e.get(), spec.declaredSize);
            else if (spec.declaredSize == -1)
                archive_entry_set_size(e.get(), std::int64_t(spec.data.size()));
            else
                archive_entry_unset_size(e.get()); // zip streams it, sizes after the data
            withData = true;
            break;
        case Kind::Directory:
            archive_entry_set_filetype(e.get(), AE_IFDIR);
            archive_entry_set_perm(e.get(), 0755);
            break;
        case Kind::Symlink:
            archive_entry_set_filetype(e.get(), AE_IFLNK);
            archive_entry_set_symlink(e.get(), spec.linkTarget.c_str());
            break;
        case Kind::Hardlink:
            // A hard link goes in as a regular file that names its target, with size 0 because no
            // body follows.
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_hardlink(e.get(), spec.linkTarget.c_str());
            archive_entry_set_size(e.get(), 0);
            break;
        case Kind::CharDevice:
            archive_entry_set_filetype(e.get(), AE_IFCHR);
            archive_entry_set_rdev(e.get(), 0x0103); // what /dev/null is
            break;
        case Kind::Fifo:
            archive_entry_set_filetype(e.get(), AE_IFIFO);
            break;
        }
        // ARCHIVE_WARN itself passes, so an entry libarchive merely complains about is still
        // written; failed and fatal results lie below it and end the run.
        if (archive_write_header(a.get(), e.get()) < ARCHIVE_WARN)
            return false;
        if (withData && !spec.data.empty() &&
            archive_write_data(a.get(), spec.data.data(), spec.data.size()) < 0)
            return false;
    }
    // Closing writes the end of the archive, so its result counts as much as the writes before it.
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

} // namespace testsupport
