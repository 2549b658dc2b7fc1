// Fonts: the font list (built-in and program-built strike fonts), scalable
// DejaVu faces through FreeType, and text drawing and measuring for both.
#include "platform/gui/GuiInternal.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <strings.h>

namespace gui {

constexpr const char *kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char *kFallbackFace = "DejaVuSans";

namespace {

// FreeType, mapped when a scalable face is first opened, which a headless
// run, drawing with the built-in font, never does.
struct FreeTypeFunctions {
    TARNVALE_FREETYPE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const FreeTypeFunctions *LoadFreeType() noexcept
{
    // The one list of functions makes both the table's members and these lookups, so a function
    // added to the list is declared and resolved together. The lambda's result tells the loader
    // whether the table can be used.
    return late::Load<FreeTypeFunctions>(late::kSonameFreeType, [](void *handle, FreeTypeFunctions &t) {
        bool ok = true;
        TARNVALE_FREETYPE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once a FreeType library was made, which took the table.
const FreeTypeFunctions &FreeType() noexcept
{
    return *LoadFreeType();
}

} // namespace

struct Glyph {
    std::int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    // One byte per pixel, width times rows, packed without padding between rows. It is empty for a
    // glyph without ink, such as a space, which still has an advance.
    std::vector<std::uint8_t> coverage;
};

// A scalable face at one pixel size. FreeType faces are not thread-safe, so
// every use takes the face's lock (innermost, after the port's lock).
struct FontImpl {
    std::mutex lock;
    FT_Face face = nullptr;
    std::map<char32_t, Glyph> glyphs;
    // How often OpenScaled handed the font out and CloseFont has not yet taken it back. It changes
    // under the font list's lock and this face's lock, taken in that order.
    int opens = 0;
    std::string key;
    ~FontImpl()
    {
        if (face)
            FreeType().FT_Done_Face(face);
    }
};

namespace {

using Guard = std::lock_guard<std::mutex>;

struct FontState {
    std::mutex lock;
    FT_Library library = nullptr;
    // Plain pointers: the list does not own these fonts, so a program must call RemFont before it
    // frees one.
    std::vector<TextFont *> added;                        // AddFont, in order
    std::map<std::string, std::unique_ptr<TextFont>> scaled; // by file and size
    bool hostFonts = false;
};
FontState gFonts;

// The sizes are compared first because string views need not end in a zero byte, and strncasecmp
// is then held to that length. Only letter case is ignored.
bool SameName(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The caller must hold the face's lock, since loading overwrites the face's single glyph slot. The
// pointer stays good while the font lives, because map nodes do not move as others are added. A
// glyph that fails to load is not remembered and is tried again next time.
const Glyph *LoadGlyph(FontImpl &impl, char32_t c) noexcept
{
    auto it = impl.glyphs.find(c);
    if (it != impl.glyphs.end())
        return &it->second;
    if (FreeType().FT_Load_Char(impl.face, FT_ULong(c), FT_LOAD_RENDER) != 0)
        return nullptr;
    const FT_GlyphSlot slot = impl.face->glyph;
    Glyph g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = std::int32_t(slot->bitmap.width);
    g.rows = std::int32_t(slot->bitmap.rows);
    // FreeType counts the advance in 64ths of a pixel, and adding 32 rounds to the nearest: 480,
    // which is 7.5 pixels, becomes 512 >> 6 = 8.
    g.advance = std::int32_t((slot->advance.x + 32) >> 6);
    try {
        g.coverage.resize(std::size_t(g.width) * std::size_t(g.rows));
        // Rows are copied one at a time because FreeType's pitch may be larger than the width,
        // while the kept copy has no padding.
        for (std::int32_t y = 0; y < g.rows; ++y)
            std::memcpy(&g.coverage[std::size_t(y) * g.width], slot->bitmap.buffer + y * slot->bitmap.pitch,
                        std::size_t(g.width));
        return &impl.glyphs.emplace(c, std::move(g)).first->second;
    } catch (...) {
        return nullptr;
    }
}

// Advance of one character, and its strike index (-1 when not in the font).
std::int32_t StrikeAdvance(const TextFont &f, char32_t c, int &index) noexcept
{
    // A character outside loChar..hiChar still advances by xSize, so it leaves a gap in the text
    // instead of closing it up.
    index = (c >= f.loChar && c <= f.hiChar) ? int(c - f.loChar) : -1;
    if (index < 0)
        return f.xSize;
    const std::int32_t space = f.charSpace ? f.charSpace[index] : f.xSize;
    const std::int32_t kern = f.charKern ? f.charKern[index] : 0;
    return space + kern;
}

Argb Blend(Argb under, Argb over, std::uint32_t a) noexcept
{
    if (a >= 255)
        return over;
    // Weighs the two colours by coverage, with 127 added to round to the nearest. White over black
    // at coverage 128 gives (255 * 128 + 127) / 255 = 128.
    const auto mix = [a](std::uint32_t u, std::uint32_t o) { return (o * a + u * (255 - a) + 127) / 255; };
    return 0xFF000000u | (mix((under >> 16) & 0xFF, (over >> 16) & 0xFF) << 16) |
           (mix((under >> 8) & 0xFF, (over >> 8) & 0xFF) << 8) | mix(under & 0xFF, over & 0xFF);
}

void DrawStrikeChar(const TextFont &f, const Target &t, int index, std::int32_t x, std::int32_t y,
                    Argb fg) noexcept
{
    if (!f.charData || !f.charLoc)
        return;
    // charLoc holds a pair for each character: the bit where its columns start in every row of the
    // strike, and its width in bits.
    const std::uint32_t offset = f.charLoc[2 * index], width = f.charLoc[2 * index + 1];
    const std::int32_t kern = f.charKern ? f.charKern[index] : 0;
    const std::int32_t top = y - f.baseline;
    for (std::uint32_t row = 0; row < f.ySize; ++row) {
        for (std::uint32_t bx = 0; bx < width; ++bx) {
            const std::size_t bit = offset + bx;
            // The leftmost pixel is the highest bit of a byte. Bit 13 of a row is in its byte 1
            // under the mask 0x80 >> 5 = 0x04. The bound below is checked only if the font states
            // its data size.
            const std::size_t byte = std::size_t(row) * f.modulo + bit / 8;
            if (f.charDataSize != 0 && byte >= f.charDataSize)
                return;
            if (f.charData[byte] & (0x80 >> (bit % 8)))
                PutPixel(t, x + kern + std::int32_t(bx), top + std::int32_t(row), fg);
        }
    }
}

void DrawScaledChar(const Glyph &g, const Target &t, std::int32_t x, std::int32_t y, Argb fg) noexcept
{
    // FreeType's top is measured up from the baseline line; our baseline is a pixel row.
    const std::int32_t top = y + 1 - g.top;
    // A glyph with top 9 and 9 rows drawn at y 20 starts at row 12 and ends on the baseline row,
    // 20. The clip and shape are tested here because blending reads the pixel beneath, which
    // PutPixel is not used for.
    for (std::int32_t row = 0; row < g.rows; ++row) {
        const std::int32_t py = top + row;
        if (py < t.y0 || py > t.y1)
            continue;
        for (std::int32_t col = 0; col < g.width; ++col) {
            const std::int32_t px = x + g.left + col;
            const std::uint8_t a = g.coverage[std::size_t(row) * g.width + col];
            if (a == 0 || px < t.x0 || px > t.x1)
                continue;
            const std::size_t i = std::size_t(py) * t.width + px;
            if (t.shape && t.shape[i] == 0)
                continue;
            t.pixels[i] = Blend(t.pixels[i], fg, a);
        }
    }
}

// Finds or makes the face for a name and size, and counts one open for the caller, who gives it
// back with CloseFont. Returns null if FreeType or the face cannot be had.
TextFont *OpenScaled(const TextAttr &attr) noexcept
{
    std::string stem = attr.name;
    if (stem.size() > 5 && SameName(std::string_view(stem).substr(stem.size() - 5), ".font"))
        stem.resize(stem.size() - 5);
    std::error_code ec;
    // A slash is refused so that the name stays within the font directory. An unknown name becomes
    // the fallback before the key is made, so all unknown names of one size share a single face.
    if (stem.empty() || stem.find('/') != std::string::npos ||
        !std::filesystem::is_regular_file(kFontDir + stem + ".ttf", ec))
        stem = kFallbackFace;
    const int size = std::clamp<int>(attr.ySize ? attr.ySize : 13, 4, 255);
    const std::string key = stem + "/" + std::to_string(size);
    // Held until the new font is in the map, so two threads asking for the same key cannot both
    // make it. It also keeps calls that use the shared FreeType library apart.
    Guard g(gFonts.lock);
    if (auto it = gFonts.scaled.find(key); it != gFonts.scaled.end()) {
        Guard fg(it->second->impl->lock);
        ++it->second->impl->opens;
        return it->second.get();
    }
    // LoadFreeType is tested first because FreeType() uses its result unchecked. A failure leaves
    // the library null, so a later open tries again.
    if (!gFonts.library && (LoadFreeType() == nullptr || FreeType().FT_Init_FreeType(&gFonts.library) != 0)) {
        gFonts.library = nullptr;
        return nullptr;
    }
    try {
        auto impl = std::make_shared<FontImpl>();
        const std::string path = kFontDir + stem + ".ttf";
        if (FreeType().FT_New_Face(gFonts.library, path.c_str(), 0, &impl->face) != 0) {
            impl->face = nullptr;
            return nullptr;
        }
        FreeType().FT_Set_Pixel_Sizes(impl->face, 0, FT_UInt(size));
        const FT_Size_Metrics &m = impl->face->size->metrics;
        // Metrics are in 64ths too, but these round up so the cell holds the whole height: an
        // ascender of 800, or 12.5 pixels, gives 13. The descender is negative and is turned round
        // first.
        const std::int32_t ascent = std::int32_t((m.ascender + 63) >> 6);
        const std::int32_t descent = std::int32_t((-m.descender + 63) >> 6);
        auto font = std::make_unique<TextFont>();
        font->name = stem + ".font";
        font->ySize = std::uint16_t(ascent + descent);
        font->xSize = std::uint16_t((m.max_advance + 63) >> 6);
        // The baseline is the last row above FreeType's baseline line, hence one less than the
        // ascent.
        font->baseline = std::uint16_t(std::max(0, ascent - 1));
        font->style = attr.style;
        font->flags = FPF_DISKFONT | FPF_PROPORTIONAL | FPF_DESIGNED;
        impl->opens = 1;
        impl->key = key;
        font->impl = std::move(impl);
        return gFonts.scaled.emplace(key, std::move(font)).first->second.get();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

namespace {

// Glyphs may reach past their cells: a slanted or wide glyph beyond the
// advance at either end, an accent above the font's ascent.
void FontsWidenToInk(TextFont &font, std::string_view text, TextExtentInfo &info) noexcept
{
    const auto widen = [&info](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        info.minX = std::min(info.minX, x0);
        info.maxX = std::max(info.maxX, x1);
        info.minY = std::min(info.minY, y0);
        info.maxY = std::max(info.maxY, y1);
    };
    std::int32_t x = 0;
    if (font.impl && font.impl->face) {
        Guard g(font.impl->lock);
        for (std::size_t pos = 0; pos < text.size();) {
            const Glyph *glyph = LoadGlyph(*font.impl, NextChar(text, pos));
            if (!glyph)
                continue;
            // As DrawScaledChar places it, from the baseline row.
            if (glyph->width > 0 && glyph->rows > 0)
                widen(x + glyph->left, 1 - glyph->top, x + glyph->left + glyph->width - 1, glyph->rows - glyph->top);
            x += glyph->advance;
        }
        return;
    }
    for (std::size_t pos = 0; pos < text.size();) {
        int index;
        const std::int32_t advance = StrikeAdvance(font, NextChar(text, pos), index);
        if (index >= 0 && font.charLoc && font.charLoc[2 * index + 1] > 0) {
            const std::int32_t left = x + (font.charKern ? font.charKern[index] : 0);
            // A strike glyph has exactly the font's rows, so it can reach out only sideways; the
            // vertical bounds are passed back unchanged.
            widen(left, info.minY, left + font.charLoc[2 * index + 1] - 1, info.maxY);
        }
        x += advance;
    }
}

} // namespace

// Reads one UTF-8 character at pos and moves pos past it. pos must be below the size. It moves by
// at least one byte whatever the input, which is what ends the callers' loops.
char32_t NextChar(std::string_view s, std::size_t &pos) noexcept
{
    const auto b0 = std::uint8_t(s[pos]);
    const int extra = b0 >= 0xF0 && b0 < 0xF5   ? 3
                      : b0 >= 0xE0 && b0 < 0xF0 ? 2
                      : b0 >= 0xC2 && b0 < 0xE0 ? 1
                                                : 0;
    // A plain byte, a byte that cannot start a sequence and a sequence cut off by the end of the
    // text are each taken as one character.
    if (extra == 0 || pos + std::size_t(extra) >= s.size()) {
        ++pos;
        return b0;
    }
    // The mask keeps the first byte's payload. For C3 A9, extra is 1, C3 & 1F is 3, and (3 << 6) |
    // 29 gives E9.
    char32_t c = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto b = std::uint8_t(s[pos + std::size_t(i)]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return b0; // not UTF-8: one Latin-1 byte
        }
        c = (c << 6) | (b & 0x3F);
    }
    pos += std::size_t(extra) + 1;
    return c;
}

std::int32_t MeasureText(TextFont *font, std::string_view text) noexcept
{
    if (!font)
        font = const_cast<TextFont *>(BuiltinFont());
    std::int32_t width = 0;
    if (font->impl && font->impl->face) {
        Guard g(font->impl->lock);
        for (std::size_t pos = 0; pos < text.size();)
            if (const Glyph *glyph = LoadGlyph(*font->impl, NextChar(text, pos)))
                width += glyph->advance;
        return width;
    }
    int index;
    for (std::size_t pos = 0; pos < text.size();)
        width += StrikeAdvance(*font, NextChar(text, pos), index);
    return width;
}

void DrawTextLocked(RastPort *rp, const Target &t, std::string_view text) noexcept
{
    TextFont *font = rp->font ? rp->font : const_cast<TextFont *>(BuiltinFont());
    const std::int32_t y = rp->cpY;
    std::int32_t x = rp->cpX;
    if (rp->mode == JAM2 && t.pixels) {
        // MeasureText takes the face's lock itself, and that mutex is not recursive, so the
        // background must be painted before the lock is taken below. Doing it first also keeps it
        // from covering the glyphs.
        const std::int32_t w = MeasureText(font, text);
        for (std::int32_t py = y - font->baseline; py < y - font->baseline + font->ySize; ++py)
            for (std::int32_t px = x; px < x + w; ++px)
                PutPixel(t, px, py, rp->bg);
    }
    if (font->impl && font->impl->face) {
        Guard g(font->impl->lock);
        for (std::size_t pos = 0; pos < text.size();) {
            const Glyph *glyph = LoadGlyph(*font->impl, NextChar(text, pos));
            if (!glyph)
                continue;
            if (t.pixels)
                DrawScaledChar(*glyph, t, x, y, rp->fg);
            x += glyph->advance;
        }
    } else {
        for (std::size_t pos = 0; pos < text.size();) {
            int index;
            const std::int32_t advance = StrikeAdvance(*font, NextChar(text, pos), index);
            if (index >= 0 && t.pixels)
                DrawStrikeChar(*font, t, index, x, y, rp->fg);
            x += advance;
        }
    }
    // The pen moves past the text even without a target to draw on.
    rp->cpX = x;
}

TextFont *OpenFont(const TextAttr &attr) noexcept
{
    {
        Guard g(gFonts.lock);
        // The newest registration of a name wins, whatever height it was built at.
        for (auto it = gFonts.added.rbegin(); it != gFonts.added.rend(); ++it)
            if (SameName((*it)->name, attr.name))
                return *it;
    }
    if (SameName(attr.name, BuiltinFont()->name))
        return const_cast<TextFont *>(BuiltinFont());
    return nullptr;
}

// Registered fonts and the built-in one come first. With host fonts off, an unknown name gets the
// built-in font, not null. The flag is read in its own block because OpenScaled takes the same
// lock.
TextFont *OpenDiskFont(const TextAttr &attr) noexcept
{
    if (TextFont *font = OpenFont(attr))
        return font;
    bool host;
    {
        Guard g(gFonts.lock);
        host = gFonts.hostFonts;
    }
    if (!host)
        return const_cast<TextFont *>(BuiltinFont());
    return OpenScaled(attr);
}

TextFont *OpenScalableFont(const TextAttr &attr) noexcept { return OpenScaled(attr); }

// Fonts without an impl, such as strike fonts, are not counted, so closing them does nothing. The
// last close of a scaled font destroys it, and the pointer must not be used afterwards.
void CloseFont(TextFont *font) noexcept
{
    if (!font || !font->impl)
        return;
    Guard g(gFonts.lock);
    auto it = gFonts.scaled.find(font->impl->key);
    if (it == gFonts.scaled.end() || it->second.get() != font)
        return;
    // The face's lock is let go before the erase, since the erase can destroy the mutex along with
    // the font.
    bool last;
    {
        Guard fg(font->impl->lock);
        last = --font->impl->opens <= 0;
    }
    if (last)
        gFonts.scaled.erase(it);
}

void AddFont(TextFont *font) noexcept
{
    if (!font)
        return;
    Guard g(gFonts.lock);
    // A font already in the list keeps its place; adding it again does not make it the newest.
    if (std::find(gFonts.added.begin(), gFonts.added.end(), font) == gFonts.added.end())
        gFonts.added.push_back(font);
}

void RemFont(TextFont *font) noexcept
{
    Guard g(gFonts.lock);
    gFonts.added.erase(std::remove(gFonts.added.begin(), gFonts.added.end(), font), gFonts.added.end());
}

bool ExtendFont(TextFont *) noexcept { return true; }

void UseHostFonts(bool on) noexcept
{
    Guard g(gFonts.lock);
    gFonts.hostFonts = on;
}

void FontsReset() noexcept
{
    Guard g(gFonts.lock);
    gFonts.added.clear();
    // Faces go before the library they were made from, as FreeType's calls on them need it. Open
    // counts are ignored, so scaled fonts handed out earlier must no longer be in use.
    gFonts.scaled.clear();
    if (gFonts.library) {
        FreeType().FT_Done_FreeType(gFonts.library);
        gFonts.library = nullptr;
    }
    gFonts.hostFonts = false;
}

std::int32_t FontTextLength(TextFont *font, std::string_view text) noexcept { return MeasureText(font, text); }

std::int32_t TextLength(RastPort *rp, std::string_view text) noexcept
{
    return rp ? MeasureText(GetFont(rp), text) : 0;
}

TextExtentInfo TextExtent(RastPort *rp, std::string_view text) noexcept
{
    TextExtentInfo info;
    if (!rp)
        return info;
    TextFont *font = GetFont(rp);
    if (!font)
        font = const_cast<TextFont *>(BuiltinFont());
    info.width = MeasureText(font, text);
    info.height = font->ySize;
    info.minX = 0;
    info.maxX = info.width - 1;
    // Rows are relative to the baseline row: ySize 8 with baseline 6 gives -6 to 1. Empty text has
    // width 0 and so maxX -1.
    info.minY = -std::int32_t(font->baseline);
    info.maxY = std::int32_t(font->ySize) - font->baseline - 1;
    FontsWidenToInk(*font, text, info);
    return info;
}

// Returns a length in bytes that ends between characters, so a multi-byte one is not split. With
// advances of 8 and a maxWidth of 20, the widths 8, 16 and 24 let two characters fit.
std::size_t TextFit(RastPort *rp, std::string_view text, std::int32_t maxWidth, std::int32_t maxHeight) noexcept
{
    if (!rp)
        return 0;
    TextFont *font = GetFont(rp);
    if (!font)
        font = const_cast<TextFont *>(BuiltinFont());
    if (font->ySize > maxHeight)
        return 0;
    std::int32_t width = 0;
    std::size_t fits = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        (void)NextChar(text, pos);
        width += MeasureText(font, text.substr(start, pos - start));
        if (width > maxWidth)
            break;
        fits = pos;
    }
    return fits;
}

} // namespace gui
