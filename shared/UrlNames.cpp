/*
 * Matches the start of a name against two fixed prefixes, folding ASCII capitals by hand, so the
 * locale plays no part.
 */
#include "shared/UrlNames.h"

namespace {

// prefix must be lower case: only name is folded.
bool StartsNoCase(std::string_view name, std::string_view prefix) noexcept
{
    if (name.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool IsURL(std::string_view name) noexcept { return StartsNoCase(name, "http://") || StartsNoCase(name, "https://"); }

// Null is tested first because building a string_view from it is undefined.
bool IsURL(const char *name) noexcept { return name != nullptr && IsURL(std::string_view(name)); }
