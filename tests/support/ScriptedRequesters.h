// Answers tests give in advance to the questions the platform asks: easy
// requesters without a display, pop-up menus and file requesters. Each is
// taken in order by the next question of its kind; with none left the
// platform's own answer follows (or, for pop-ups turned interactive, the
// real menu even without a display). Scripting installs the answering
// record.
#pragma once

#include "platform/asl/AslInternal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Requester and pop-up scripts are gone at GuiQuit, as the window layer
// goes back to its own answers then.
void ScriptRequesterAnswer(std::int32_t answer) noexcept;
void ScriptPopupPick(std::optional<std::uint32_t> id) noexcept;
// Pop-up menus run their windows without a display too, once no scripted
// pick is left (gone at GuiQuit).
void SetInteractivePopups(bool on) noexcept;
// Drops both scripts and turns interactive pop-ups off.
void ResetScripts() noexcept;

void ScriptAslAnswer(asl::AslAnswer answer) noexcept;
// The attributes of the file requests made since the first script or
// ResetAsl, the last one last.
[[nodiscard]] std::vector<asl::FileRequesterTags> AslRequestsSeen() noexcept;
// Blocks until a file requester's window is open (from another thread)
// and returns its parts; the requester must have been asked with the
// scripts' record in place (ResetAsl or a script installs it).
[[nodiscard]] asl::AslView WaitForAslWindow() noexcept;
// Requesters allocated and not yet freed.
[[nodiscard]] std::size_t LiveAslRequests() noexcept;
// Drops the file requesters' scripts and the record of requests.
void ResetAsl() noexcept;

} // namespace testsupport
