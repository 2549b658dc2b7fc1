/*
 * Buffers file access over two halves of memory, with one worker thread per open file doing the
 * disk transfers. The caller works on one half while at most one Job moves the other; Start hands
 * a job over, Finish waits for it, and the lock covers the job and the quit flag. ReadAsync takes
 * finished read-ahead and orders the next part, WriteAsync fills a half and Flush sends it off,
 * and SeekAsync reuses loaded bytes where it can. Start must follow a Finish, since a second job
 * would overwrite the first.
 */
#include "platform/asyncio/Asyncio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/Dos.h"
#include "platform/exec/ExecDevices.h"
#include "platform/exec/ExecTasks.h"

namespace asyncio {

namespace {

constexpr size_t kMinimumHalf = 512;

// One transfer handed to the worker.
struct Job {
    bool pending = false;
    bool busy = false; // pending or running
    bool write = false;
    int buffer = 0;
    int64_t offset = 0;
    size_t length = 0;
    int64_t result = 0; // bytes moved, or -1
};

// Repeats pread over short reads, so fewer bytes than asked means the end of the file was met, and
// 0 that nothing lies at offset. An interrupted call is tried again; another error gives -1 even
// after some bytes came in.
int64_t ReadFully(int fd, uint8_t *buffer, size_t length, int64_t offset) noexcept
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t WriteFully(int fd, const uint8_t *buffer, size_t length, int64_t offset) noexcept
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, or the loop could run on without progress.
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

} // namespace

// The caller's thread owns the cur fields and failed, so those need no lock; the worker touches
// only the half named by a busy job.
struct AsyncFile {
    int fd = -1;
    bool writing = false;
    size_t half = 0;
    std::vector<uint8_t> buffers[2];

    // The half the caller works on: for reading, curLength bytes of the file
    // from curOffset, consumed up to curPos; for writing, curPos bytes to go
    // to curOffset.
    int cur = 0;
    int64_t curOffset = 0;
    size_t curLength = 0;
    size_t curPos = 0;
    bool failed = false;

    std::mutex lock;
    std::condition_variable changed;
    Job job;
    bool quit = false;
    std::thread worker;

    ~AsyncFile()
    {
        if (worker.joinable()) {
            {
                std::lock_guard guard(lock);
                // Set under the lock, or the worker could test quit, miss the notify and sleep for
                // ever. Run looks at pending first, so a job already handed over is still carried
                // out before join returns.
                quit = true;
            }
            changed.notify_all();
            worker.join();
        }
        if (fd >= 0)
            close(fd);
    }

    void Run() noexcept
    {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return quit || job.pending; });
            if (job.pending) {
                // The caller leaves the job's buffer alone until busy clears.
                job.pending = false;
                Job work = job;
                guard.unlock();
                uint8_t *data = buffers[work.buffer].data();
                int64_t result = work.write ? WriteFully(fd, data, work.length, work.offset)
                                            : ReadFully(fd, data, work.length, work.offset);
                guard.lock();
                job.result = result;
                job.busy = false;
                changed.notify_all();
                continue;
            }
            if (quit)
                return;
        }
    }

    void Start(bool write, int buffer, int64_t offset, size_t length) noexcept
    {
        {
            std::lock_guard guard(lock);
            job = Job{true, true, write, buffer, offset, length, 0};
        }
        changed.notify_all();
    }

    // Waits until the worker is idle; the finished job stays readable.
    Job Finish() noexcept
    {
        // Before the first Start this returns the default Job, with write false and result 0, so
        // callers check write before they take result as that of a write.
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return !job.busy; });
        return job;
    }

    int64_t Position() const noexcept { return curOffset + static_cast<int64_t>(curPos); }

    // Write mode: hands the filled half to the worker and switches halves.
    bool Flush() noexcept
    {
        // Waiting here frees the other half before the switch, and brings an earlier write's error
        // to light: the write of this half is judged by a later Flush or by CloseAsync. failed
        // then stays set.
        Job done = Finish();
        if (done.write && done.result < 0)
            failed = true;
        if (failed)
            return false;
        if (curPos == 0)
            return true;
        Start(true, cur, curOffset, curPos);
        curOffset += static_cast<int64_t>(curPos);
        curPos = 0;
        cur = 1 - cur;
        return true;
    }

    // Read mode: drops both halves and reads ahead from offset.
    void RestartAt(int64_t offset) noexcept
    {
        Finish();
        curOffset = offset;
        curLength = 0;
        curPos = 0;
        // curLength is 0, so the next ReadAsync goes straight to Finish and takes this job's half
        // as its own.
        Start(false, 1 - cur, offset, half);
    }
};

