// The texts the opening commands keep for the program's run: the last URL
// of Open URL and of Add URL, each the next request's starting text, also
// after a cancel. Main process only. The commands themselves are declared
// in ListCommands.h and WindowServices.h (OpenFilesRequest).
#pragma once

#include <string>
#include <string_view>

struct OpeningTexts {
    std::string OpenUrlText; // at most 1151 characters
    std::string AddUrlText;
};
extern OpeningTexts Opening;

// A full name from a drawer and a name: "/" between unless the drawer is
// empty or ends in ":" or "/"; cut to 1151 characters.
[[nodiscard]] std::string JoinDrawerName(const std::string &drawer, const std::string &name);

// Asks for one file with the player's requester, titled title and showing
// pattern, starting at drawer and file; an accepted answer keeps its drawer
// and file there for the next time (at most 1023 and 127 characters) and
// its full name in path. False, with path empty, on a cancel, a drawer
// without a file or a name past 1151 characters.
bool AskOneFile(std::string_view title, std::string_view pattern, std::string &drawer, std::string &file,
                std::string &path) noexcept;
