// Decoder plug-ins (FormatIndex::Plugin): shared objects
// "PROGDIR:Plugins/#?.tnplug" with the interface of shared/TNPlug.h, loaded
// at start-up (at most 128) and asked in load order whether they take a
// file. One plug-in file plays at a time; its state is this unit's record.
// The plug-in table is built before the other tasks start and only read
// afterwards, so the scanner may test and read tags while a file plays.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxTNPlugs = 128;
inline constexpr std::size_t kTNPlugProbeBytes = 1280;

// Loads the plug-ins of a drawer (LoadTNPlugs: "PROGDIR:Plugins"). A file
// that cannot be opened as a library shows "Plugin %s returned an
// error\nand can not be loaded." and the scan goes on; one without the
// interface, or whose Info answers null, is left out quietly. A missing
// drawer loads nothing and shows nothing. Returns the number loaded.
std::size_t LoadTNPlugs() noexcept;
std::size_t LoadTNPlugsFrom(std::string_view drawer) noexcept;
void UnloadTNPlugs() noexcept;

// The first plug-in (in load order) whose Test takes the file's first 1280
// bytes; -1 when none does, and always for a URL.
[[nodiscard]] int FindTNPlugForFile(const char *name) noexcept;
[[nodiscard]] bool IsTNPlugFile(const char *name) noexcept;

// Opens path through the plug-in that takes it. TrackInfo: length, rate,
// channels and bitrate from the plug-in, size the file size, version 2,
// mode 3 for one channel, seekable when the plug-in says it can seek.
[[nodiscard]] bool OpenTNPlugFile(TrackInfo &info, const char *path) noexcept;
// Frames of min(channels, 2) samples, taken from the plug-in's blocks;
// frames left of a block come first in the next call. Fewer than wanted at
// the end, and always 0 after a failed restart.
[[nodiscard]] std::uint32_t DecodeTNPlug(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
// A seeking plug-in seeks; any other serves only second 0, by opening the
// file anew. Frames of the old block are dropped either way.
void SeekTNPlug(TrackInfo &info, std::uint32_t seconds) noexcept;
void CloseTNPlug() noexcept;
// The playing plug-in's name, "TNPlug" when it gives none.
[[nodiscard]] std::string_view TNPlugName() noexcept;

// Title, artist, album, genre (127 characters each) and comment (255) from
// the plug-in, trailing blanks removed, an empty artist as " "; the
// decoder is the plug-in's file name. True when a plug-in opened the file.
[[nodiscard]] bool ReadTNPlugTags(const char *path, TrackTags &tags) noexcept;
[[nodiscard]] bool TNPlugInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept;

// "|ext" for each extension of each loaded plug-in (letters only, lower
// case; ".hvt" also gives "|hvl"), keeping the pattern below capacity.
void AppendTNPlugPatternsOf(std::string_view extensions, std::string &pattern, std::size_t capacity) noexcept;
// The same for every loaded plug-in with a non-empty extension list, in
// load order: the file requester's pattern that the configuration builds.
void AppendTNPlugPatterns(std::string &pattern, std::size_t capacity) noexcept;
