// The application service: a program registers under its name and gets a
// message port on which the desktop side asks it to quit, hide or show
// itself; it may also show notifications. Notifications go through
// libnotify only where a session bus exists; without one they are dropped.
//
// All calls may be made from any thread. Messages are put on the
// application's port like any exec message; the receiver replies them.
#pragma once

#include "platform/exec/ExecPorts.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace application {

inline constexpr const char *kLibraryName = "application.library";
inline constexpr uint16_t kLibraryVersion = 53;
inline constexpr uint16_t kLibraryRevision = 20;

// Message types.
inline constexpr uint32_t APPLIBMT_Quit = 100;
inline constexpr uint32_t APPLIBMT_ForceQuit = 101;
inline constexpr uint32_t APPLIBMT_Hide = 102;
inline constexpr uint32_t APPLIBMT_Unhide = 103;
inline constexpr uint32_t APPLIBMT_ToFront = 104;
inline constexpr uint32_t APPLIBMT_OpenPrefs = 106;

struct ApplicationMessage : exec::Message {
    uint32_t type = 0;
    uint32_t senderAppID = 0;
};

struct Registration {
    std::string urlIdentifier;   // e.g. "tarnvale.example.org"
    std::string description;
    bool hasPrefsWindow = false;
};

// The session-bus address that names no bus.
inline constexpr const char *kNoSessionBus = "disabled:";
// Where no session bus is named and none can be had (no user bus in the
// runtime directory, no dbus-launch to start one), names kNoSessionBus in
// the environment, so that libraries that look for a bus as they start
// (the host display's) give up at once instead of forking a launcher that
// is not there: the outcome is the same, no bus. Call before any thread
// starts.
void SkipSessionBusLaunch() noexcept;

// Makes the service known to OpenLibrary (done by Register too).
bool RegisterService() noexcept;

// Registers a program; returns its id, 0 on failure. The service makes the
// application's port (owned by the calling task).
[[nodiscard]] uint32_t RegisterApplication(std::string_view name, const Registration &tags) noexcept;
// Drops the registration; messages still queued on its port are replied.
void UnregisterApplication(uint32_t id) noexcept;
// The application's port, or null for an unknown id.
[[nodiscard]] exec::MsgPort *GetApplicationPort(uint32_t id) noexcept;
// The hidden attribute (iconified); false for an unknown id.
void SetApplicationHidden(uint32_t id, bool hidden) noexcept;
[[nodiscard]] bool ApplicationHidden(uint32_t id) noexcept;
// Puts a message of that type on the application's port (the desktop side,
// and tests). False for an unknown id or when memory is short.
bool SendApplicationMessage(uint32_t id, uint32_t type) noexcept;

// Shows a notification with the program's name as its source. False when
// there is no session bus or libnotify refused. Both texts are shown as
// plain text: the body goes out as NotifyBodyText makes it.
bool Notify(uint32_t id, std::string_view title, std::string_view text) noexcept;

// The notification body for a plain text: notification servers read the
// body as markup, so '&', '<', '>', '"' and '\'' are written as entities;
// control characters (other than a line end) are dropped.
[[nodiscard]] std::string NotifyBodyText(std::string_view text);

} // namespace application
