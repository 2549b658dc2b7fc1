// A stand-in for the player's side of the plug-in port, speaking the shared
// protocol over the real transport: it serves "Tarnvale plugin port" from a
// task of the test program, keeps the data segment, and lets the test
// publish slots, samples, titles and window states, send the break, or
// vanish. It records what the clients asked for.
#pragma once

#include "shared/PluginProtocol.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakePluginPort {
public:
    enum class Answer { Accept, Refuse, NoReply };
    // Claims the port's name; Serving() is false when it could not.
    explicit FakePluginPort(Answer answer = Answer::Accept);
    ~FakePluginPort();
    FakePluginPort(const FakePluginPort &) = delete;
    FakePluginPort &operator=(const FakePluginPort &) = delete;

    [[nodiscard]] bool Serving() const noexcept { return serving_; }

    struct Client {
        std::uint32_t level = 0, wants = 0;
        bool registered = false;
        std::uint32_t acknowledged = 0; // the last window-state sequence acknowledged
    };
    // What the clients did so far (registered ones first in order of arrival).
    [[nodiscard]] std::vector<Client> Clients();
    [[nodiscard]] int Registrations();
    [[nodiscard]] int Unregistrations();

    // Writes the slots (kSlotBytes each) and the frames (4 bytes each, at
    // most kSampleFrames) into the next ring entries, points every client
    // there and signals them. frames may be null.
    void PublishData(const std::uint8_t *left, const std::uint8_t *right, const std::uint8_t *frames,
                     std::size_t frameCount);
    // A title (empty: "none") and the track-information signal.
    void PublishTitle(const std::string &title);
    // Window flags for the clients that asked for window states; their
    // acknowledgements are collected by the port's task.
    void PublishWindowState(std::uint32_t flags);
    // The break to every client; they unregister.
    void SendQuit();
    // Goes away without a word: the links close, the name is withdrawn.
    void Vanish();

    struct State;

private:
    bool serving_ = false;
    std::unique_ptr<State> state_;
};

} // namespace testsupport
