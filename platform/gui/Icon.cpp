// Icons as small text files of tool types, argument arrays from the command
// line, and application icons as small windows of the layer.
#include "platform/gui/Icon.h"

#include "platform/dos/Dos.h"
#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <strings.h>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// The text below the picture's room gets what is left of the height: 48 - (3 + 24) = 21 rows.
// Icons in the bottom row stand 80 + 8 = 88 pixels apart.
constexpr std::int32_t kIconWidth = 80, kIconHeight = 48, kIconGap = 8;
// The picture's room at the top of the icon.
constexpr std::int32_t kPictureLeft = 4, kPictureTop = 3, kPictureWidth = 72, kPictureHeight = 24;

// Owns the record of every icon that was added successfully. The lock guards the list and each
// record's lastRelease. The other fields are set before a record enters the list and are read
// without it.
struct AppIconState {
    std::mutex lock;
    std::vector<std::unique_ptr<AppIcon>> icons;
};
AppIconState gIcons;

} // namespace

// The record must stay at one address while its window is open: the window's gadget list points at
// area, and area.userData points back at the record. Holding it by unique_ptr keeps that true
// while the list grows.
struct AppIcon {
    std::uint32_t id = 0;
    void *userData = nullptr;
    exec::MsgPort *port = nullptr;
    std::string text;
    Window *window = nullptr;
    AppWindow *drops = nullptr;
    Gadget area; // the whole window
    // Microseconds of the last release inside the icon; 0 when no first click is waiting for a
    // second.
    std::uint64_t lastRelease = 0; // under gIcons.lock
    BitMapPtr picture;
    WindowBox pictureBox; // in the window, scaled to fit
};

namespace {

// The layer's own picture for an icon without one: a note on the grey of
// pen 0.
BitMapPtr DefaultPicture() noexcept
{
    // At 16 by 20 it fits the 72 by 24 room and is drawn unscaled. If either allocation fails the
    // icon shows its text alone.
    BitMapPtr picture = AllocBitMap(16, 20, 32, BMF_CLEAR, nullptr);
    RastPortPtr rp = picture ? CreateRastPort(picture.get()) : nullptr;
    if (!rp)
        return nullptr;
    SetAPen(rp.get(), 0);
    RectFill(rp.get(), 0, 0, 15, 19);
    SetAPen(rp.get(), 1);
    RectFill(rp.get(), 2, 14, 7, 18); // head
    RectFill(rp.get(), 6, 1, 7, 15);  // stem
    RectFill(rp.get(), 8, 1, 12, 3);  // flag
    RectFill(rp.get(), 11, 4, 13, 6);
    return picture;
}

// The icon keeps its own copy, so the caller may free its image afterwards. Null, for an
// alpha-only image or when memory runs out, makes AddAppIcon fall back to the default picture.
BitMapPtr CopyPicture(const BitMap &image) noexcept
{
    if (image.alphaOnly)
        return nullptr;
    BitMapPtr copy = AllocBitMap(image.width, image.height, 32, BMF_CLEAR, nullptr);
    if (copy)
        (void)BltBitMap(&image, 0, 0, copy.get(), 0, 0, image.width, image.height);
    return copy;
}

// The picture's box in the window: centred in its room, scaled down (keeping
// its proportions) when it is larger.
WindowBox PictureBox(const BitMap &picture) noexcept
{
    std::int32_t w = picture.width, h = picture.height;
    if (w > kPictureWidth || h > kPictureHeight) {
        // Compares w / 72 with h / 24 by cross-multiplying, in 64 bits so that the products cannot
        // overflow. A picture of 144 by 24 gives 3456 > 1728, so the width is the tighter side and
        // the box becomes 72 by 12.
        if (std::int64_t(w) * kPictureHeight > std::int64_t(h) * kPictureWidth) {
            // The lower bound keeps a very flat picture visible: 1000 by 5 would otherwise come
            // out with a height of 0.
            h = std::max<std::int32_t>(1, std::int32_t(std::int64_t(h) * kPictureWidth / w));
            w = kPictureWidth;
        } else {
            // A picture of 48 by 48 ends here as 24 by 24.
            w = std::max<std::int32_t>(1, std::int32_t(std::int64_t(w) * kPictureHeight / h));
            h = kPictureHeight;
        }
    }
    // The 16 by 20 default picture lands at left 4 + 28 = 32, top 3 + 2 = 5.
    return {kPictureLeft + (kPictureWidth - w) / 2, kPictureTop + (kPictureHeight - h) / 2, w, h};
}

void RenderIcon(Window &window, Gadget &gadget) noexcept
{
    const AppIcon *icon = static_cast<const AppIcon *>(gadget.userData);
    RastPort rp;
    InitWindowPort(rp, window);
    SetAPen(&rp, 0);
    RectFill(&rp, 0, 0, kIconWidth - 1, kIconHeight - 1);
    DrawBevelBox(&rp, 0, 0, kIconWidth, kIconHeight, false);
    if (icon->picture) {
        const WindowBox &b = icon->pictureBox;
        // Only a picture that had to shrink needs the temporary bitmap. When that cannot be
        // allocated the picture is left out and the text is still drawn.
        if (b.width == icon->picture->width && b.height == icon->picture->height) {
            BltBitMapRastPort(icon->picture.get(), 0, 0, &rp, b.left, b.top, b.width, b.height);
        } else if (BitMapPtr scaled = AllocBitMap(b.width, b.height, 32, BMF_CLEAR, nullptr)) {
            ScaleBitMap(icon->picture.get(), 0, 0, icon->picture->width, icon->picture->height, scaled.get(), 0, 0,
                        b.width, b.height);
            BltBitMapRastPort(scaled.get(), 0, 0, &rp, b.left, b.top, b.width, b.height);
        }
    }
    TextFont *font = GetFont(&rp);
    const std::int32_t width = TextLength(&rp, icon->text);
    const std::int32_t baseline = font ? font->baseline : 6;
    SetAPen(&rp, 1);
    SetDrMd(&rp, JAM1);
    // Move sets the baseline, not the top of the letters, hence the added baseline. A text 60
    // pixels wide starts at column 10; one too wide to centre starts at column 2, so that its
    // beginning stays readable.
    Move(&rp, std::max(2, (kIconWidth - width) / 2), kPictureTop + kPictureHeight + 2 + baseline);
    Text(&rp, icon->text);
}

// Returning false keeps the funnel from queueing gadget messages for the press and the moves. The
// press still makes the icon the held gadget, which is what brings the release to ReleaseIcon.
bool PressIcon(Window &, Gadget &, std::int32_t, std::int32_t, std::uint16_t &) noexcept { return false; }
bool DragIcon(Window &, Gadget &, std::int32_t, std::int32_t, std::uint16_t &) noexcept { return false; }

// A second release over the icon within the double-click interval opens it.
bool ReleaseIcon(Window &, Gadget &gadget, std::int32_t x, std::int32_t y, bool inside, std::uint64_t time,
                 std::uint16_t &) noexcept
{
    AppIcon *icon = static_cast<AppIcon *>(gadget.userData);
    bool open = false;
    {
        // The funnel calls this with its own lock held, so gIcons.lock is the inner one. Code that
        // holds gIcons.lock must therefore not call into the funnel.
        Guard g(gIcons.lock);
        if (!inside) {
            // A release outside breaks the pair; the next click counts as a first one.
            icon->lastRelease = 0;
            return false;
        }
        const std::uint64_t last = icon->lastRelease;
        // DoubleClick takes seconds and microseconds apart: 12345678 becomes 12 and 345678.
        open = last != 0 && DoubleClick(std::uint32_t(last / 1000000), std::uint32_t(last % 1000000),
                                        std::uint32_t(time / 1000000), std::uint32_t(time % 1000000));
        // Cleared after an opening, so that a third quick click starts a new pair instead of
        // opening again.
        icon->lastRelease = open ? 0 : time;
    }
    if (open)
        PostAppMessage(AMTYPE_APPICON, icon->id, icon->userData, nullptr, icon->port, {}, x, y);
    // False in both cases: the program gets the application message, not a gadget-up.
    return false;
}

const GadgetClass kIconClass = {PressIcon, DragIcon, ReleaseIcon, RenderIcon};

} // namespace

