/*
 * Makes, cuts, splits and interleaves Ogg pages held in strings. A page is a 27-byte header, a
 * lacing table whose size is in byte 26, and a body as long as the table's sum; the functions that
 * walk a stream find the next page from these alone and check neither the "OggS" mark nor the
 * checksum.
 */
#include "support/OggPageWriter.h"

#include "player/playback/OggPages.h"

#include <algorithm>
#include <span>

namespace testsupport {

namespace {

void PutLittleEndian(std::string &page, std::size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        page[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

void StampOggChecksum(std::string &page)
{
    // The checksum field is bytes 22 to 25, so anything shorter than a full header is left as it
    // is.
    if (page.size() < 27)
        return;
    const auto bytes = std::span(reinterpret_cast<const uint8_t *>(page.data()), page.size());
    PutLittleEndian(page, 22, OggPageChecksum(bytes), 4);
}

// Lacing {255, 10} gives a body of 265 bytes; a longer bodyStart is cut to that. The segment count
// is one byte, so lacing may hold at most 255 entries.
std::string MakeOggPage(uint8_t flags, uint32_t serial, uint32_t sequence, const std::vector<uint8_t> &lacing,
                        std::string_view bodyStart)
{
    std::string page(27, '\0');
    page.replace(0, 4, "OggS");
    page[5] = static_cast<char>(flags);
    PutLittleEndian(page, 14, serial, 4);
    PutLittleEndian(page, 18, sequence, 4);
    page[26] = static_cast<char>(lacing.size());
    std::size_t body = 0;
    for (const uint8_t l : lacing) {
        page += static_cast<char>(l);
        body += l;
    }
    std::string content(bodyStart.substr(0, body));
    content.resize(body, '\0');
    page += content;
    // Stamped last, because the checksum covers the header, the table and the body.
    StampOggChecksum(page);
    return page;
}

std::string CutInAPage(const std::string &ogg)
{
    std::size_t at = 0;
    std::size_t page = 0;
    while (at + 27 <= ogg.size()) {
        const auto segments = static_cast<uint8_t>(ogg[at + 26]);
        page = 27 + std::size_t{segments};
        for (std::size_t i = 0; i < segments && at + 27 + i < ogg.size(); ++i)
            page += static_cast<uint8_t>(ogg[at + 27 + i]);
        // Stops at the first page that reaches the half. With four pages of 100 bytes that is the
        // second, and the cut falls at 100 + 50 = 150.
        if (at + page >= ogg.size() / 2)
            break;
        at += page;
    }
    return ogg.substr(0, std::min(ogg.size(), at + page / 2));
}

// Needs a stream that starts on a page and has whole lacing tables. A tail under 27 bytes is
// dropped.
std::vector<std::string> SplitOggPages(const std::string &ogg)
{
    std::vector<std::string> pages;
    for (std::size_t at = 0; at + 27 <= ogg.size();) {
        const auto segments = static_cast<uint8_t>(ogg[at + 26]);
        std::size_t size = 27 + std::size_t{segments};
        for (std::size_t i = 0; i < segments; ++i)
            size += static_cast<uint8_t>(ogg[at + 27 + i]);
        pages.push_back(ogg.substr(at, size));
        at += size;
    }
    return pages;
}

std::string MultiplexOgg(const std::string &played, const std::string &beside, std::size_t after)
{
    const std::vector<std::string> ours = SplitOggPages(played);
    const std::vector<std::string> theirs = SplitOggPages(beside);
    std::string muxed;
    std::size_t next = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Pages A0 A1 A2 and B0 B1 with after = 1 give A0 B0 A1 B1 A2. If after is not below the
        // number of played pages, none of beside's go in.
        if (i >= after && next < theirs.size())
            muxed += theirs[next++];
        muxed += ours[i];
    }
    return muxed;
}

} // namespace testsupport
