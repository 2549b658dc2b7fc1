// The configuration files and the playlist position file: whole-file reads
// and safe replacing writes (shared with the editor), and the names behind
// assigns. Names may start with an assign (ENV:, ENVARC:, PROGDIR:).
#pragma once

#include "shared/ConfigFileIo.h"

#include <string>
#include <string_view>

// The Linux path of a name with an assign; "" when it cannot be resolved.
[[nodiscard]] std::string ConfigHostPath(std::string_view name) noexcept;

// True when a file or drawer of that name exists.
[[nodiscard]] bool ConfigObjectExists(std::string_view name) noexcept;
