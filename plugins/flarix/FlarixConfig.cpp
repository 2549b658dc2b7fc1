// The settings window "Flarix Config", its file operations and snapshot,
// and the colour editor "Color".
#include <algorithm>
#include <string>

#include "platform/asl/Asl.h"
#include "platform/exec/Exec.h"
#include "platform/gui/ColorWheel.h"
#include "platform/gui/GadTools.h"
#include "platform/gui/Gui.h"
#include "plugins/flarix/FlarixProgram.h"

namespace flarix {

namespace {

constexpr std::uint16_t kEscapeKey = 0x45;

// One row of the gadget table. The row number becomes the gadget ID, so moving a row changes what
// HandleConfigEvent does with it.
struct GadgetSpec {
    gui::GadgetKind kind;
    std::int16_t left, top, width, height;
    const char *text;
    std::int16_t max; // sliders
};
// In design units, by gadget ID.
constexpr GadgetSpec kGadgets[kConfigGadgets] = {
    {gui::SLIDER_KIND, 107, 17, 150, 12, "", 65}, {gui::SLIDER_KIND, 64, 80, 60, 12, "", 6},
    {gui::SLIDER_KIND, 64, 54, 60, 12, "", 4},    {gui::SLIDER_KIND, 64, 67, 60, 12, "", 4},
    {gui::SLIDER_KIND, 199, 54, 60, 12, "", 4},   {gui::SLIDER_KIND, 199, 67, 60, 12, "", 20},
    {gui::BUTTON_KIND, 8, 113, 28, 10, "Set", 0}, {gui::BUTTON_KIND, 101, 113, 28, 10, "Set", 0},
    {gui::BUTTON_KIND, 8, 167, 28, 10, "Set", 0}, {gui::BUTTON_KIND, 101, 167, 28, 10, "Set", 0},
    {gui::BUTTON_KIND, 140, 113, 28, 10, "Set", 0}, {gui::BUTTON_KIND, 235, 113, 28, 10, "Set", 0},
    {gui::BUTTON_KIND, 140, 167, 28, 10, "Set", 0}, {gui::BUTTON_KIND, 235, 167, 28, 10, "Set", 0},
    {gui::BUTTON_KIND, 6, 190, 60, 12, "Load", 0}, {gui::BUTTON_KIND, 106, 190, 60, 12, "Save", 0},
    {gui::BUTTON_KIND, 206, 190, 60, 12, "Cancel", 0},
};
// Indexed by gadget ID, so the order has to follow the first six rows of kGadgets: ID 3 stands
// beside the text "Width" and sets WidthShift.
constexpr Slider kSliders[6] = {Slider::FadeSpeed, Slider::LineHeight, Slider::LineDecay,
                                Slider::WidthShift, Slider::PeakDecay,  Slider::MaxAge};
// Set buttons 6..13: colour set and entry.
constexpr int kSetEntry[8] = {2, 3, 0, 1, 2, 3, 0, 1};

struct WindowText {
    const char *text;
    std::int16_t x, y;
    bool bothPens; // drawn on the background pen too
};
constexpr WindowText kTexts[] = {
    {"Main", 13, 6, true},      {"Lines", 13, 44, true},  {"Peaks", 144, 44, true}, {"Fade speed:", 13, 19, false},
    {"Decay", 13, 56, false},   {"Width", 13, 69, false}, {"Height", 13, 82, false}, {"Decay", 144, 56, false},
    {"MaxAge", 144, 69, false}, {"Colors", 42, 99, false}, {"Colors", 175, 99, false},
};
struct Box {
    std::int16_t left, top, width, height;
    bool recessed;
};
constexpr Box kBoxes[] = {{6, 9, 260, 28, true},     {6, 47, 125, 137, true}, {137, 47, 129, 137, true},
                          {36, 113, 64, 64, false}, {169, 113, 64, 64, false}};

// Turns design units into pixels, where a scale of 65535 means one to one. With scaleX at 131070,
// 36 becomes 72. The product is taken in 64 bits so that it cannot overflow, and the division
// drops the fraction.
std::int32_t ScaleX(std::int32_t v) noexcept
{
    return std::int32_t(std::int64_t(v) * Flarix.scaleX / 65535);
}
std::int32_t ScaleY(std::int32_t v) noexcept
{
    return std::int32_t(std::int64_t(v) * Flarix.scaleY / 65535);
}

// Measures the screen's font against the 8 by 8 cell of the design. The height alone gives scaleY:
// 16 pixels make 16 * 65535 / 8 = 131070. The label with the widest average character gives
// scaleX, and a missing font counts as 8 by 8.
void ComputeScale() noexcept
{
    const gui::ScreenInfo info = gui::GetScreenInfo(Flarix.screen);
    gui::TextFont *font = info.font;
    const std::int32_t fontHeight = font ? font->ySize : 8;
    Flarix.scaleY = std::uint32_t(fontHeight) * 65535u / 8u;
    // Starting at 1.0 keeps a narrow font from shrinking the window below its design width.
    double widest = 1.0;
    for (const WindowText &t : kTexts) {
        const std::string_view text(t.text);
        // Divides by the length of the label, so no entry of kTexts may be empty.
        const double perChar = font ? double(gui::FontTextLength(font, text)) / double(text.size()) : 8.0;
        widest = std::max(widest, perChar / 8.0);
    }
    // The horizontal scale is at least the vertical one: a font 16 high with characters 8 wide
    // still gets 131070 for both.
    widest = std::max(widest, double(Flarix.scaleY) / 65535.0);
    Flarix.scaleX = std::uint32_t(widest * 65535.0);
}

void DrawPreviews() noexcept
{
    if (!Flarix.configWindow)
        return;
    gui::RastPort *rp = gui::WindowRastPort(Flarix.configWindow);
    const EffectPicture &p = *Flarix.picture;
    // Each field fills its frame, which grows with the window's scale; at
    // its own 64 pixels it filled a quarter of it at twice the scale.
    gui::ScalePixelArray(p.lineField.data(), kFieldSize, kFieldSize, kFieldSize * 4, rp, ScaleX(36), ScaleY(113),
                         ScaleX(36 + 64) - ScaleX(36), ScaleY(113 + 64) - ScaleY(113));
    // The size is the scaled end less the scaled start, so the picture ends exactly where the
    // design units 233 and 177 fall.
    gui::ScalePixelArray(p.peakField.data(), kFieldSize, kFieldSize, kFieldSize * 4, rp, ScaleX(169), ScaleY(113),
                         ScaleX(169 + 64) - ScaleX(169), ScaleY(113 + 64) - ScaleY(113));
}

void DrawConfigWindow() noexcept
{
    gui::RastPort *rp = gui::WindowRastPort(Flarix.configWindow);
    for (const Box &b : kBoxes)
        gui::DrawBevelBox(rp, ScaleX(b.left), ScaleY(b.top), ScaleX(b.width), ScaleY(b.height), b.recessed);
    for (const WindowText &t : kTexts) {
        gui::IntuiText text;
        text.frontPen = 1;
        text.backPen = 0;
        // JAM2 also paints the ground behind the letters, so a heading such as "Main", which lies
        // across the top edge of its box, interrupts the frame line. This needs the boxes to be
        // drawn first.
        text.drawMode = t.bothPens ? gui::JAM2 : gui::JAM1;
        text.text = t.text;
        gui::PrintIText(rp, &text, ScaleX(t.x), ScaleY(t.y));
    }
}

// Serves both the closing and an opening that failed at some stage, so each pointer is cleared
// after its release. An open window has to be closed first, as it still uses the gadget list.
void FreeConfigResources() noexcept
{
    gui::FreeGadgets(Flarix.gadgetList);
    Flarix.gadgetList = nullptr;
    // These entries point into the list just freed and own nothing themselves.
    Flarix.gadgets = {};
    if (Flarix.drawInfo)
        gui::FreeScreenDrawInfo(Flarix.screen, Flarix.drawInfo);
    Flarix.drawInfo = nullptr;
    gui::FreeVisualInfo(Flarix.visualInfo);
    Flarix.visualInfo = nullptr;
}

} // namespace

// Cancel goes back to this copy. It is taken at each opening and after Load and Save, so Cancel
// undoes only what came later.
void TakeSettingsSnapshot() noexcept
{
    Flarix.snapshot = Flarix.settings;
}

void RestoreSettingsSnapshot() noexcept
{
    Flarix.settings = Flarix.snapshot;
    // The colour fields are computed from the settings and would keep showing the discarded
    // colours without a rebuild.
    BuildColourFields(*Flarix.picture, Flarix.settings);
    UpdateConfigGadgets();
}

// Brings the sliders and previews in line with the settings after these changed by other means
// than the sliders. Without an open window it does nothing, so callers need not check.
void UpdateConfigGadgets() noexcept
{
    if (!Flarix.configWindow)
        return;
    for (int id = 0; id < 6; ++id) {
        if (Flarix.gadgets[std::size_t(id)]) {
            gui::GadgetAttrs attrs;
            attrs.level = SliderLevel(Flarix.settings, kSliders[id]);
            gui::GT_SetGadgetAttrs(Flarix.gadgets[std::size_t(id)], Flarix.configWindow, nullptr, attrs);
        }
    }
    DrawPreviews();
}

// Copies the place of each window that is open into the settings; for a closed one the values
// stored earlier stay.
void StoreWindowPositions() noexcept
{
    if (Flarix.effectWindow) {
        const gui::WindowBox box = gui::GetWindowBox(Flarix.effectWindow);
        Flarix.settings.SetWord(kEffectLeft, std::uint16_t(box.left));
        Flarix.settings.SetWord(kEffectTop, std::uint16_t(box.top));
    }
    if (Flarix.configWindow) {
        const gui::WindowBox box = gui::GetWindowBox(Flarix.configWindow);
        Flarix.settings.SetWord(kConfigLeft, std::uint16_t(box.left));
        Flarix.settings.SetWord(kConfigTop, std::uint16_t(box.top));
    }
}

// Opens the settings window, or brings an open one to the front. The scale comes first, as all
// gadget sizes depend on it, then the screen's resources, the gadgets and the window. A failure on
// the way releases what was made before it and returns false.
bool OpenConfigWindow() noexcept
{
    // Taken for an open window too, so from here on Cancel returns to the settings as they are at
    // this call.
    TakeSettingsSnapshot();
    UpdateConfigGadgets();
    if (Flarix.configWindow) {
        gui::WindowToFront(Flarix.configWindow);
        gui::ActivateWindow(Flarix.configWindow);
        return true;
    }
    ComputeScale();
    Flarix.visualInfo = gui::GetVisualInfo(Flarix.screen);
    Flarix.drawInfo = Flarix.visualInfo ? gui::GetScreenDrawInfo(Flarix.screen) : nullptr;
    if (!Flarix.visualInfo || !Flarix.drawInfo) {
        FreeConfigResources();
        return false;
    }
    gui::Gadget *previous = gui::CreateContext(&Flarix.gadgetList);
    for (int id = 0; id < kConfigGadgets; ++id) {
        const GadgetSpec &spec = kGadgets[id];
        gui::NewGadget ng;
        ng.left = std::int16_t(ScaleX(spec.left));
        ng.top = std::int16_t(ScaleY(spec.top));
        ng.width = std::int16_t(ScaleX(spec.width));
        ng.height = std::int16_t(ScaleY(spec.height));
        ng.gadgetText = spec.text;
        ng.gadgetID = std::uint16_t(id);
        ng.flags = spec.kind == gui::BUTTON_KIND ? std::uint32_t(gui::PLACETEXT_IN) : 0u;
        ng.visualInfo = Flarix.visualInfo;
        gui::GadgetAttrs attrs;
        if (spec.kind == gui::SLIDER_KIND) {
            attrs.min = 0;
            attrs.max = spec.max;
            // Safe as an index only because the sliders hold the IDs 0 to 5, the length of
            // kSliders.
            attrs.level = SliderLevel(Flarix.settings, kSliders[id]);
        }
        // Each gadget is linked to the one before. GadTools returns null when given a null
        // predecessor, so one failure runs through to the end and the single test after the loop
        // finds it.
        previous = gui::CreateGadget(spec.kind, previous, ng, attrs);
        Flarix.gadgets[std::size_t(id)] = previous;
    }
    if (!previous) {
        FreeConfigResources();
        return false;
    }
    gui::NewWindow nw;
    nw.left = Flarix.settings.Word(kConfigLeft);
    nw.top = Flarix.settings.Word(kConfigTop);
    nw.width = ScaleX(274);
    nw.height = ScaleY(208);
    nw.minWidth = 150;
    nw.minHeight = 25;
    nw.maxWidth = 1200;
    nw.maxHeight = 1200;
    nw.title = kConfigTitle;
    nw.screenTitle = kConfigTitle;
    nw.screen = Flarix.screen;
    nw.flags = gui::WFLG_DRAGBAR | gui::WFLG_DEPTHGADGET | gui::WFLG_CLOSEGADGET | gui::WFLG_ACTIVATE |
               gui::WFLG_SMART_REFRESH | gui::WFLG_NEWLOOKMENUS;
    nw.idcmp = gui::IDCMP_RAWKEY | gui::IDCMP_CLOSEWINDOW | gui::IDCMP_GADGETUP | gui::IDCMP_GADGETDOWN |
               gui::IDCMP_MOUSEMOVE;
    // The window works with this list and does not own it: the list is freed in
    // FreeConfigResources once the window is gone.
    nw.gadgetList = Flarix.gadgetList;
    Flarix.configWindow = gui::OpenWindow(nw);
    if (!Flarix.configWindow) {
        FreeConfigResources();
        return false;
    }
    Flarix.configMask = exec::PortSignalMask(gui::WindowUserPort(Flarix.configWindow));
    gui::RastPort *rp = gui::WindowRastPort(Flarix.configWindow);
    // The fill covers the whole inner area, so it comes before the previews, frames, texts and
    // gadgets, which it would otherwise wipe out.
    gui::SetAPen(rp, Flarix.drawInfo->pens[gui::BACKGROUNDPEN]);
    gui::RectFill(rp, 0, 0, nw.width - 1, nw.height - 1);
    // On a first opening the call at the top found no window and did nothing; now that
    // configWindow is set, this one draws the previews.
    UpdateConfigGadgets();
    DrawConfigWindow();
    gui::GT_RefreshWindow(Flarix.configWindow, nullptr);
    gui::RefreshGList(Flarix.gadgetList, Flarix.configWindow, nullptr, -1);
    return true;
}

void CloseConfigWindow() noexcept
{
    if (!Flarix.configWindow)
        return;
    // The position is read from the live window, so it is stored before the window closes. The
    // gadgets are freed last, when no window shows them.
    StoreWindowPositions();
    gui::CloseWindow(Flarix.configWindow);
    Flarix.configWindow = nullptr;
    Flarix.configMask = 0;
    FreeConfigResources();
}

// Sorts events by gadget ID: 0 to 5 are sliders, 6 to 13 colour buttons, 14 to 16 Load, Save and
// Cancel. Closing is only noted in closeRequest, so the window and the gadget in hand stay valid
// throughout this call.
void HandleConfigEvent(std::uint32_t cls, std::uint16_t code, const gui::Gadget *gadget) noexcept
{
    if (cls == gui::IDCMP_CLOSEWINDOW || (cls == gui::IDCMP_RAWKEY && code == kEscapeKey)) {
        Flarix.closeRequest = true;
        return;
    }
    if ((cls != gui::IDCMP_GADGETUP && cls != gui::IDCMP_MOUSEMOVE) || !gadget)
        return;
    const int id = gadget->gadgetID;
    if (id < 6) {
        // For a slider the code carries the level, and it is applied on movement as well as on
        // release, so the setting follows the drag.
        ApplySliderLevel(Flarix.settings, kSliders[id], std::int16_t(code));
        return;
    }
    // Buttons act on release only.
    if (cls != gui::IDCMP_GADGETUP)
        return;
    if (id < 14) {
        // IDs 6 to 9 belong to set 0 and 10 to 13 to set 1. ID 11, for example, edits set 1, entry
        // kSetEntry[5] = 3.
        const int set = id < 10 ? 0 : 1;
        const int entry = kSetEntry[id - 6];
        // ColorEditor returns only when its window is closed, so no other event of this window is
        // handled meanwhile.
        Flarix.settings.SetColour(set, entry, ColorEditor(Flarix.settings.Colour(set, entry)));
        BuildColourFields(*Flarix.picture, Flarix.settings);
        UpdateConfigGadgets();
        return;
    }
    switch (id) {
    case 14:
        LoadFlarixPrefs({});
        TakeSettingsSnapshot();
        break;
    case 15:
        SaveFlarixPrefs();
        TakeSettingsSnapshot();
        break;
    case 16:
        RestoreSettingsSnapshot();
        Flarix.closeRequest = true;
        break;
    default:
        break;
    }
}

// Reads a given path without asking; an empty one brings up the file requester, if there is one.
// When nothing is chosen or read, the steps after it still run on the settings as they stand.
void LoadFlarixPrefs(std::string_view path) noexcept
{
    std::string chosen(path);
    if (chosen.empty() && Flarix.fileRequester) {
        if (asl::AslRequest(Flarix.fileRequester) && !Flarix.fileRequester->file.empty())
            chosen = JoinSettingsPath(Flarix.fileRequester->drawer, Flarix.fileRequester->file);
    }
    if (!chosen.empty() && ReadSettingsFile(chosen, Flarix.settings) > 0)
        Flarix.loadedSize = true;
    // Clamped before anything uses the values, as a file may hold numbers outside their ranges.
    ClampSettings(Flarix.settings);
    BuildColourFields(*Flarix.picture, Flarix.settings);
    UpdateConfigGadgets();
}

// Window places and the effect window's size go into the settings before the requester appears, so
// they stay there even when the user cancels and no file is written.
void SaveFlarixPrefs() noexcept
{
    StoreWindowPositions();
    if (Flarix.effectWindow) {
        const gui::WindowBox box = gui::GetWindowBox(Flarix.effectWindow);
        Flarix.settings.SetWord(kEffectWidth, std::uint16_t(box.width));
        Flarix.settings.SetWord(kEffectHeight, std::uint16_t(box.height));
    }
    if (!Flarix.fileRequester)
        return;
    if (!asl::AslRequest(Flarix.fileRequester) || Flarix.fileRequester->file.empty())
        return;
    (void)WriteSettingsFile(JoinSettingsPath(Flarix.fileRequester->drawer, Flarix.fileRequester->file),
                            Flarix.settings);
}

namespace {

// The colour window of the editor, until the user closes it or the player
// quits; the wheel's last colour.
gui::ColorWheelRGB RunColourWindow(gui::Gadget *wheel, gui::Gadget *slider, gui::ColorMap *colorMap,
                                   const std::vector<std::int16_t> &ramp, std::int32_t previewPen) noexcept
{
    const gui::ScreenInfo info = gui::GetScreenInfo(Flarix.screen);
    gui::NewWindow nw;
    nw.width = 180;
    nw.height = 190;
    // The window is centred; on a screen smaller than it, the difference is negative and 0 keeps
    // the top left corner visible.
    nw.left = std::max(0, (info.width - nw.width) / 2);
    nw.top = std::max(0, (info.height - nw.height) / 2);
    nw.title = kColourTitle;
    nw.screen = Flarix.screen;
    nw.flags = gui::WFLG_DRAGBAR | gui::WFLG_DEPTHGADGET | gui::WFLG_CLOSEGADGET | gui::WFLG_ACTIVATE;
    nw.idcmp = gui::IDCMP_CLOSEWINDOW | gui::IDCMP_GADGETUP | gui::IDCMP_MOUSEMOVE;
    nw.gadgets = {wheel, slider};
    gui::Window *window = gui::OpenWindow(nw);
    // Read before the test for a window, so that a failed opening returns the colour the wheel
    // started with.
    gui::ColorWheelRGB last = gui::GetColorWheelRGB(wheel);
    if (window) {
        gui::SetWindowPointer(Flarix.configWindow, gui::PointerKind::Busy);
        gui::SetWindowPointer(Flarix.effectWindow, gui::PointerKind::Busy);
        gui::RastPort *rp = gui::WindowRastPort(window);
        gui::SetAPen(rp, 0);
        gui::RectFill(rp, 0, 0, nw.width - 1, nw.height - 1);
        // Redraws what depends on the wheel: the pens of the ramp, the slider drawn with them and
        // the preview box. It also keeps last up to date, which is what the function returns.
        const auto show = [&] {
            const gui::ColorWheelHSB now = gui::GetColorWheelHSB(wheel);
            const std::size_t n = ramp.size();
            for (std::size_t i = 0; i < n; ++i) {
                gui::ColorWheelHSB step = now;
                // Runs from full brightness down to black: of 8 pens the first gets 0xFFFFFFFF and
                // the last 0. A single pen takes full brightness, since n - 1 would then be a
                // division by zero.
                step.brightness = n > 1 ? std::uint32_t(0xFFFFFFFFull * (n - 1 - i) / (n - 1)) : 0xFFFFFFFFu;
                gui::ColorWheelRGB c;
                gui::ConvertHSBToRGB(step, c);
                gui::SetRGB32(colorMap, std::uint32_t(ramp[i]), c.red, c.green, c.blue);
            }
            gui::RefreshColorGadget(slider, window);
            last = gui::GetColorWheelRGB(wheel);
            if (previewPen >= 0) {
                gui::SetRGB32(colorMap, std::uint32_t(previewPen), last.red, last.green, last.blue);
                gui::SetAPen(rp, std::uint8_t(previewPen));
                gui::RectFill(rp, 10, 140, 169, 179);
            }
        };
        show();
        gui::RefreshColorGadget(wheel, window);
        const std::uint32_t windowMask = exec::PortSignalMask(gui::WindowUserPort(window));
        bool done = false;
        while (!done) {
            // Window states wait for the loop: the client has answered them already.
            const std::uint32_t got = exec::Wait(windowMask | exec::SIGBREAKF_CTRL_C);
            if (got & exec::SIGBREAKF_CTRL_C) {
                // The player is quitting: end here and leave the break to the loop.
                exec::Signal(exec::FindTask(nullptr), exec::SIGBREAKF_CTRL_C);
                done = true;
            }
            // One signal can stand for several messages, so the port is emptied before the next
            // wait.
            while (gui::IntuiMessage *msg = gui::GT_GetIMsg(windowMask ? gui::WindowUserPort(window) : nullptr)) {
                // Copied before the reply, after which the message may no longer be read.
                const std::uint32_t cls = msg->cls;
                gui::GT_ReplyIMsg(msg);
                if (cls == gui::IDCMP_CLOSEWINDOW)
                    done = true;
                else if (cls == gui::IDCMP_GADGETUP || cls == gui::IDCMP_MOUSEMOVE)
                    show();
            }
        }
        gui::CloseWindow(window);
        gui::SetWindowPointer(Flarix.configWindow, gui::PointerKind::Normal);
        gui::SetWindowPointer(Flarix.effectWindow, gui::PointerKind::Normal);
    }
    return last;
}

} // namespace

// Lets the user change a colour with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
// The result has its top byte set to 0xFF, except when a class library fails to open and the
// argument comes back untouched.
std::uint32_t ColorEditor(std::uint32_t colour) noexcept
{
    // Spreads a byte over 32 bits, so that 0x80 becomes 0x80808080 and 0xFF the full 0xFFFFFFFF.
    const auto byteOf = [&](int shift) { return ((colour >> shift) & 0xFF) * 0x01010101u; };
    gui::ColorWheelRGB rgb{byteOf(16), byteOf(8), byteOf(0)};
    gui::ColorWheelHSB hsb;
    gui::ConvertRGBToHSB(rgb, hsb);
    const auto result = [](const gui::ColorWheelRGB &c) {
        // The way back keeps the top byte of each channel: a red of 0x80808080 becomes 0x80 in
        // bits 16 to 23.
        return 0xFF000000u | (c.red >> 24) << 16 | (c.green >> 24) << 8 | (c.blue >> 24);
    };
    // Holds a gadget class library open while the editor runs. As a local made before the gadgets
    // it is closed after they are disposed of, on each way out.
    struct ClassHold {
        exec::Library *lib;
        explicit ClassHold(const char *name) noexcept : lib(exec::OpenLibrary(name, 39)) {}
        ~ClassHold() { exec::CloseLibrary(lib); }
        ClassHold(const ClassHold &) = delete;
        ClassHold &operator=(const ClassHold &) = delete;
    };
    const ClassHold wheelClass(kColorWheelClass), sliderClass(kGradientSliderClass);
    if (!wheelClass.lib || !sliderClass.lib) {
        plugclient::ShowPluginRequester("Couldn't open colorwheel and gradientslider!", "Abort");
        return colour;
    }

    gui::ColorMap *colorMap = gui::GetColorMap(Flarix.screen);
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < 8; ++i) {
        // The pens must be exclusive because RunColourWindow changes their colours; with shared
        // pens, other drawing on the screen would change too. Running out is no error: the ramp is
        // just shorter.
        const std::int32_t pen = gui::ObtainPen(colorMap, -1, 0, 0, 0, gui::PEN_EXCLUSIVE);
        if (pen < 0)
            break;
        ramp.push_back(std::int16_t(pen));
    }
    const std::int32_t previewPen = gui::ObtainPen(colorMap, -1, rgb.red, rgb.green, rgb.blue, gui::PEN_EXCLUSIVE);
    // Called after the gadgets are disposed of, as the slider was given these pens to draw with.
    const auto releasePens = [&] {
        for (std::int16_t pen : ramp)
            gui::ReleasePen(colorMap, pen);
        if (previewPen >= 0)
            gui::ReleasePen(colorMap, previewPen);
    };

