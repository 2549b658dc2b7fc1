/*
 * Keeps the title line of the skinned main window moving. SetSkinTickerText stores a title,
 * ShowSkinTickerMessage draws over it without storing the message, and ScrollSkinTicker, called
 * once per tick, ages the message and shifts a long title. All of them draw through Draw, which
 * picks the skin's font or the window's. The TitleTicker record carries the state between calls
 * and is changed under DisplayLock.
 */
#include "player/skin/SkinTicker.h"

#include "player/core/Semaphores.h"
#include "player/main/tasks/DrawTask.h"
#include "player/skin/SkinText.h"

#include <algorithm>

namespace skin {

namespace {

// The window-font area, edges included. The skin font starts a pixel further in, and its 30 cells
// of 5 pixels cover x 112 to 261.
constexpr std::int32_t kLeft = 111, kTop = 25, kRight = 264, kBottom = 35, kWidth = 153;
constexpr std::int32_t kFontX = 112, kFontY = 27;
constexpr std::uint16_t kMessageTicks = 10, kTitleReturnTick = 9, kStartDelay = 50;

// Holds DisplayLock for a scope, so the early returns below release it too.
struct TickerDisplayHold {
    TickerDisplayHold() noexcept { ObtainDisplayLock(); }
    ~TickerDisplayHold() { ReleaseDisplayLock(); }
    TickerDisplayHold(const TickerDisplayHold &) = delete;
    TickerDisplayHold &operator=(const TickerDisplayHold &) = delete;
};

// Exactly 30 characters still fit and stand still; 31 scroll.
bool IsLong(const TitleTicker &ticker) noexcept
{
    return ticker.text.size() > kTickerCells;
}

// Also measures the first character, which tells ScrollSkinTicker when it has moved out of view.
void DrawWindowFont(TitleTicker &ticker, std::string_view text, const TickerView &view) noexcept
{
    gui::RastPort *rp = view.rp;
    // A fixed sample gives the same height and baseline whatever the title's letters are.
    const gui::TextExtentInfo probe = gui::TextExtent(rp, "ABCDEFGabcdefg(/_\\)");
    ticker.firstCharWidth = text.empty() ? 0 : std::uint16_t(gui::TextLength(rp, text.substr(0, 1)));
    const std::size_t n = gui::TextFit(rp, text, kWidth, probe.height);
    const std::int32_t w = gui::TextLength(rp, text.substr(0, n));
    gui::SetAPen(rp, view.normalBgPen);
    // Clears only what lies right of the text; JAM2 paints the background behind the characters
    // themselves.
    gui::RectFill(rp, kLeft + w, kTop, kRight, kBottom);
    gui::SetAPen(rp, view.normalPen);
    gui::SetBPen(rp, view.normalBgPen);
    gui::SetDrMd(rp, gui::JAM2);
    // Move sets the baseline, and minY is negative above it: -7 puts the baseline at 32 and the
    // top at 25.
    gui::Move(rp, kLeft, kTop - probe.minY);
    gui::Text(rp, text.substr(0, n));
}

// Takes no lock for the window font, so callers hold DisplayLock. Without a port nothing is drawn
// or measured.
void Draw(TitleTicker &ticker, std::string_view text, std::uint16_t offset, const TickerView &view) noexcept
{
    if (view.rp == nullptr)
        return;
    if (view.windowFont)
        DrawWindowFont(ticker, text, view);
    else if (view.skin != nullptr)
        DrawSkinText(*view.skin, view.rp, text, view.codePage, kFontX, kFontY, kTickerCells, offset);
}

// "ABC" becomes "BCA". The first character goes to the end, so the title runs round, with the
// separator between its end and its start.
void RotateLeft(std::string &text) noexcept
{
    if (!text.empty())
        std::rotate(text.begin(), text.begin() + 1, text.end());
}

} // namespace

void SetSkinTickerText(TitleTicker &ticker, const char *title, const TickerView &view) noexcept
{
    if (title == nullptr)
        return;
    TickerDisplayHold hold;
    ticker.startDelay = 0;
    // Above both message limits: the next tick brings it down to 10 without passing 9, so no
    // message return is played after a new title.
    ticker.messageAge = 25;
    ticker.offset = 0;
    ticker.text.assign(std::string_view(title).substr(0, kTickerTextMax));
    if (ticker.text.size() > kTickerCells) {
        ticker.text += kTickerSeparator;
        // A title of 253 characters grows to 258 here and is cut to 255, keeping two characters of
        // the separator.
        ticker.text.resize(std::min(ticker.text.size(), kTickerTextMax));
    }
    Draw(ticker, ticker.text, 0, view);
    // A draw task that rests finds a ticker to move.
    WakeDrawTaskNow();
}

void ShowSkinTickerMessage(TitleTicker &ticker, std::string_view text, const TickerView &view) noexcept
{
    TickerDisplayHold hold;
    if (view.rp == nullptr)
        return;
    // Set only with a port, so a message that was not shown does not hold up the title.
    ticker.messageAge = 0;
    // The window-font drawing would take the message's first character width
    // for the title's; keep the title's.
    const std::uint16_t firstCharWidth = ticker.firstCharWidth;
    // From its first pixel: the title's scroll shift would cut the
    // message's first letter. The title comes back with its own shift.
    Draw(ticker, text, 0, view);
    ticker.firstCharWidth = firstCharWidth;
    // A resting draw task must tick again, or the message would never age and give way.
    WakeDrawTaskNow();
}

bool SkinTickerMoves(const TitleTicker &ticker) noexcept
{
    TickerDisplayHold hold;
    return IsLong(ticker) || ticker.messageAge < kMessageTicks;
}

void ScrollSkinTicker(TitleTicker &ticker, const TickerView &view) noexcept
{
    TickerDisplayHold hold;
    // Stops at 10, so the age neither wraps nor meets 9 again until another message.
    ticker.messageAge = std::min<std::uint16_t>(ticker.messageAge + 1, kMessageTicks);
    bool moves = false;
    if (IsLong(ticker)) {
        // A new title rests for 50 ticks and moves on the 51st. Putting the count back to 50 lets
        // each later tick pass this test as well.
        if (++ticker.startDelay > kStartDelay) {
            ticker.startDelay = kStartDelay;
            moves = true;
        }
    }
    if (!moves) {
        // Reached by short titles and by long ones still in their starting rest; a title already
        // scrolling returns through the code below.
        if (ticker.messageAge == kTitleReturnTick) {
            ticker.offset = 0;
            Draw(ticker, ticker.text, 0, view);
        }
        return;
    }
    // A long title holds its place while a message is up.
    if (ticker.messageAge != kMessageTicks)
        return;
    ++ticker.offset;
    if (!view.windowFont) {
        // A shift of 5 pixels equals one cell, so the text turns by one character and the shift
        // restarts at 0, within DrawSkinText's range.
        if (ticker.offset > 4) {
            ticker.offset = 0;
            RotateLeft(ticker.text);
        }
        Draw(ticker, ticker.text, ticker.offset, view);
        return;
    }
    if (view.rp == nullptr)
        return;
    gui::SetAPen(view.rp, view.normalBgPen);
    gui::RectFill(view.rp, kLeft - 1, kTop, kLeft, kBottom);
    gui::ScrollRaster(view.rp, 1, 0, kLeft, kTop, kRight, kBottom);
    // With a first character 7 pixels wide, the seventh step turns the text and redraws it, which
    // brings in the characters waiting at the right and measures the new first one.
    if (ticker.offset >= ticker.firstCharWidth) {
        ticker.offset = 0;
        RotateLeft(ticker.text);
        Draw(ticker, ticker.text, 0, view);
    }
}

void RedrawSkinTicker(TitleTicker &ticker, const TickerView &view) noexcept
{
    TickerDisplayHold hold;
    Draw(ticker, ticker.text, view.windowFont ? 0 : ticker.offset, view);
}

} // namespace skin
