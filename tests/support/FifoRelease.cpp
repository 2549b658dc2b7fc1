#include "support/FifoRelease.h"

#include "support/TestSupport.h"

#include <chrono>
#include <future>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

bool ReturnsWithoutAWriter(const std::filesystem::path &fifo, const std::function<void()> &read)
{
    using namespace std::chrono_literals;
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread reader(std::move(task));
    const bool returned = done.wait_for(HangLimit(10s)) == std::future_status::ready;
    while (done.wait_for(20ms) != std::future_status::ready) {
        // A writer that comes and goes: the open returns, a read sees the end.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    reader.join();
    return returned;
}

} // namespace testsupport
