/*
 * Tells tests which programs PATH offers and whether the CI variable asks for strictness about
 * missing ones.
 */
#include "support/RequiredTools.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace testsupport {

bool StrictAboutTools()
{
    const char *ci = std::getenv("CI");
    if (!ci)
        return false;
    const std::string_view value = ci;
    // Case matters: "False" counts as strict.
    return !value.empty() && value != "0" && value != "false";
}

std::string FindOnPath(std::string_view program)
{
    const char *path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty entry traditionally means the current directory; it is skipped, so a program
        // lying there is not found.
        if (dir.empty())
            continue;
        const std::string candidate = (std::filesystem::path(dir) / program).string();
        std::error_code error;
        // The error_code overload reports failures without throwing. The file check comes first
        // because X_OK can also hold for a directory.
        if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string MissingPrograms(std::initializer_list<std::string_view> programs)
{
    std::string missing;
    for (std::string_view p : programs) {
        if (!FindOnPath(p).empty())
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += p;
    }
    return missing;
}

} // namespace testsupport
