// Shared by net's own units and its tests only.
#pragma once

#include "platform/net/Net.h"

#include <functional>

namespace net {

// The service's globals.
struct NetState {
    std::atomic<int> lookupsRunning{0}; // helper threads still resolving
};
NetState &State() noexcept;

// What the network takes from its surroundings. lookUp: how a lookup
// thread turns a name into addresses, 0 with the addresses, else
// getaddrinfo's error; the default asks the system's resolver
// (LookUpAddresses). extraCaFile: a PEM file of authorities StartTls trusts
// besides the system's, asked at each StartTls; the default has none (an
// empty name). The record must outlive its use (a static one); null goes
// back to the default.
struct NetServices {
    int (*lookUp)(const std::string &host, uint16_t port, std::vector<Address> &found) noexcept;
    std::string (*extraCaFile)() noexcept;
};
void InstallNetServices(const NetServices *services) noexcept;
[[nodiscard]] const NetServices &InstalledNetServices() noexcept;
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
