// Ogg pages made by hand for the tests of an Ogg station's pages: any
// flags, serial and lacing, the body given, the checksum right, as a
// real stream's pages have it; and a stream cut off in a page.
#pragma once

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

} // namespace testsupport
