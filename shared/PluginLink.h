// A plug-in program's side of the plug-in port: registration, the events
// turned into its task's signals, the bounds-checked data and the
// unregistration. The protocol itself is in PluginProtocol.h.
#pragma once

#include "shared/PluginProtocol.h"

#include <memory>
#include <string>

namespace plugport {

// The signal masks the client's task receives for the player's events.
// `quit` also comes when the player goes away without a word.
struct ClientSignals {
    uint32_t data = 0;
    uint32_t trackInfo = 0;
    uint32_t windowState = 0;
    uint32_t quit = exec::SIGBREAKF_CTRL_C;
};

enum class ConnectResult {
    Ok,
    NoPort,   // no player serves the port
    Rejected, // the player refused the registration
    Failed,   // no answer in time, a damaged answer or no resources
};

// How long a client waits for the port's answer to REGISTER and
// UNREGISTER (the player may be busy with another client for a while).
inline constexpr auto kPortReplyLimit = std::chrono::milliseconds(10000);

class PluginLink {
public:
    // Registers at the player's port with the protocol's top level and the
    // given kWant* bits; events then raise `signals` in `task`. Window
    // states are acknowledged by the link itself, at once.
    [[nodiscard]] static ConnectResult Connect(uint32_t wants, exec::Task *task, const ClientSignals &signals,
                                               std::unique_ptr<PluginLink> &out) noexcept;
    // Unregisters when still registered.
    ~PluginLink();
    PluginLink(const PluginLink &) = delete;
    PluginLink &operator=(const PluginLink &) = delete;

    // The latest data the player pointed to, inside the read-only segment,
    // or nullptr when there is none (or the offset is out of bounds). The
    // memory stays mapped while the link lives, also after the player went;
    // its contents may change at any time.
    [[nodiscard]] const uint8_t *LeftSlot() const noexcept;   // kSlotBytes
    [[nodiscard]] const uint8_t *RightSlot() const noexcept;  // kSlotBytes
    [[nodiscard]] const uint8_t *Samples() const noexcept;    // kSampleFrames stereo frames
    // Bin k (0..511) of a slot: the u16 at byte 2k; 0 past the end.
    [[nodiscard]] static uint16_t Bin(const uint8_t *slot, uint32_t k) noexcept;
    // Frame j (0..kSampleFrames-1) of a sample window.
    static void Frame(const uint8_t *samples, uint32_t j, int16_t &left, int16_t &right) noexcept;
    // The latest title; false when there is none or it is empty (keep yours).
    [[nodiscard]] bool Title(std::string &out) const;
    // The latest window flags (kMainWindowOpen, ...).
    [[nodiscard]] uint32_t WindowFlags() const noexcept;
    // How many data events the player has sent.
    [[nodiscard]] uint32_t DataCount() const noexcept;

    // Stops the events, tells the player the client leaves and waits
    // (bounded) for its answer; a player that has gone counts as answered.
    // True when answered.
    bool Unregister() noexcept;
    [[nodiscard]] uint32_t Slot() const noexcept { return slot_; }
    [[nodiscard]] const exec::SegmentView &Segment() const noexcept { return *view_; }

private:
    PluginLink() = default;
    [[nodiscard]] uint32_t Variable(uint32_t field) const noexcept;
    void Acknowledge() noexcept;

    std::unique_ptr<exec::SegmentView> view_;
    SegmentLayout layout_;
    uint32_t slot_ = 0;
    exec::SharedFd link_;
    bool registered_ = false;
    std::unique_ptr<exec::SignalReceiver> receiver_;
};

} // namespace plugport
