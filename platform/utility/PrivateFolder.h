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
// same folder. When all eight are taken, the folder named in the file
// `record` is used when it still passes the same checks and has the form
// "<tmp>/tarnvale-<uid>-XXXXXX"; otherwise such a folder is made with
// mkdtemp and `record` rewritten to name it. The record is used only when
// it is a regular file of uid's, not a link, that others cannot write; it
// is locked while it is read and written, so programs starting together
// agree. Empty when no folder can be used; why then says which and why.
[[nodiscard]] std::string PrivateRuntimeFolder(const std::string &tmp, uid_t uid, std::string *why,
                                               const std::string &record) noexcept;

// The record of the user's random runtime folder:
// "$XDG_CONFIG_HOME/tarnvale/runtime-folder", else under "$HOME/.config";
// empty when neither is set.
[[nodiscard]] std::string RuntimeFolderRecord() noexcept;

} // namespace utility
