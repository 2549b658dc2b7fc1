// The file-information window of both interfaces: the path or stream
// address, the tag texts, six property rows and the cover picture. Main
// reaches it through the interface record (PlayerInterface.h); this is its
// record and what its tests reach.
//
// Threads: the main process builds, shows, hides, closes and drains it; the
// draw task also fills it (UpdateInfoWindow, UpdateInfoWindowBuffer). The
// object and its gadgets are tested and used only under InfoLock, which the
// closing takes around the disposal too, so an update never reaches a
// window that is gone. Call the updates without PlaylistLock's holders
// waiting on InfoLock: they take PlaylistLock first (for the path), then
// InfoLock.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/reaction/Reaction.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct TrackTags;

// Gadget ids: 1 path, 2..11 the tag fields, 12 the comment, 13 the cover.
enum InfoGadget : uint16_t {
    kInfoPath = 1, kInfoArtist, kInfoTitle, kInfoAlbum, kInfoYear, kInfoGenre, kInfoTrack, kInfoDisc,
    kInfoPerformer, kInfoComposer, kInfoUrl, kInfoComment, kInfoCover,
};
inline constexpr std::size_t kInfoGadgetCount = 14;
inline constexpr std::size_t kInfoRowCount = 6;

struct InfoWindowRecord {
    reaction::Object *object = nullptr;
    // The open window; other tasks may read it.
    std::atomic<gui::Window *> window{nullptr};
    std::array<reaction::Object *, kInfoGadgetCount> gadgets{};
    reaction::Object *properties = nullptr;
    // The cover bitmap the image shows, CoverSize square.
    gui::BitMapPtr cover;
    int32_t coverSize = 100;
    exec::List rows;
    std::vector<reaction::ColumnInfo> columns;
    // "Size ", "Length ", "Standard ", "Bitrate ", "Tracks ", "Format ",
    // "Decoder ", "Buffer ".
    std::array<std::string, 8> labels;
    std::vector<std::pair<uint16_t, std::string>> hints;
};
extern InfoWindowRecord InfoWin;

// The track text cut at the first "/" among its first four characters
// ("3/12" -> "3"), in place.
void CutTrackNumber(char *track, std::size_t size) noexcept;
// The genre field: the tag's text, else the name of ID3 genre byte - 1
// (as an unsigned byte: 0 gives "undefined").
[[nodiscard]] std::string InfoGenreText(const TrackTags &tags);
// A new cover bitmap, size pixels square, with the picture of tagCover
// stretched into it, else the picture of fallback; null when neither
// decodes (the window then keeps the cover it shows). Decoded from memory.
[[nodiscard]] gui::BitMapPtr MakeCoverBitMap(std::span<const uint8_t> tagCover, std::span<const uint8_t> fallback,
                                             int32_t size) noexcept;
// The built-in JPEG cover pictures (generated into the build).
[[nodiscard]] std::span<const uint8_t> BuiltInCoverPicture(bool stream) noexcept;
