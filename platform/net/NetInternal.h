// Shared by net's own units and its tests only.
#pragma once

#include "platform/net/Net.h"

#include <functional>
#include <mutex>

namespace net {

// The service's globals.
struct NetState {
    std::mutex lock;
    std::string extraCaFile;                // guarded by lock
    std::function<void()> beforeLookup;     // guarded by lock; test seam
    std::atomic<int> lookupsRunning{0};     // helper threads still resolving
};
NetState &State() noexcept;

// Test seam: runs on the lookup thread before each lookup (a test blocks
// it there to stop a stream during its lookup). Empty for none.
void SetBeforeLookupHook(std::function<void()> hook) noexcept;

// The slice between two looks at the stop word where it cannot wake a
// wait (a name lookup, a stop word without its descriptor).
inline constexpr std::chrono::milliseconds kStopSlice{20};

// Waits for events on fd in slices, checking stop and the deadline.
// Returns the revents, 0 on time-out, -1 when stopped or on a poll error.
int PollSliced(int fd, short events, std::chrono::steady_clock::time_point deadline,
               const StopWord *stop) noexcept;

// Reaches a connection's TLS session for the readers and writers.
struct IoAccess {
    static SSL *Ssl(const Connection &c) noexcept { return c.ssl_; }
};

inline bool StopRaised(const StopWord *stop) noexcept
{
    return stop != nullptr && stop->load() != 0;
}

} // namespace net