    gui::NewGradientSlider ns;
    ns.left = 150;
    ns.top = 10;
    ns.width = 20;
    ns.height = 120;
    ns.pens = ramp;
    gui::Gadget *slider = gui::NewGradientSliderGadget(ns);
    gui::NewColorWheel nc;
    nc.left = 10;
    nc.top = 10;
    nc.screen = Flarix.screen;
    nc.hsb = hsb;
    nc.gradientSlider = slider;
    // The slider is made first because the wheel is handed it at creation; without a slider no
    // wheel is tried.
    gui::Gadget *wheel = slider ? gui::NewColorWheelGadget(nc) : nullptr;
    if (!slider || !wheel) {
        gui::DisposeColorGadget(wheel);
        gui::DisposeColorGadget(slider);
        releasePens();
        plugclient::ShowPluginRequester("Couldn't create gadgets!", "Abort");
        gui::ColorWheelRGB back;
        gui::ConvertHSBToRGB(hsb, back);
        // The starting colour went through HSB and back, so rounding may make it differ slightly
        // from the argument.
        return result(back);
    }

    const gui::ColorWheelRGB last = RunColourWindow(wheel, slider, colorMap, ramp, previewPen);
    // The colour window is closed by now, so no window uses the gadgets. The wheel goes before the
    // slider it refers to.
    gui::DisposeColorGadget(wheel);
    gui::DisposeColorGadget(slider);
    releasePens();
    return result(last);
}

} // namespace flarix
