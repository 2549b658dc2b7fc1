// The play task's opening of a network entry: the stream layer opens the
// URL, and the content kind it reports picks the decoder, or a playlist
// body replaces the playlist.
#pragma once

#include <cstdint>

// Opens the play task's entry path as a stream (the play task's record:
// EntryPath, ErrorText, Decoder, PlayTrackInfo, PlayTrackTags). Audio:
// the decoder of the kind takes the stream over, EntryOpen becomes 1 and
// the station's tags are read from the answer head (an Ogg station's
// comments over them). An Ogg station's header packets are read whole
// first (ReadOggStationHeaders). A playlist body (at
// most 64 KB) replaces the playlist under PlaylistLock with its http(s)
// entries when it holds any (local names and scripts are dropped) (TrackInfo error 1, CurrentIndex 0, EntryCount the new count);
// an empty or unreadable one leaves the list alone. Unknown content is
// error 7. StreamKind becomes the content kind; a failed open leaves it 1.
// Every path that does not hand the stream to a decoder closes it.
void OpenStreamEntry(uint32_t index) noexcept;