// Fills only the tool types; the position stays NO_ICON_POSITION and the image null. The caller
// owns the result and ends it with FreeDiskObject.
DiskObject *GetDiskObject(std::string_view name) noexcept
{
    if (name.empty())
        return nullptr;
    try {
        const std::optional<std::vector<std::uint8_t>> bytes =
            dos::ReadInputFile(std::string(name) + ".info", kMaxIconFileBytes);
        if (!bytes)
            return nullptr;
        const std::string text(bytes->begin(), bytes->end());
        auto icon = std::make_unique<DiskObject>();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // The last line needs no newline. "A=1\r\n\nB" yields the two entries "A=1" and "B".
            if (end == std::string::npos)
                end = text.size();
            std::string_view line(text.data() + start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!line.empty())
                icon->toolTypes.emplace_back(line);
            start = end + 1;
        }
        return icon.release();
    } catch (...) {
        return nullptr;
    }
}

void FreeDiskObject(DiskObject *diskObject) noexcept { delete diskObject; }

// The value is a view into the matching entry, so it lasts only as long as the array is neither
// changed nor freed.
std::optional<std::string_view> FindToolType(const ToolTypes *toolTypes, std::string_view key) noexcept
{
    if (!toolTypes || key.empty())
        return std::nullopt;
    for (const std::string &entry : *toolTypes) {
        const std::string_view e(entry);
        const std::size_t eq = e.find('=');
        const std::string_view entryKey = e.substr(0, eq);
        // Comparing the lengths first keeps a key from matching a longer one: "file" finds
        // "FILE=a=b" and gives "a=b", but passes over "FILENAME=x".
        if (entryKey.size() == key.size() && strncasecmp(entryKey.data(), key.data(), key.size()) == 0)
            return eq == std::string_view::npos ? std::string_view() : e.substr(eq + 1);
    }
    return std::nullopt;
}

