/*
 * Bounded copy and append for C strings, and case-insensitive comparison in which the pointer and
 * length-limited forms all end in the string_view Stricmp.
 */
#include "platform/utility/Utility.h"

#include <cstring>

namespace utility {

size_t Strlcpy(char *dst, const char *src, size_t size) noexcept
{
    if (src == nullptr)
        src = "";
    const size_t length = std::strlen(src);
    if (size > 0 && dst != nullptr) {
        // One byte is kept for the NUL: size 4 and "abcdef" give n = 3, so dst holds "abc" and the
        // result is 6.
        const size_t n = length < size - 1 ? length : size - 1;
        std::memmove(dst, src, n);
        dst[n] = '\0';
    }
    return length;
}

size_t Strlcat(char *dst, const char *src, size_t size) noexcept
{
    if (src == nullptr)
        src = "";
    const size_t srcLength = std::strlen(src);
    if (dst == nullptr)
        return srcLength;
    // The search stops at size, so an unterminated dst is not read past its end.
    const void *end = std::memchr(dst, '\0', size);
    if (end == nullptr)
        return size + srcLength;
    const size_t dstLength = static_cast<size_t>(static_cast<const char *>(end) - dst);
    // Cannot wrap, as the NUL was found below size. With size 8, "abcde" leaves room 2: adding
    // "xyz" writes "xy" and returns 8.
    const size_t room = size - dstLength - 1;
    const size_t n = srcLength < room ? srcLength : room;
    std::memmove(dst + dstLength, src, n);
    dst[dstLength + n] = '\0';
    return dstLength + srcLength;
}

int Stricmp(std::string_view a, std::string_view b) noexcept
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ToLower(a[i]));
        const auto cb = static_cast<unsigned char>(ToLower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // With an equal common part the shorter text sorts first: "ab" before "ABC".
    return a.size() < b.size() ? -1 : 1;
}

int Strnicmp(std::string_view a, std::string_view b, size_t n) noexcept
{
    // substr clamps n to the length, and start 0 cannot throw.
    return Stricmp(a.substr(0, n), b.substr(0, n));
}

int Stricmp(const char *a, const char *b) noexcept
{
    return Stricmp(std::string_view(a ? a : ""), std::string_view(b ? b : ""));
}

int Strnicmp(const char *a, const char *b, size_t n) noexcept
{
    // Bounded scan: neither text needs a NUL within n bytes.
    const std::string_view sa(a ? a : "", a ? strnlen(a, n) : 0);
    const std::string_view sb(b ? b : "", b ? strnlen(b, n) : 0);
    return Stricmp(sa, sb);
}

} // namespace utility
