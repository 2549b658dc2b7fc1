// String helpers of the utility service: bounded copies with BSD return
// values and ASCII case-insensitive comparison.
#pragma once

#include <cstddef>
#include <string_view>

namespace utility {

// Copies src into dst (size bytes, always NUL-terminated when size > 0) and
// returns strlen(src): a result >= size means the copy was cut.
// A null src counts as "".
[[nodiscard]] size_t Strlcpy(char *dst, const char *src, size_t size) noexcept;

// Appends src to the NUL-terminated text in dst (size bytes in all) and
// returns the length it tried to make: strlen(dst) + strlen(src), or
// size + strlen(src) when dst holds no NUL within size (nothing is written
// then). A result >= size means the text was cut.
[[nodiscard]] size_t Strlcat(char *dst, const char *src, size_t size) noexcept;

// ASCII-only case folding; other bytes pass unchanged.
[[nodiscard]] constexpr char ToUpper(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] constexpr char ToLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive (ASCII) comparison: <0, 0 or >0 like strcmp. Bytes
// compare as unsigned. A null pointer counts as "".
[[nodiscard]] int Stricmp(const char *a, const char *b) noexcept;
[[nodiscard]] int Strnicmp(const char *a, const char *b, size_t n) noexcept;
[[nodiscard]] int Stricmp(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] int Strnicmp(std::string_view a, std::string_view b, size_t n) noexcept;

} // namespace utility
