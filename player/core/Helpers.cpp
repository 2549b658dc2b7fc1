/*
 * Provides string, list and time-text helpers and converts tag texts between character sets. A tag
 * conversion reads the user's charset, decodes the source to UTF-32LE, then encodes that into the
 * target with '?' for whatever it cannot show. The iconv descriptors come from a small cache held
 * by each thread, and the formatted time texts also sit in buffers of the calling thread, so
 * neither needs a lock. Lists and text fields are changed in place and belong to the caller.
 */
#include "player/core/Helpers.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/Dos.h"
#include "player/core/DebugAlloc.h"

namespace {

constexpr const char *kDefaultCharset = "ISO-8859-1";
constexpr size_t kCharsetNameMax = 30;
// The longest text, "999:59:59", takes 10 bytes with its terminator.
constexpr size_t kTimeTextSize = 20;

int ReadCharsetVariable(char *buffer, size_t size) noexcept
{
    return dos::GetVar("Charset", buffer, static_cast<int32_t>(size), dos::GVF_GLOBAL_ONLY);
}

// One iconv descriptor, closed on every path.
class Converter {
public:
    // iconv_open reports failure as (iconv_t)-1, not as null, so Valid() must be asked before the
    // first conversion.
    Converter(const char *to, const char *from) noexcept : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (Valid())
            iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool Valid() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }
    size_t operator()(char **in, size_t *inLeft, char **out, size_t *outLeft) noexcept
    {
        return iconv(cd_, in, inLeft, out, outLeft);
    }

private:
    iconv_t cd_;
};

// iconv_open loads and sets up a conversion, which costs far more than
// converting a tag's short text; tags convert between the same few sets, so
// each thread keeps its last few descriptors. A descriptor handed out is
// reset to its initial state; null when the conversion is unknown.
Converter *OpenConverter(const char *to, const char *from) noexcept
{
    // A used value of 0 marks a slot never filled. The clock is incremented before it is stored,
    // so filled slots start at 1 and empty ones are taken first.
    struct Cached {
        std::string to, from;
        std::unique_ptr<Converter> converter;
        uint64_t used = 0;
    };
    // Four: a conversion holds two at a time, and the least recently used
    // one is replaced, never the one handed out just before.
    thread_local std::array<Cached, 4> cache;
    thread_local uint64_t clock = 0;
    try {
        for (Cached &cached : cache) {
            if (cached.converter && cached.to == to && cached.from == from) {
                // Renewing the stamp on a hit keeps a decoder from being evicted when the encoder
                // is opened right after it.
                cached.used = ++clock;
                (*cached.converter)(nullptr, nullptr, nullptr, nullptr);
                // The cache keeps ownership: the caller must not delete the converter, and a later
                // call on this thread may replace it.
                return cached.converter.get();
            }
        }
        // Opened before any slot is touched, so an unknown charset costs no cached descriptor. The
        // failure itself is not remembered, and the next call tries again.
        auto converter = std::make_unique<Converter>(to, from);
        if (!converter->Valid())
            return nullptr;
        Cached &slot = *std::min_element(cache.begin(), cache.end(),
                                         [](const Cached &a, const Cached &b) { return a.used < b.used; });
        slot.to = to;
        slot.from = from;
        slot.converter = std::move(converter);
        slot.used = ++clock;
        return slot.converter.get();
    } catch (...) {
        return nullptr;
    }
}

// UTF-32LE is the pivot: it lets a character that the target cannot show be
// skipped exactly and replaced by the target's own '?'.
constexpr const char *kPivot = "UTF-32LE";

// Decodes the source into code points. Returns false when the source is
// malformed; what came before the fault is kept.
bool DecodeToPivot(Converter &decode, const char *src, size_t srcLen, std::vector<char> &pivot) noexcept
{
    // Room for one 4-byte unit per source byte and a little spare: 3 bytes of text get 28. A
    // source that expands further is handled by the E2BIG branch.
    pivot.resize(srcLen * 4 + 16);
    char *in = const_cast<char *>(src);
    size_t inLeft = srcLen;
    char *out = pivot.data();
    size_t outLeft = pivot.size();
    bool ok = true;
    while (inLeft > 0) {
        if (decode(&in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG) {
            // Growing may move the storage, so the write position is kept as an offset and the
            // pointer rebuilt from it. The input pointer has already advanced, and decoding
            // resumes where it stopped.
            size_t used = static_cast<size_t>(out - pivot.data());
            pivot.resize(pivot.size() * 2);
            out = pivot.data() + used;
            outLeft = pivot.size() - used;
            continue;
        }
        // Here the input holds an invalid sequence or ends in the middle of one.
        ok = false;
        break;
    }
    // Cuts the vector to the bytes really written, since the encoder takes its size as the input
    // length.
    pivot.resize(static_cast<size_t>(out - pivot.data()));
    return ok;
}

} // namespace

