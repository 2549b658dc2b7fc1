// The texts the opening commands keep for the program's run: the last URL
// of Open URL and of Add URL, each the next request's starting text, also
// after a cancel. Main process only. The commands themselves are declared
// in ListCommands.h and WindowServices.h (OpenFilesRequest).
#pragma once

#include <string>

struct OpeningTexts {
    std::string OpenUrlText; // at most 1151 characters
    std::string AddUrlText;
};
extern OpeningTexts Opening;

// A full name from a drawer and a name: "/" between unless the drawer is
// empty or ends in ":" or "/"; cut to 1151 characters.
[[nodiscard]] std::string JoinDrawerName(const std::string &drawer, const std::string &name);
