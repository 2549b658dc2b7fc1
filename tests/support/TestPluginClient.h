// A plug-in program's client side in a task of its own, for the plug-in
// port's tests: it registers at the port, copies what each event points
// to, acknowledges window states (the link does) and unregisters on the
// player's quit or on Stop.
#pragma once

#include "shared/PluginLink.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class TestPluginClient {
public:
    struct Seen {
        uint32_t dataEvents = 0;      // wake-ups with the data signal
        uint32_t trackEvents = 0;
        uint32_t windowEvents = 0;
        uint32_t dataCount = 0;       // the player's count at the last wake-up
        std::vector<uint8_t> left;    // the latest slots, as read
        std::vector<uint8_t> right;
        std::vector<uint8_t> samples; // the latest sample window
        std::string title;
        uint32_t windowFlags = 0;
        uint32_t windowSequence = 0;  // the player's count at the last window wake-up
        bool quit = false;            // the player said quit (or went)
        bool ended = false;           // the loop has ended and unregistered
    };

    explicit TestPluginClient(uint32_t wants = plugport::kAllWants) : wants_(wants) {}
    ~TestPluginClient();
    TestPluginClient(const TestPluginClient &) = delete;
    TestPluginClient &operator=(const TestPluginClient &) = delete;

    // Starts the task and waits for its registration's outcome. The
    // player's port must be served meanwhile by another task (Connect
    // waits for the answer).
    void Start();
    // Whether the registration's outcome is known, and the outcome.
    [[nodiscard]] bool Answered();
    [[nodiscard]] bool Registered();
    [[nodiscard]] plugport::ConnectResult Result();
    [[nodiscard]] Seen Snapshot();
    [[nodiscard]] uint32_t Slot();
    // Ends the loop as a user's quit would: the client unregisters, so the
    // port must be served until Snapshot().ended; then Join.
    void Stop();
    bool Join();

private:
    void Run() noexcept;

    uint32_t wants_;
    exec::Task *task_ = nullptr;
    std::mutex lock_;
    bool known_ = false;
    plugport::ConnectResult result_ = plugport::ConnectResult::Failed;
    uint32_t slot_ = 0;
    Seen seen_;
};

} // namespace testsupport
