// The per-user folder that public ports and ENV: live in when the session
// has no XDG_RUNTIME_DIR.
#pragma once

#include <string>
#include <sys/types.h>

namespace utility {

// "<tmp>/tarnvale-<uid>", made with mode 0700 when missing. It is used only
// when it is a folder (not a link) owned by uid and closed to others. When
// another user (or an open folder) holds that name first,
// "<tmp>/tarnvale-<uid>-1" to "-7" are tried in turn: the names are fixed,
// so every program of the user (the player, rx, the editor) arrives at the
// same folder. Empty when none can be used; why then says which and why.
[[nodiscard]] std::string PrivateRuntimeFolder(const std::string &tmp, uid_t uid, std::string *why) noexcept;

} // namespace utility
