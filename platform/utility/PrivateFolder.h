// The per-user folder that public ports and ENV: live in, in the session's
// runtime folder or, without a usable one, under the temporary folder.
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
// "<tmp>/tarnvale-<uid>-XXXXXX"; otherwise the first by name of the
// folders of that form that pass the same checks (one made for a record
// since lost) is taken, or one is made with mkdtemp, and `record` is
// rewritten to name it. Nothing else under tmp is touched. The record is used only when
// it is a regular file of uid's, not a link, that others cannot write; it
// is locked while it is read and written, so programs starting together
// agree. Empty when no folder can be used; why then says which and why.
[[nodiscard]] std::string PrivateRuntimeFolder(const std::string &tmp, uid_t uid, std::string *why,
                                               const std::string &record) noexcept;

// The record of the user's random runtime folder:
// "$XDG_CONFIG_HOME/tarnvale/runtime-folder", else under "$HOME/.config";
// empty when neither is set.
[[nodiscard]] std::string RuntimeFolderRecord() noexcept;


// $TMPDIR when it is an absolute name, else "/tmp".
[[nodiscard]] std::string TemporaryFolder() noexcept;

// The folder that public ports and ENV: live in, found by the same rules by
// every program of the user (the player, rx, the editor, the plug-ins):
// "$XDG_RUNTIME_DIR/tarnvale" (made 0700 when missing) when XDG_RUNTIME_DIR
// is an absolute name of a folder of the effective user's whose mode lets
// that user write it and that the user may write (a read-only mount is
// not); else, as when XDG_RUNTIME_DIR is unset or empty,
// PrivateRuntimeFolder(TemporaryFolder(), ...) with RuntimeFolderRecord().
// A set XDG_RUNTIME_DIR passed over is told once on stderr, with the folder
// that serves. Empty when no folder can be used; why then says why.
[[nodiscard]] std::string UserRuntimeFolder(std::string *why) noexcept;

} // namespace utility
