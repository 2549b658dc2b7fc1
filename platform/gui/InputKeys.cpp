// Keys: host key codes to raw keys and qualifiers, command keys of menus,
// media keys, the character of a raw key and the double-click interval.
#include "platform/gui/FunnelState.h"

namespace gui {

using namespace funnel;

namespace {

// The keypad codes are scattered over the raw key range, so they are listed one by one. They are
// what RawKeyFromHid gives for the keypad usages, plus 0x5A and 0x5B, the parentheses, which only
// reach here through PostRawKey.
bool IsKeypad(std::uint16_t raw) noexcept
{
    switch (raw) {
    case 0x0F: case 0x1D: case 0x1E: case 0x1F: case 0x2D: case 0x2E: case 0x2F: case 0x3C:
    case 0x3D: case 0x3E: case 0x3F: case 0x43: case 0x4A: case 0x5A: case 0x5B: case 0x5C:
    case 0x5D: case 0x5E:
        return true;
    default:
        return false;
    }
}

// The eight modifier codes line up with the low eight qualifier bits, so the bit is found by
// shifting: 0x63 (Ctrl) gives 1 << 3 = 0x08. Zero means the key is no modifier, which PostRawKey
// relies on in two places.
std::uint16_t ModifierBit(std::uint16_t raw) noexcept
{
    if (raw >= 0x60 && raw <= 0x67)
        return std::uint16_t(1u << (raw - 0x60));
    return 0;
}

} // namespace

// Contiguous usage ranges go through tables or an offset, the rest through the switch. Usage 6 (c)
// reads kLetters[2] = 0x33, which MapRawKey turns back into 'c'.
std::uint16_t RawKeyFromHid(std::uint32_t hid) noexcept
{
    // USB HID keyboard usages 4.. (a..z, digits, punctuation) to raw codes.
    static constexpr std::uint8_t kLetters[26] = {0x20, 0x35, 0x33, 0x22, 0x12, 0x23, 0x24, 0x25, 0x17,
                                                  0x26, 0x27, 0x28, 0x37, 0x36, 0x18, 0x19, 0x10, 0x13,
                                                  0x21, 0x14, 0x16, 0x34, 0x11, 0x32, 0x15, 0x31};
    static constexpr std::uint8_t kDigits[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    // Like the digit row, in HID order: 1 to 9 first and 0 last, so usage 98 gives 0x0F.
    static constexpr std::uint8_t kKeypad[10] = {0x1D, 0x1E, 0x1F, 0x2D, 0x2E, 0x2F, 0x3D, 0x3E, 0x3F, 0x0F};
    if (hid >= 4 && hid <= 29)
        return kLetters[hid - 4];
    if (hid >= 30 && hid <= 39)
        return kDigits[hid - 30];
    if (hid >= 58 && hid <= 67)
        return std::uint16_t(0x50 + (hid - 58)); // F1-F10
    if (hid >= 89 && hid <= 98)
        return kKeypad[hid - 89];
    switch (hid) {
    case 40: return 0x44; // Return
    case 41: return 0x45; // Esc
    case 42: return 0x41; // Backspace
    case 43: return 0x42; // Tab
    case 44: return 0x40; // Space
    case 45: return 0x0B; case 46: return 0x0C; case 47: return 0x1A; case 48: return 0x1B;
    case 49: return 0x0D; case 50: return 0x2B; case 51: return 0x29; case 52: return 0x2A;
    case 53: return 0x00; case 54: return 0x38; case 55: return 0x39; case 56: return 0x3A;
    case 57: return 0x62; // Caps Lock
    case 68: return 0x4B; // F11
    // This code and 0x70 and 0x71 below lie above the modifier range, so ModifierBit gives 0 for
    // them.
    case 69: return 0x6F; // F12
    case 73: return 0x47; // Insert
    case 74: return 0x70; // Home
    case 75: return 0x48; // Page Up
    case 76: return 0x46; // Delete
    case 77: return 0x71; // End
    case 78: return 0x49; // Page Down
    case 79: return 0x4E; case 80: return 0x4F; case 81: return 0x4D; case 82: return 0x4C;
    case 84: return 0x5C; case 85: return 0x5D; case 86: return 0x4A; case 87: return 0x5E;
    case 88: return 0x43; // keypad Enter
    case 99: return 0x3C; // keypad .
    case 100: return 0x30;
    case 117: return 0x5F; // Help
    // Both Ctrl keys give one raw code and so share one qualifier bit; Shift, Alt and the Amiga
    // keys keep left and right apart.
    case 224: case 228: return 0x63; // Ctrl
    case 225: return 0x60; case 229: return 0x61;
    case 226: return 0x64; case 230: return 0x65;
    case 227: return 0x66; case 231: return 0x67; // the system keys stand for the Amiga keys
    default: return 0xFF;
    }
}

void PostRawKey(Window *window, std::uint16_t raw, bool down, bool repeat, std::uint64_t time) noexcept
{
    // The limit is 0x7F because the next bit marks a release in the message code; it also lets
    // F12, Home and End through.
    if (!window || raw > 0x7F)
        return;
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    // Modifier state is brought up to date before the window is looked up, so releasing a modifier
    // still clears its bit when the window has closed meanwhile.
    if (const std::uint16_t bit = ModifierBit(raw)) {
        // Caps Lock latches: a press flips the bit and the release leaves it alone, while the
        // other modifiers count only as long as they are held.
        if (raw == 0x62) {
            if (down)
                f.keys ^= IEQUALIFIER_CAPSLOCK;
        } else if (down) {
            f.keys |= bit;
        } else {
            f.keys &= std::uint16_t(~bit);
        }
    }
    // The grab replaces the window before the lookup, so it is the grabbing window that has to be
    // alive.
    if (f.grab)
        window = f.grab;
    // A key that closed the window may be followed by its release.
    const auto alive = FindWindowShared(window);
    if (!alive)
        return;
    MenuStrip *strip = nullptr;
    {
        // The window's lock is taken inside the funnel's and held only to copy the pointer, so it
        // is free again before the menu code and Queue run.
        Guard g(window->lock);
        strip = window->strip;
    }
    // f.keys already includes this key, so without the ModifierBit test a press of the Amiga key
    // itself would be looked up as a command.
    if (down && strip && !f.grab && (f.keys & (IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND)) && !ModifierBit(raw)) {
        char c = 0;
        // Mapped without qualifiers, so Shift and Caps Lock make no difference: raw 0x33 is looked
        // up as 'c' either way.
        if (MapRawKey(raw, 0, &c, 1) == 1) {
            const std::uint16_t code = MenuCommandKey(strip, c);
            // A matching key is used up here even when MenuApplyPick returns false and nothing is
            // queued. Without a match the press goes on as an ordinary raw key.
            if (code != MENUNULL) {
                if (MenuApplyPick(strip, code, MENUNULL))
                    Queue(f, window, IDCMP_MENUPICK, code, 0, 0, time);
                Flush(held);
                return;
            }
        }
    }
    const Local p = ToWindow(f, window);
    // A release carries the same code with the prefix bit set, so 0x33 is sent as 0xB3. Repeat and
    // keypad are set on this message alone, not in f.keys, so they do not carry over to later
    // events, and they must be set before Flush.
    if (IntuiMessage *m = Queue(f, window, IDCMP_RAWKEY, std::uint16_t(raw | (down ? 0 : IECODE_UP_PREFIX)),
                                p.x, p.y, time)) {
        if (repeat)
            m->qualifier |= IEQUALIFIER_REPEAT;
        if (IsKeypad(raw))
            m->qualifier |= IEQUALIFIER_NUMERICPAD;
    }
    Flush(held);
}

void PostKey(Window *window, std::uint32_t hidUsage, bool down, bool repeat, std::uint64_t time) noexcept
{
    const std::uint16_t raw = RawKeyFromHid(hidUsage);
    if (raw != 0xFF)
        PostRawKey(window, raw, down, repeat, time);
}

// The consumer usage is passed on unchanged, without a raw code, and only a press is reported. The
// key fields are filled in between Queue and Flush.
void PostMediaKey(Window *window, std::uint16_t usage, std::uint64_t time) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    const Local p = ToWindow(gFunnel, window);
    if (IntuiMessage *m = Queue(gFunnel, window, IDCMP_EXTENDEDKEYBOARD, IMSGCODE_EXTKEY, p.x, p.y, time)) {
        m->key.keyClass = IEKEYCLASS_PRESS;
        m->key.usage = usage;
    }
    Flush(held);
}

bool DoubleClick(std::uint32_t s1, std::uint32_t m1, std::uint32_t s2, std::uint32_t m2) noexcept
{
    // Widened to 64 bits before multiplying, since seconds in microseconds overflow 32. From 10 s
    // 900000 to 11 s 100000 the difference is 200000, a double click at an interval of 500 ms.
    const std::int64_t t1 = std::int64_t(s1) * 1000000 + m1, t2 = std::int64_t(s2) * 1000000 + m2;
    const std::int64_t delta = t2 - t1;
    // A second click stamped earlier than the first does not count, nor does one exactly at the
    // interval.
    return delta >= 0 && delta < std::int64_t(gDoubleClickMs.load()) * 1000;
}

// An interval of 0 turns double clicks off, as no difference is below it.
void SetDoubleClickInterval(std::uint32_t milliseconds) noexcept { gDoubleClickMs = milliseconds; }

// Returns the number of characters written, 1 or 0. No terminator is added, and the buffer is
// untouched when the result is 0.
int MapRawKey(std::uint16_t code, std::uint16_t qualifier, char *buffer, std::size_t length) noexcept
{
    // The US keymap: rows of the main block, unshifted and shifted.
    static constexpr char kPlain[0x40] = {
        '`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', '\\', 0, '0',
        'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0, '1', '2', '3',
        'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '#', 0, '4', '5', '6',
        '<', 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0, '.', '7', '8', '9'};
    static constexpr char kShifted[0x40] = {
        '~', '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', '|', 0, '0',
        'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0, '1', '2', '3',
        'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0, '4', '5', '6',
        '>', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0, '.', '7', '8', '9'};
    if (!buffer || length == 0 || (code & IECODE_UP_PREFIX))
        return 0;
    char c = 0;
    if (code < 0x40) {
        const bool shift = qualifier & (IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT);
        c = shift ? kShifted[code] : kPlain[code];
        // Caps Lock changes letters only; digits and punctuation need Shift. With both on, the
        // letter is already a capital and stays one.
        if ((qualifier & IEQUALIFIER_CAPSLOCK) && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // Applied last, and the low five bits are the same for both cases: 'c' (0x63) and 'C'
        // (0x43) both become 3.
        if ((qualifier & IEQUALIFIER_CONTROL) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            c = char((c & 0x1F));
    } else {
        switch (code) {
        case 0x40: c = ' '; break;
        case 0x41: c = 8; break;
        case 0x42: c = 9; break;
        case 0x43: case 0x44: c = 13; break;
        case 0x45: c = 27; break;
        case 0x46: c = 127; break;
        case 0x4A: c = '-'; break;
        case 0x5A: c = '('; break;
        case 0x5B: c = ')'; break;
        case 0x5C: c = '/'; break;
        case 0x5D: c = '*'; break;
        case 0x5E: c = '+'; break;
        default: return 0; // cursor, function and modifier keys: no single character
        }
    }
    // Zero entries in the tables, such as 0x0E and 0x1C, are codes without a character.
    if (c == 0)
        return 0;
    buffer[0] = c;
    return 1;
}

} // namespace gui
