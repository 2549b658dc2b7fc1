// Small shared services: a string duplicate, case-insensitive searches, the
// URL and ARexx-name tests, the time texts, list and text-field helpers and
// the conversion of tag texts into the user's character set.
//
// Everything here may be called from any thread. Case is folded as the C
// library does in its default locale.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/exec/ExecLists.h"
#include "shared/UrlNames.h"

// A copy of text in a DebugAllocVec block of unit "Helpers" (release it with
// DebugFreeVec), or null when memory is short or text is null.
[[nodiscard]] char *DupString(const char *text) noexcept;

// The first place in text where pattern occurs ignoring case, or null. An
// empty pattern yields text itself.
[[nodiscard]] const char *FindTextNoCase(const char *text, const char *pattern) noexcept;
[[nodiscard]] inline char *FindTextNoCase(char *text, const char *pattern) noexcept
{
    return const_cast<char *>(FindTextNoCase(static_cast<const char *>(text), pattern));
}

// The value of a hexadecimal digit; -1 for any other character.
[[nodiscard]] constexpr int HexDigitValue(char c) noexcept
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// At least 5 characters ending in ".rexx", any case.
[[nodiscard]] bool IsRexxName(const char *name) noexcept;

// "mm:ss" below an hour, "hh:mm:ss" up to 99 hours, "hhh:mm:ss" above, the
// hours capped at 999 (minutes and seconds stay true). Always terminated
// when size > 0; cut rather than overflowed.
void FormatTimeTo(uint64_t milliseconds, char *buffer, size_t size) noexcept;

// The same text in a buffer of the calling thread, valid until that thread's
// next call.
[[nodiscard]] const char *FormatTime(uint64_t milliseconds) noexcept;

// Which interface shows the playlist: it decides the cap of the time column.
enum class ListTimeStyle { Skinned, ReAction };

// The playlist's time column, "mmm:ss". Skinned: minutes above 999 show as
// "999:99"; ReAction: minutes above 9999 show as "9999:99". In a buffer of the
// calling thread, valid until that thread's next call.
[[nodiscard]] const char *FormatListTime(uint64_t milliseconds, ListTimeStyle style) noexcept;

// The node at 0-based position n, or null when the list is shorter.
[[nodiscard]] exec::Node *GetNthNode(const exec::List *list, uint32_t n) noexcept;

// Inserts a named node into a list kept in ascending strcasecmp order of
// names; a name equal to existing ones (case aside) goes in front of them.
void InsertNodeSorted(exec::List *list, exec::Node *node) noexcept;

// Turns every blank or NUL at the end of a fixed-width field into NUL,
// walking back from the last byte. A width of 0 does nothing.
void TrimTrailingBlanks(char *field, size_t width) noexcept;

// The first string of a block of NUL-separated strings that begins with key,
// ignoring case, or null. Never reads at or past block + length, also when
// the last string is not terminated.
[[nodiscard]] const char *FindLineWithPrefix(const char *block, size_t length, const char *key) noexcept;

// Converts srcLen bytes from the source charset into the target charset,
// writing at most dstLen bytes and no terminator. Characters the target
// cannot show become '?'. Returns 0, or -1 when a charset is unknown, the
// source is malformed or the destination is too small; what was converted
// until then stays in dst.
[[nodiscard]] int ConvertCharset(const char *target, const char *source, char *dst, const char *src, size_t dstLen,
                                 size_t srcLen) noexcept;

// Converts a tag text into the user's character set (the Charset variable,
// "ISO-8859-1" when unset, read afresh at each call). dst is cleared first
// and not terminated when filled to dstLen. A Latin-1 source that the
// user's set would show mostly as '?' is copied raw instead (up to a NUL,
// at most the smaller length) and 0 returned.
int ConvertTagCharset(const char *srcCharset, const char *src, size_t srcLen, char *dst, size_t dstLen) noexcept;

// The skin text code page for the user's character set: 9 for
// "ISO-8859-9" (any case), else 1.
[[nodiscard]] uint16_t CodePageForCharset(const char *charset) noexcept;

// Reads Charset into buffer (at most 30 characters); "ISO-8859-1" when unset.
void ReadUserCharset(char *buffer, size_t size) noexcept;