bool RegisterAsyncioLibrary() noexcept
{
    return exec::RegisterLibrary(kLibraryName, kLibraryVersion, 0, nullptr) &&
           exec::RegisterInterface(kLibraryName, "main", 1, nullptr);
}

AsyncFile *OpenAsync(const char *name, int32_t mode, int32_t bufferSize) noexcept
{
    if (name == nullptr || bufferSize <= 0)
        return nullptr;
    int flags = 0;
    switch (mode) {
    case MODE_READ:
        flags = O_RDONLY;
        break;
    case MODE_WRITE:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case MODE_APPEND:
        flags = O_WRONLY | O_CREAT; // not O_APPEND: pwrite would ignore offsets
        break;
    default:
        return nullptr;
    }
    try {
        // Owned here until release, so an early return below closes the descriptor through the
        // destructor.
        auto file = std::make_unique<AsyncFile>();
        std::string path = dos::ResolvePath(name);
        if (path.empty())
            return nullptr;
        file->fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (file->fd < 0)
            return nullptr;
        struct stat info{};
        if (fstat(file->fd, &info) != 0 || S_ISDIR(info.st_mode))
            return nullptr;
        file->writing = mode != MODE_READ;
        // A bufferSize of 8192 gives halves of 4096; 100 would give 50 and is raised to 512.
        file->half = std::max(static_cast<size_t>(bufferSize) / 2, kMinimumHalf);
        file->buffers[0].resize(file->half);
        file->buffers[1].resize(file->half);
        if (mode == MODE_APPEND)
            file->curOffset = info.st_size;
        // Started once the buffers have their size. The raw pointer stays good, as the destructor
        // joins the thread before the members go.
        file->worker = std::thread([raw = file.get()] {
            exec::NameThisThread("asyncio");
            raw->Run();
        });
        if (!file->writing)
            file->RestartAt(0);
        return file.release();
    } catch (...) {
        return nullptr;
    }
}

int32_t CloseAsync(AsyncFile *file) noexcept
{
    if (file == nullptr)
        return -1;
    bool ok = true;
    if (file->writing) {
        // Flush waits for the write before the last and starts the last; the Finish after it waits
        // for that one, so both results reach the return value.
        ok = file->Flush();
        Job done = file->Finish();
        if (done.write && done.result < 0)
            ok = false;
    }
    delete file;
    return ok ? 0 : -1;
}

int32_t ReadAsync(AsyncFile *file, void *buffer, int32_t count) noexcept
{
    if (file == nullptr || file->writing || count < 0 || (buffer == nullptr && count > 0))
        return -1;
    auto *out = static_cast<uint8_t *>(buffer);
    size_t wanted = static_cast<size_t>(count);
    size_t delivered = 0;
    while (delivered < wanted) {
        if (file->curPos < file->curLength) {
            size_t n = std::min(wanted - delivered, file->curLength - file->curPos);
            std::memcpy(out + delivered, file->buffers[file->cur].data() + file->curPos, n);
            file->curPos += n;
            delivered += n;
            continue;
        }
        Job done = file->Finish();
        // The failed job is left in place, so later reads that need it fail too until a seek
        // restarts the reading.
        if (done.result < 0)
            return -1;
        if (done.result == 0) {
            // End of file: ask again next time, the file may have grown.
            int64_t at = done.offset;
            file->Start(false, done.buffer, at, file->half);
            break;
        }
        file->cur = done.buffer;
        file->curOffset = done.offset;
        file->curLength = static_cast<size_t>(done.result);
        file->curPos = 0;
        // The used-up half now takes the next part. If the job brought 300 bytes from 512,
        // curOffset is 512, curLength 300 and the new read starts at 812.
        file->Start(false, 1 - file->cur, file->curOffset + done.result, file->half);
    }
    return static_cast<int32_t>(delivered);
}

