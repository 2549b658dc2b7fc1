// Ogg pages made by hand for the tests of an Ogg station's pages: any
// flags, serial and lacing, the body given, the checksum right, as a
// real stream's pages have it; a stream cut off in a page; and two
// logical streams multiplexed into one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline constexpr uint8_t kOggContinued = 0x01;
inline constexpr uint8_t kOggFirst = 0x02;

// A page of the given lacing; body begins with bodyStart and is filled
// with zeros to the lacing's length.
std::string MakeOggPage(uint8_t flags, uint32_t serial, uint32_t sequence, const std::vector<uint8_t> &lacing,
                        std::string_view bodyStart = {});

// The page's checksum computed anew over its bytes (its field cleared
// first).
void StampOggChecksum(std::string &page);

// An Ogg stream cut off in the middle of a page about half way in, as a
// server cuts off its source when it moves its listeners to another.
std::string CutInAPage(const std::string &ogg);

// The pages of an Ogg stream, one after another.
std::vector<std::string> SplitOggPages(const std::string &ogg);

// Two Ogg streams of their own serials as one: the first `after` pages of
// played, then beside's first page, then a page of each in turn, played's
// first. With after 1 both first pages lead, as a multiplexer puts them;
// later, beside's first page comes in the middle of played's link.
// Beside's pages after played's last are left out.
std::string MultiplexOgg(const std::string &played, const std::string &beside, std::size_t after);

} // namespace testsupport
