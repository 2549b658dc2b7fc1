// Switches tests throw in the platform's services, through the records the
// services take: refused allocations, missing libraries and classes, a name
// lookup held back, the authorities a TLS session trusts. Each switch
// installs its record when first thrown.
#pragma once

#include "platform/reaction/Reaction.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace testsupport {

// Called before every AllocVec with the size; false makes that allocation
// fail. An empty check allows all again.
void SetAllocationHook(std::function<bool(std::size_t)> hook) noexcept;
// The n-th AllocVec from now fails (1 = the next one), the others succeed;
// 0 allows all again.
void FailAllocationNumber(int n) noexcept;
// The next AllocVec on the calling thread fails; other threads' and the
// later ones succeed.
void FailNextAllocationOnThisThread() noexcept;

// A missing library is not handed out by OpenLibrary; a name that is not
// registered changes nothing.
void SetLibraryAvailable(std::string_view name, bool available) noexcept;
// A missing class of the widget set fails OpenClass and NewObject.
void SetClassAvailable(std::string_view name, bool available) noexcept;
// The widget set's style scale (1 or 2; 0: the display's), the pause
// before a gadget-help tip shows (microseconds of input time), and
// requesters and file requesters that open windows without a display too.
void SetStyleScale(std::int32_t scale) noexcept;
void SetHintDelay(std::uint64_t micros) noexcept;
void SetInteractiveRequesters(bool on) noexcept;
// How often a class of the widget set is open.
[[nodiscard]] int ClassOpenCount(reaction::ClassId cls) noexcept;
// Drops the widget set's state (missing classes, open counts, interactive
// requesters, scale, hint delay) for the next test.
void ResetToolkit() noexcept;

// Runs on a name lookup's thread before each lookup (a test holds it there
// to stop a stream during its lookup). Empty for none.
void SetBeforeLookupHook(std::function<void()> hook) noexcept;
// A PEM file of authorities StartTls trusts besides the system's (the
// tests' own); empty for none.
void SetExtraCaFile(std::string_view path) noexcept;
// Clears the extra CA file and the hook above.
void NetReset() noexcept;

} // namespace testsupport