int32_t WriteAsync(AsyncFile *file, const void *buffer, int32_t count) noexcept
{
    if (file == nullptr || !file->writing || count < 0 || (buffer == nullptr && count > 0) || file->failed)
        return -1;
    auto *in = static_cast<const uint8_t *>(buffer);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        // Not 0 here: a half is flushed as soon as it is full, and after a failed flush the check
        // above refuses the call.
        size_t n = std::min(left, file->half - file->curPos);
        std::memcpy(file->buffers[file->cur].data() + file->curPos, in, n);
        file->curPos += n;
        in += n;
        left -= n;
        if (file->curPos == file->half && !file->Flush())
            return -1;
    }
    return count;
}

int32_t SeekAsync(AsyncFile *file, int32_t position, int32_t mode) noexcept
{
    if (file == nullptr)
        return -1;
    int64_t old = file->Position();
    int64_t base = 0;
    switch (mode) {
    case MODE_START:
        base = 0;
        break;
    case MODE_CURRENT:
        base = old;
        break;
    case MODE_END: {
        // Buffered bytes must be in the file before fstat tells its size: Flush starts the write
        // and the Finish below waits for it.
        if (file->writing && !file->Flush())
            return -1;
        file->Finish();
        struct stat info{};
        if (fstat(file->fd, &info) != 0)
            return -1;
        base = std::max<int64_t>(info.st_size, file->writing ? file->Position() : 0);
        break;
    }
    default:
        return -1;
    }
    // Added in 64 bits, so the sum cannot wrap before the range test: 2147483647 + 1 is refused
    // and does not turn negative.
    int64_t target = base + position;
    if (target < 0 || target > INT32_MAX || old > INT32_MAX)
        return -1;
    if (target == old)
        return static_cast<int32_t>(old);
    if (file->writing) {
        // The buffered bytes belong at the old offset, so they are sent off before curOffset
        // moves; Flush leaves curPos 0, which makes Position equal target.
        if (!file->Flush())
            return -1;
        file->curOffset = target;
        return static_cast<int32_t>(old);
    }
    // The end counts as inside: with offset 1024 and length 512, target 1536 gives curPos 512, and
    // the next read goes on with the read-ahead, which starts at 1536.
    if (target >= file->curOffset && target <= file->curOffset + static_cast<int64_t>(file->curLength)) {
        file->curPos = static_cast<size_t>(target - file->curOffset);
        return static_cast<int32_t>(old);
    }
    // The half read ahead may already hold the target.
    Job done = file->Finish();
    // With 512 bytes read ahead from 1536, target 1600 gives curPos 64 and the next read-ahead
    // starts at 2048. The end, 2048, is left out, as this half has no byte for it.
    if (done.result > 0 && target >= done.offset && target < done.offset + done.result) {
        file->cur = done.buffer;
        file->curOffset = done.offset;
        file->curLength = static_cast<size_t>(done.result);
        file->curPos = static_cast<size_t>(target - done.offset);
        file->Start(false, 1 - file->cur, done.offset + done.result, file->half);
        return static_cast<int32_t>(old);
    }
    file->RestartAt(target);
    return static_cast<int32_t>(old);
}

} // namespace asyncio
