/*
 * Reads and writes files through one AsyncFile record that stands on one of three backends: a copy
 * of the whole file in memory, an asyncio handle or a stdio stream. The open functions choose the
 * backend, and a record they return has exactly one of the three pointers set. The other functions
 * test wholeFile first, then asyncHandle, and otherwise use stdioFile, so a new backend needs a
 * branch in each of them. The position field serves the memory copy alone; the other two keep
 * their own. A record ends with CloseAsyncFile, which also frees it.
 */
#include "player/core/AsyncIoSupport.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/dos/Dos.h"
#include "platform/exec/ExecLists.h"
#include "player/core/DebugAlloc.h"

// fseeko and ftello work in off_t, and a narrower one would cut the int64_t offsets used here.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");

// Read only while a file is being opened: a change later leaves open files on the backend they
// have.
std::atomic<uint16_t> UseAsyncIO{0};

namespace {


// A missing object and one that is not a file both give 0, the same as an empty file. The open
// that follows decides whether there is an error.
uint64_t ExamineSize(const char *name) noexcept
{
    std::optional<dos::ExamineData> info = dos::ExamineObject(name);
    return info && info->type == dos::EntryType::File ? info->size : 0;
}

// stdio sees volume names ("T:rec.mp3") as the rest of the player does.
std::FILE *OpenStdio(const char *name, const char *mode) noexcept
{
    std::string path = dos::ResolvePath(name);
    return path.empty() ? nullptr : std::fopen(path.c_str(), mode);
}

// The record comes from malloc, so it must go back through std::free; running out of memory gives
// nullptr, not an exception.
AsyncFile *NewRecord(uint64_t size) noexcept
{
    auto *file = static_cast<AsyncFile *>(std::malloc(sizeof(AsyncFile)));
    if (file != nullptr)
        *file = AsyncFile{nullptr, nullptr, size, nullptr, 0};
    return file;
}

// The whole file in a cleared block; bytes a short read misses stay 0.
uint8_t *LoadWholeFile(const char *name, uint64_t size) noexcept
{
    // An empty or unexaminable file, or one at the limit or above, gets no copy; OpenAsyncFile
    // then falls back to buffered reading.
    if (size == 0 || size >= kWholeFileLimit)
        return nullptr;
    auto *copy = static_cast<uint8_t *>(
        DebugAllocVec(static_cast<uint32_t>(size), exec::MEMF_SHARED, "AsyncIoSupport", __LINE__));
    if (copy == nullptr)
        return nullptr;
    std::FILE *in = OpenStdio(name, "rb");
    if (in == nullptr) {
        DebugFreeVec(copy, "AsyncIoSupport", __LINE__);
        return nullptr;
    }
    (void)std::fread(copy, 1, static_cast<size_t>(size), in);
    std::fclose(in);
    return copy;
}

} // namespace

AsyncFile *OpenAsyncFile(const char *name, uint32_t bufferSize) noexcept
{
    if (name == nullptr)
        return nullptr;
    uint64_t size = ExamineSize(name);
    // A buffer size of 0 asks for the whole file in memory, whatever UseAsyncIO says.
    if (bufferSize == 0) {
        if (uint8_t *copy = LoadWholeFile(name, size)) {
            AsyncFile *file = NewRecord(size);
            if (file == nullptr) {
                // No record owns the copy yet, so it has to be freed here.
                DebugFreeVec(copy, "AsyncIoSupport", __LINE__);
                return nullptr;
            }
            file->wholeFile = copy;
            return file;
        }
        bufferSize = kFallbackBufferSize;
    }
    AsyncFile *file = NewRecord(size);
    if (file == nullptr)
        return nullptr;
    if (UseAsyncIO.load() != 0) {
        // Clamped before the cast: a size above INT32_MAX would turn negative.
        int32_t asyncBuffer = static_cast<int32_t>(std::min<uint32_t>(bufferSize, INT32_MAX));
        file->asyncHandle = asyncio::OpenAsync(name, asyncio::MODE_READ, asyncBuffer);
    } else {
        file->stdioFile = OpenStdio(name, "rb");
    }
    // Only one backend was tried and the other pointer is still null, so both being null means
    // that the open failed.
    if (file->asyncHandle == nullptr && file->stdioFile == nullptr) {
        std::free(file);
        return nullptr;
    }
    return file;
}

AsyncFile *OpenAsyncFileWrite(const char *name, uint32_t bufferSize) noexcept
{
    if (name == nullptr)
        return nullptr;
    // The size starts at 0 and writing does not update it, so AsyncFileSize answers 0 for such a
    // file.
    AsyncFile *file = NewRecord(0);
    if (file == nullptr)
        return nullptr;
    if (UseAsyncIO.load() != 0) {
        int32_t asyncBuffer = static_cast<int32_t>(std::min<uint32_t>(bufferSize, INT32_MAX));
        file->asyncHandle = asyncio::OpenAsync(name, asyncio::MODE_WRITE, asyncBuffer);
    } else {
        file->stdioFile = OpenStdio(name, "wb");
    }
    if (file->asyncHandle == nullptr && file->stdioFile == nullptr) {
        std::free(file);
        return nullptr;
    }
    return file;
}