ToolTypes *ArgArrayInit(int argc, const char *const *argv) noexcept
{
    if (argc <= 1 || !argv)
        return nullptr;
    try {
        auto array = std::make_unique<ToolTypes>();
        for (int i = 1; i < argc; ++i)
            if (argv[i])
                array->emplace_back(argv[i]);
        return array->empty() ? nullptr : array.release();
    } catch (...) {
        return nullptr;
    }
}

// A bare key counts as present and gives "", not the default. The view points into the array or at
// the default, so it must not outlive either.
std::string_view ArgString(const ToolTypes *array, std::string_view key, std::string_view defaultValue) noexcept
{
    return FindToolType(array, key).value_or(defaultValue);
}

void ArgArrayDone(ToolTypes *array) noexcept { delete array; }

// The order matters: the record is complete before the window opens, because drawing and clicks
// reach it from then on, and it enters the list only once window and drop target exist.
AppIcon *AddAppIcon(std::uint32_t id, void *userData, std::string_view text, exec::MsgPort *port,
                    const DiskObject *diskObject) noexcept
{
    if (!port || !EnsureGui())
        return nullptr;
    std::unique_ptr<AppIcon> icon;
    try {
        icon = std::make_unique<AppIcon>();
        icon->text = text;
    } catch (...) {
        return nullptr;
    }
    icon->picture = diskObject && diskObject->image ? CopyPicture(*diskObject->image) : nullptr;
    if (!icon->picture)
        icon->picture = DefaultPicture();
    if (icon->picture)
        icon->pictureBox = PictureBox(*icon->picture);
    icon->id = id;
    icon->userData = userData;
    icon->port = port;
    icon->area.width = kIconWidth;
    icon->area.height = kIconHeight;
    icon->area.activation = GACT_RELVERIFY;
    icon->area.gadgetClass = &kIconClass;
    icon->area.userData = icon.get();

    const ScreenInfo screen = GetScreenInfo(nullptr);
    std::size_t shown;
    {
        Guard g(gIcons.lock);
        // Only the count is taken under the lock, which is free again before the window is opened.
        shown = gIcons.icons.size();
    }
    NewWindow nw;
    // Both coordinates must be set; a single one is ignored.
    const bool placed = diskObject && diskObject->currentX != NO_ICON_POSITION && diskObject->currentY != NO_ICON_POSITION;
    // Unplaced icons line up along the bottom of the screen.
    nw.left = placed ? diskObject->currentX : kIconGap + std::int32_t(shown) * (kIconWidth + kIconGap);
    // On a screen 1024 high the row stands at 1024 - 48 - 8 = 968. With two icons already listed,
    // the next one starts at 8 + 2 * 88 = 184.
    nw.top = placed ? diskObject->currentY : screen.height - kIconHeight - kIconGap;
    nw.width = kIconWidth;
    nw.height = kIconHeight;
    nw.flags = WFLG_BORDERLESS;
    try {
        nw.title = text;
        nw.gadgets.push_back(&icon->area);
    } catch (...) {
        return nullptr;
    }
    icon->window = OpenWindow(nw);
    if (!icon->window)
        return nullptr;
    icon->drops = AddAppDropTarget(AMTYPE_APPICON, id, userData, icon->window, port);
    // Taken now because the move into the list empties icon. If push_back cannot get memory it
    // leaves icon untouched.
    AppIcon *result = icon.get();
    {
        Guard g(gIcons.lock);
        try {
            gIcons.icons.push_back(std::move(icon));
        } catch (...) {
            result = nullptr;
        }
    }
    if (!result) { // the record is still ours
        // The window goes before the record, since it still points at the record's gadget.
        RemoveAppWindow(icon->drops);
        CloseWindow(icon->window);
    }
    return result;
}

// The pointer is only compared with the listed ones until it is found, so an icon already removed
// gives false and is not read.
bool RemoveAppIcon(AppIcon *appIcon) noexcept
{
    std::unique_ptr<AppIcon> icon;
    {
        Guard g(gIcons.lock);
        auto it = std::find_if(gIcons.icons.begin(), gIcons.icons.end(), [&](auto &p) { return p.get() == appIcon; });
        if (it == gIcons.icons.end())
            return false;
        // Taking the record out under the lock lets just one of two callers win. The teardown then
        // runs unlocked, and the record is freed on return, after its window has closed.
        icon = std::move(*it);
        gIcons.icons.erase(it);
    }
    RemoveAppWindow(icon->drops);
    CloseWindow(icon->window);
    return true;
}

Window *AppIconWindow(const AppIcon *appIcon) noexcept { return appIcon ? appIcon->window : nullptr; }

// The picture still belongs to the icon and goes with it in RemoveAppIcon.
const BitMap *AppIconImage(const AppIcon *appIcon) noexcept
{
    return appIcon ? appIcon->picture.get() : nullptr;
}

WindowBox AppIconImageBox(const AppIcon *appIcon) noexcept { return appIcon ? appIcon->pictureBox : WindowBox{}; }

} // namespace gui
