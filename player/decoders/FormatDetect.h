// Format detection from a file's name and first bytes. The result only
// chooses where the play task starts: every decoder still checks the file
// when it opens it, and Unknown makes the play task try them all.
#pragma once

#include "player/decoders/DecoderContract.h"
#include "player/core/StreamSupport.h"

#include <cstdint>
#include <span>

// The caller flag: only the play task has the decoder plug-ins asked.
inline constexpr int kDetectForScan = 0;
inline constexpr int kDetectForPlay = 1;

inline constexpr std::size_t kDetectHeaderSize = 64;

// True for a plain file, also behind a link: one that reads without
// blocking. A pipe, device or socket could hold its reader for good and is
// treated as a file that cannot be opened.
[[nodiscard]] bool IsPlainFile(const char *name) noexcept;

// Detects name's format. A URL gives Unknown without touching the file; an
// unreadable file, or one that is not plain, gives Unknown. Sets this
// task's TagSkipOffset.
[[nodiscard]] FormatIndex DetectFileFormat(int caller, const char *name) noexcept;

// The same over an open stream positioned at 0 (name still counts for the
// name rules). The stream is left at the first byte after an ID3v2 tag, or
// at the end of the last test made.
[[nodiscard]] FormatIndex DetectStreamFormat(int caller, const char *name,
                                             StreamHandle *stream) noexcept;

// The size of a leading ID3v2 tag including its 10-byte header, as the last
// detection in this task found it; 0 for none. The FLAC opener starts there.
[[nodiscard]] uint64_t TagSkipOffset() noexcept;

// True when header starts with a plausible MPEG audio frame header. stream
// stands at that header; it is moved one frame ahead to look for a second
// header when the byte there is 0xFF.
[[nodiscard]] bool IsMpegAudioData(std::span<const uint8_t, kDetectHeaderSize> header,
                                   StreamHandle *stream) noexcept;