char *DupString(const char *text) noexcept
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(DebugAllocVec(static_cast<uint32_t>(length + 1), exec::MEMF_SHARED, "Helpers", __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

const char *FindTextNoCase(const char *text, const char *pattern) noexcept
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    // Must come before the code below, which reads from pattern + 1 and would otherwise start
    // beyond the terminator.
    if (*pattern == '\0')
        return text;
    int first = std::tolower(static_cast<unsigned char>(*pattern));
    size_t rest = std::strlen(pattern + 1);
    // The cheap first-character test spares most comparisons. strncasecmp stops at the text's NUL,
    // so a pattern longer than what is left cannot read past the end.
    for (const char *at = text; *at != '\0'; ++at) {
        if (std::tolower(static_cast<unsigned char>(*at)) == first && strncasecmp(at + 1, pattern + 1, rest) == 0)
            return at;
    }
    return nullptr;
}

bool IsRexxName(const char *name) noexcept
{
    if (name == nullptr)
        return false;
    size_t length = std::strlen(name);
    // The length test must stay first, or the pointer would start before the name. ".rexx" alone
    // passes.
    return length >= 5 && strcasecmp(name + length - 5, ".rexx") == 0;
}

void FormatTimeTo(uint64_t milliseconds, char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    // Fractions are dropped, not rounded: 59999 ms gives "00:59", and 3725000 ms gives 3725
    // seconds and so "01:02:05".
    unsigned long long seconds = milliseconds / 1000;
    unsigned long long hours = seconds / 3600;
    unsigned long long minutes = (seconds % 3600) / 60;
    unsigned long long rest = seconds % 60;
    if (hours == 0)
        std::snprintf(buffer, size, "%02llu:%02llu", minutes, rest);
    else if (hours <= 99)
        std::snprintf(buffer, size, "%02llu:%02llu:%02llu", hours, minutes, rest);
    else
        std::snprintf(buffer, size, "%03llu:%02llu:%02llu", std::min(hours, 999ULL), minutes, rest);
}

const char *FormatTime(uint64_t milliseconds) noexcept
{
    // Per thread: the play task and the main process format at the same time.
    thread_local char text[kTimeTextSize];
    FormatTimeTo(milliseconds, text, sizeof text);
    return text;
}

const char *FormatListTime(uint64_t milliseconds, ListTimeStyle style) noexcept
{
    thread_local char text[kTimeTextSize];
    unsigned long long seconds = milliseconds / 1000;
    unsigned long long minutes = seconds / 60;
    unsigned long long rest = seconds % 60;
    unsigned long long cap = 0;
    switch (style) {
    case ListTimeStyle::Skinned:
        cap = 999;
        break;
    case ListTimeStyle::ReAction:
        cap = 9999;
        break;
    }
    // Seconds of 99 cannot occur in a real time, so they mark a capped value. 60000000 ms is 1000
    // minutes: "999:99" when skinned, "1000:00" for ReAction.
    if (minutes > cap) {
        minutes = cap;
        rest = 99;
    }
    std::snprintf(text, sizeof text, "%03llu:%02llu", minutes, rest);
    return text;
}

exec::Node *GetNthNode(const exec::List *list, uint32_t n) noexcept
{
    if (list == nullptr)
        return nullptr;
    exec::Node *node = exec::GetHead(list);
    while (node != nullptr && n > 0) {
        node = exec::GetSucc(node);
        --n;
    }
    return node;
}

void InsertNodeSorted(exec::List *list, exec::Node *node) noexcept
{
    if (list == nullptr || node == nullptr)
        return;
    const char *name = node->ln_Name != nullptr ? node->ln_Name : "";
    // Walks back from the tail past every name that is equal or greater. Putting "b" into A, B, C
    // passes C and B and lands behind A; if nothing smaller is found, after is null and the node
    // becomes the head.
    exec::Node *after = exec::GetTail(list);
    while (after != nullptr && strcasecmp(name, after->ln_Name != nullptr ? after->ln_Name : "") <= 0)
        after = exec::GetPred(after);
    exec::Insert(list, node, after);
}

void TrimTrailingBlanks(char *field, size_t width) noexcept
{
    if (field == nullptr)
        return;
    // Stops at the first other byte, so inner blanks stay. A field filled to its full width gets
    // no terminator.
    while (width > 0 && (field[width - 1] == ' ' || field[width - 1] == '\0')) {
        field[width - 1] = '\0';
        --width;
    }
}

const char *FindLineWithPrefix(const char *block, size_t length, const char *key) noexcept
{
    if (block == nullptr || key == nullptr)
        return nullptr;
    size_t keyLength = std::strlen(key);
    size_t offset = 0;
    while (offset < length) {
        const char *line = block + offset;
        size_t left = length - offset;
        // A line cut off by the block's end cannot hold a longer key.
        if (keyLength <= left && strncasecmp(line, key, keyLength) == 0)
            return line;
        const void *end = std::memchr(line, '\0', left);
        if (end == nullptr)
            break;
        // Steps over the NUL: in "AB", NUL, "CD" the second string starts at offset 3. Empty
        // strings between adjacent NULs are passed one at a time.
        offset = static_cast<size_t>(static_cast<const char *>(end) - block) + 1;
    }
    return nullptr;
}

int ConvertCharset(const char *target, const char *source, char *dst, const char *src, size_t dstLen,
                   size_t srcLen) noexcept
{
    if (target == nullptr || source == nullptr || dst == nullptr || (src == nullptr && srcLen > 0))
        return -1;
    Converter *const decoder = OpenConverter(kPivot, source);
    if (decoder == nullptr)
        return -1;
    // The decoder pointer stays valid across this call because its slot is the most recently used
    // of the four.
    Converter *const encoder = OpenConverter(target, kPivot);
    if (encoder == nullptr)
        return -1;
    Converter &decode = *decoder;
    Converter &encode = *encoder;
    // Tested after both converters are open, so an unknown charset yields -1 even for an empty
    // text.
    if (dstLen == 0 || srcLen == 0)
        return 0;

    std::vector<char> pivot;
    // A malformed source does not stop the work: the part before the fault is still encoded, and
    // -1 is returned at the end.
    bool wellFormed = DecodeToPivot(decode, src, srcLen, pivot);

    // The target's own spelling of '?'.
    char question[8];
    size_t questionLength = 0;
    {
        char32_t mark = U'?';
        // One UTF-32LE unit, low byte first. The encoded length depends on the target, for example
        // two bytes in UTF-16LE.
        char markBytes[4] = {static_cast<char>(mark), 0, 0, 0};
        char *in = markBytes;
        size_t inLeft = sizeof markBytes;
        char *out = question;
        size_t outLeft = sizeof question;
        if (encode(&in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
            return -1;
        questionLength = static_cast<size_t>(out - question);
        // Returns the encoder to its initial state so that the real text does not start in a state
        // left by the question mark.
        encode(nullptr, nullptr, nullptr, nullptr);
    }

    char *in = pivot.data();
    size_t inLeft = pivot.size();
    char *out = dst;
    size_t outLeft = dstLen;
    while (inLeft > 0) {
        if (encode(&in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        // Only a character the target lacks is replaced; a full destination ends the conversion,
        // with the text so far left in dst.
        if (errno != EILSEQ || outLeft < questionLength)
            return -1;
        // Replaces exactly one 4-byte unit and goes on behind it. A euro sign followed by "a"
        // going to ISO-8859-1 fails on the first unit, writes '?', then converts the rest to give
        // "?a".
        std::memcpy(out, question, questionLength);
        out += questionLength;
        outLeft -= questionLength;
        in += 4;
        inLeft -= std::min<size_t>(inLeft, 4);
    }
    // Flush a stateful target's closing sequence, if it has one.
    if (encode(nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        return -1;
    return wellFormed ? 0 : -1;
}

void ReadUserCharset(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    char name[kCharsetNameMax + 1];
    // Zero or a negative result means no usable value, and the default is taken.
    if (ReadCharsetVariable(name, sizeof name) > 0)
        std::snprintf(buffer, size, "%s", name);
    else
        std::snprintf(buffer, size, "%s", kDefaultCharset);
}

int ConvertTagCharset(const char *srcCharset, const char *src, size_t srcLen, char *dst, size_t dstLen) noexcept
{
    if (dst == nullptr)
        return -1;
    // Cleared before the remaining checks, so a failed call leaves no old text in dst.
    std::memset(dst, 0, dstLen);
    if (srcCharset == nullptr || (src == nullptr && srcLen > 0))
        return -1;
    char target[kCharsetNameMax + 1];
    ReadUserCharset(target, sizeof target);
    int result = ConvertCharset(target, srcCharset, dst, src, dstLen, srcLen);
    // Only this exact spelling goes on to the raw copy test; for other sources the conversion
    // result is final, including -1.
    if (std::strcmp(srcCharset, "ISO-8859-1") != 0)
        return result;

    size_t n = std::min(srcLen, dstLen);
    size_t nonBlank = 0;
    for (size_t i = 0; i < n; ++i)
        nonBlank += src[i] != ' ';
    // Counts question marks that the source does not have at the same position, so a title's own
    // '?' is not taken for a lost character.
    size_t questions = 0;
    for (size_t i = 0; i < dstLen; ++i)
        questions += dst[i] == '?' && (i >= srcLen || src[i] != '?');
    // With 9 non-blank bytes the limit is 4: three new question marks keep the converted text,
    // four switch to the raw bytes.
    if (questions < nonBlank / 2)
        return result;

    // Raw bytes, never more than n of them: tag sources are often not
    // terminated.
    std::memset(dst, 0, dstLen);
    // The search is bounded by n, and a NUL found there ends the copy early; the rest of dst stays
    // zero from the clearing above.
    const void *nul = std::memchr(src, '\0', n);
    size_t copy = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - src) : n;
    std::memcpy(dst, src, copy);
    return 0;
}

uint16_t CodePageForCharset(const char *charset) noexcept
{
    return charset != nullptr && strcasecmp(charset, "ISO-8859-9") == 0 ? 9 : 1;
}