int64_t ReadAsyncFile(void *buffer, size_t count, AsyncFile *file) noexcept
{
    if (file == nullptr || (buffer == nullptr && count > 0))
        return -1;
    if (file->wholeFile != nullptr) {
        // A seek may have put position past the end; the test keeps the subtraction from wrapping.
        // With size 100 and position 90, a read of 20 copies 10 bytes and the next one returns 0.
        uint64_t left = file->position < file->size ? file->size - file->position : 0;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, left));
        if (n > 0)
            std::memcpy(buffer, file->wholeFile + file->position, n);
        file->position += n;
        return static_cast<int64_t>(n);
    }
    if (file->asyncHandle != nullptr) {
        // asyncio counts in 32 bits.
        auto *out = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        while (done < count) {
            auto step = static_cast<int32_t>(std::min<size_t>(count - done, INT32_MAX));
            int32_t n = asyncio::ReadAsync(file->asyncHandle, out + done, step);
            // Bytes already read are reported before the error; -1 comes back only when there are
            // none.
            if (n < 0)
                return done > 0 ? static_cast<int64_t>(done) : -1;
            done += static_cast<size_t>(n);
            // A short step is taken as the end of the file, so no further call is made.
            if (n < step)
                break;
        }
        return static_cast<int64_t>(done);
    }
    // fread reports an error as a short count, so this backend does not answer -1 for one.
    return static_cast<int64_t>(std::fread(buffer, 1, count, file->stdioFile));
}

int64_t WriteAsyncFile(const void *buffer, size_t count, AsyncFile *file) noexcept
{
    // The copy in memory is for reading only.
    if (file == nullptr || (buffer == nullptr && count > 0) || file->wholeFile != nullptr)
        return -1;
    if (file->asyncHandle != nullptr) {
        auto *in = static_cast<const uint8_t *>(buffer);
        size_t done = 0;
        while (done < count) {
            auto step = static_cast<int32_t>(std::min<size_t>(count - done, INT32_MAX));
            // A short step fails the whole call, though earlier steps may already have been
            // written.
            if (asyncio::WriteAsync(file->asyncHandle, in + done, step) != step)
                return -1;
            done += static_cast<size_t>(step);
        }
        return static_cast<int64_t>(done);
    }
    // Here a failure shows as a count below the one asked for, not as -1, so callers should
    // compare with count.
    return static_cast<int64_t>(std::fwrite(buffer, 1, count, file->stdioFile));
}

int SeekAsyncFile(int64_t offset, int origin, AsyncFile *file) noexcept
{
    if (file == nullptr)
        return 1;
    if (file->wholeFile != nullptr) {
        int64_t base = 0;
        switch (origin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<int64_t>(file->position);
            break;
        case SEEK_END:
            base = static_cast<int64_t>(file->size);
            break;
        default:
            return 1;
        }
        // A target before the start is refused and position stays as it was. With size 100,
        // SEEK_END and -30 give 70, while -130 fails. A target past the end is accepted, and reads
        // there return 0 bytes.
        if (offset < 0 && base + offset < 0)
            return 1;
        file->position = static_cast<uint64_t>(base + offset);
        return 0;
    }
    if (file->asyncHandle != nullptr) {
        int32_t mode = 0;
        switch (origin) {
        case SEEK_SET:
            mode = asyncio::MODE_START;
            break;
        case SEEK_CUR:
            mode = asyncio::MODE_CURRENT;
            break;
        case SEEK_END:
            mode = asyncio::MODE_END;
            break;
        default:
            return 1;
        }
        auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(offset)));
        return asyncio::SeekAsync(file->asyncHandle, low, mode) == -1 ? 1 : 0;
    }
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return 1;
    // A failure here is -1, while the other paths give 1, so callers must test for nonzero.
    return fseeko(file->stdioFile, static_cast<off_t>(offset), origin);
}

int64_t TellAsyncFile(AsyncFile *file) noexcept
{
    if (file == nullptr)
        return -1;
    if (file->wholeFile != nullptr)
        return static_cast<int64_t>(file->position);
    // A seek by 0 from the current place moves nothing, and its result serves as the position.
    if (file->asyncHandle != nullptr)
        return asyncio::SeekAsync(file->asyncHandle, 0, asyncio::MODE_CURRENT);
    return ftello(file->stdioFile);
}

uint64_t AsyncFileSize(const AsyncFile *file) noexcept
{
    // The size found when the file was opened; it does not follow later changes on disk.
    return file != nullptr ? file->size : 0;
}

void CloseAsyncFile(AsyncFile *file) noexcept
{
    if (file == nullptr)
        return;
    if (file->wholeFile != nullptr) {
        DebugFreeVec(file->wholeFile, "AsyncIoSupport", __LINE__);
        file->wholeFile = nullptr;
    }
    if (file->asyncHandle != nullptr) {
        asyncio::CloseAsync(file->asyncHandle);
        file->asyncHandle = nullptr;
    }
    if (file->stdioFile != nullptr) {
        std::fclose(file->stdioFile);
        file->stdioFile = nullptr;
    }
    // Last, since the backend pointers are read from the record. The caller's pointer is dead
    // after this, so a second close is not allowed.
    std::free(file);
}
