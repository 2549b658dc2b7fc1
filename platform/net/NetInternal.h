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
    std::atomic<int> lookupsRunning{0};     // helper threads still resolving
};
NetState &State() noexcept;

// How a lookup thread turns a name into addresses: 0 with the addresses,
// else getaddrinfo's error. The default asks the system's resolver
// (LookUpAddresses). The record must outlive its use (a static one); null
// goes back to the default.
struct NameLookup {
    int (*lookUp)(const std::string &host, uint16_t port, std::vector<Address> &found) noexcept;
};
void InstallNameLookup(const NameLookup *lookup) noexcept;
[[nodiscard]] int LookUpAddresses(const std::string &host, uint16_t port, std::vector<Address> &found) noexcept;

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
