// Tracker modules (FormatIndex::Module, and FormatIndex::Packed for
// PowerPacker- or XPK-packed data) rendered by the libmodplug interface from
// a copy of the whole (unpacked) file in memory. One module plays at a time;
// its state is this unit's ModuleState. ModuleInfo loads a module of its own.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>
#include <string_view>

struct StreamHandle;

// Frames per ModPlug_Read; a wanted remainder below this is not rendered.
inline constexpr std::uint32_t kModuleBlockFrames = 1152;

// Loads path (never a URL): read whole, unpacked from PowerPacker or XPK,
// accepted by name or signature, then by the loader. TrackInfo: length in
// ms, size the unpacked size, version 2, rate 44100, channels 2, mode 0, the
// bitrate field the module's channel count, seekable 1. XPK data of a
// packer we do not have leaves its name in message.
[[nodiscard]] bool OpenModule(TrackInfo &info, const char *path, OpenErrorText *message) noexcept;
// As OpenModule on bytes read whole from stream (which stays the caller's);
// name decides the name test.
[[nodiscard]] bool OpenModuleStream(TrackInfo &info, StreamHandle *stream, const char *name,
                                    OpenErrorText *message) noexcept;
// Renders blocks of 1152 stereo frames while at least that many are wanted;
// fewer than wanted at the end of the song.
[[nodiscard]] std::uint32_t DecodeModule(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
void SeekModule(std::uint32_t seconds) noexcept;
void CloseModule() noexcept;
// The playing module: length; for all but plain ProTracker modules up to
// four sample names as the comment, the title, and the song message in
// place of the comment. False when the module has no name.
[[nodiscard]] bool ReadModuleTags(TrackTags &tags) noexcept;
// Scanner: length in seconds and, when asked, the tags; true when the file
// is a playable module.
[[nodiscard]] bool ModuleInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept;

// The playing module's tracker format: the short name below width, the
// long one from its threshold on ("XM" at 8, "Fasttracker II" at 17).
[[nodiscard]] std::string_view ModuleTypeName(std::size_t width) noexcept;
[[nodiscard]] std::string_view ModuleTypeNameOf(int moduleType, std::size_t width) noexcept;

// The file part of name begins or ends with a tracker extension ("mod.x",
// "x.XM"), ignoring case.
[[nodiscard]] bool IsModuleName(const char *name) noexcept;
// A tracker signature in the data.
[[nodiscard]] bool IsModuleData(std::span<const std::uint8_t> data) noexcept;
