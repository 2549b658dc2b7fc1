// The display operations of the skinned main window that the main program,
// the play, draw and scan tasks and the stream layer call: each takes
// DisplayLock itself, finds the window under it and draws nothing outside
// the skinned interface or while the window is closed.
#include "player/skin/SkinServices.h"

#include "player/core/MainServices.h"
#include "player/core/StreamSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/commands/ArexxHost.h"
#include "player/main/state/Config.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace skin {

// Most entry points below test this before they take DisplayLock, so a call made outside the
// skinned interface returns without waiting for a drawing task.
bool SkinnedActive() noexcept
{
    return Main.SkinFlag.load() != 0;
}

// The window pointer is loaded once into a local, so the null test and the port lookup refer to
// the same window. Use the result only while holding DisplayLock, and look it up again after the
// lock has been released.
gui::RastPort *SkinMainPort() noexcept
{
    gui::Window *window = SkinState.MainWindow.load();
    return window ? gui::WindowRastPort(window) : nullptr;
}

// Builds a fresh view on each call, so a changed code page, font setting or pen takes effect at
// the next ticker call. The rp member is null while the main window is closed. The skin is passed
// by pointer, so the view refers to the shared SkinState.Loaded.
TickerView SkinTickerView() noexcept
{
    TickerView view;
    view.skin = &SkinState.Loaded;
    view.rp = SkinMainPort();
    view.codePage = Main.CodePage;
    view.windowFont = PublishedSettings.SkinSysFont.load() != 0;
    view.normalPen = SkinState.Pens.playlist[0];
    view.normalBgPen = SkinState.Pens.playlist[2];
    return view;
}

namespace {

// Any state other than playing or paused counts as stopped, so a full redraw has a symbol to show
// for every value.
SkinPlayState PlayStateNow() noexcept
{
    switch (Playback.PlayState.load()) {
    case kPlayPlaying: return SkinPlayState::Playing;
    case kPlayPaused: return SkinPlayState::Paused;
    default: return SkinPlayState::Stopped;
    }
}

bool ShowRemain() noexcept
{
    return PublishedSettings.ShowRemain();
}

void DrawPositionBar(gui::RastPort *rp, std::uint32_t ms) noexcept
{
    DrawSkinPosition(SkinState.Loaded, rp, ms, TrackTexts.TrackLengthSeconds, Playback.SeekableWord.load() != 0,
                     Playback.StreamMode.load() != 0, SkinState.DragState.load() == kDragPosition);
}

// The time text of the skinned playlist window's corner: 6 cells, the
// leading "0" becomes the minus of the remaining time or a blank.
void DrawPlaylistTime(const char *time) noexcept
{
    gui::Window *list = SkinState.PlaylistWindow.load();
    if (list == nullptr)
        return;
    // The array is zeroed and one byte less than its size is copied, so the text stays terminated
    // even when the input is longer. With "012:34" the first character is replaced, giving
    // "-12:34" or " 12:34"; "100:00" keeps its leading digit.
    char text[8] = {};
    std::strncpy(text, time, sizeof text - 1);
    if (text[0] == '0')
        text[0] = ShowRemain() ? '-' : ' ';
    // The position is measured from the right and bottom edges, so the time follows a resized
    // playlist window: a box of 275 by 116 puts it at 191,101.
    const gui::WindowBox box = gui::GetWindowBox(list);
    skin::DrawSkinText(SkinState.Loaded, gui::WindowRastPort(list), text, Main.CodePage, box.width - 84,
                       box.height - 15, 6, 0);
}

} // namespace

// The order matters: the window background goes down first, then the position bar, and the
// ticker's ground is cleared before its text is drawn again. The ticker draws through the port in
// SkinTickerView, which is the main window's own and not the rp argument.
void ComposeSkinMainWindow(gui::RastPort *rp) noexcept
{
    if (rp == nullptr)
        return;
    LoadedSkin &loaded = SkinState.Loaded;
    DrawSkinMainWindow(loaded, rp, Config.Current.Volume, Config.Current.Panning, PlayStateNow());
    DrawPositionBar(rp, PlayGlobals.PlayPositionMs.load());
    skin::ClearSkinTickerArea(loaded, rp);
    RedrawSkinTicker(SkinState.Ticker, SkinTickerView());
}

void DrawSkinPosition(std::uint32_t ms) noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    DrawPositionBar(SkinMainPort(), ms);
    // The seek text replaces the ticker only during a drag of the position knob; ordinary progress
    // updates move the bar and leave the ticker alone.
    if (SkinState.DragState.load() == kDragPosition && SkinMainPort() != nullptr)
        ShowSkinTickerMessage(SkinState.Ticker, SkinSeekText(ms, TrackTexts.TrackLengthSeconds), SkinTickerView());
}

void RedrawSkinTicker() noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (SkinMainPort() != nullptr)
        RedrawSkinTicker(SkinState.Ticker, SkinTickerView());
}

} // namespace skin

using skin::SkinDisplayHold;
using skin::SkinMainPort;
using skin::SkinnedActive;

// The playlist window gets the time even when the main window is closed, which is why the port is
// tested only after that step. A null time leaves both time displays as they are, and a null rate
// also leaves the channel lamps alone.
void DrawSkinTime(const char *time, const char *rate, const char *bitrate, const char *message) noexcept
{
    if (!SkinnedActive())
        return;
    {
        SkinDisplayHold hold;
        if (time != nullptr) {
            if (gui::RastPort *rp = SkinMainPort())
                skin::DrawSkinTimeCells(SkinState.Loaded, rp, time, skin::ShowRemain(), SkinState.Cache);
            skin::DrawPlaylistTime(time);
        }
        gui::RastPort *rp = SkinMainPort();
        if (rp == nullptr)
            return;
        skin::DrawSkinRateFields(SkinState.Loaded, rp, rate, bitrate, Main.CodePage);
        skin::SetSkinTickerText(SkinState.Ticker, message, skin::SkinTickerView());
        // While the user drags the position knob, playback must not pull it back to the playing
        // position, so the bar is skipped here.
        if (SkinState.DragState.load() != skin::kDragPosition)
            skin::DrawPositionBar(rp, PlayGlobals.PlayPositionMs.load());
        if (rate != nullptr)
            skin::DrawSkinChannelLamps(SkinState.Loaded, rp, int32_t(Playback.CurrentIndex.load()),
                                       TrackTexts.StereoDisplay != 0);
    }
}

void ShowSkinTickerMessage(std::string_view text) noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    skin::ShowSkinTickerMessage(SkinState.Ticker, text, skin::SkinTickerView());
}

void ClearSkinTickerArea() noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    skin::ClearSkinTickerArea(SkinState.Loaded, SkinMainPort());
}

void ScrollSkinTicker() noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (SkinState.MainWindow.load() != nullptr)
        skin::ScrollSkinTicker(SkinState.Ticker, skin::SkinTickerView());
}

// The text goes to the port the caller passes, which need not be the main window's. The open main
// window serves only as the condition for drawing at all.
void DrawSkinText(gui::RastPort *rp, std::string_view text, int codePage, int32_t x, int32_t y, int32_t cells,
                  int32_t scrollOffset) noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (SkinState.MainWindow.load() != nullptr)
        skin::DrawSkinText(SkinState.Loaded, rp, text, codePage, x, y, cells, scrollOffset);
}

void DrawSkinPlayStatus() noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (gui::RastPort *rp = SkinMainPort()) {
        const uint32_t state = Playback.PlayState.load();
        // The range test comes before the cast, so a state above kPlayPaused draws nothing instead
        // of becoming a SkinPlayState without a name.
        if (state <= kPlayPaused)
            skin::DrawSkinPlayStatus(SkinState.Loaded, rp, skin::SkinPlayState(state), GetStreamBufferLevel());
    }
}

// RecordingBlink is passed by reference and flips on each call while recording, so the rate of
// calls sets the blink rate.
void DrawSkinBufferIndicator() noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (gui::RastPort *rp = SkinMainPort())
        skin::DrawSkinBufferIndicator(SkinState.Loaded, rp, GetStreamBufferLevel(), RecordingActive.load() != 0,
                                      SkinState.RecordingBlink);
}

// The lock is held only for the inner block. It is released before the partner is addressed, so
// drawing tasks do not wait for another instance's answer. Bit 0 of flags asks for that command.
void DrawSkinVolume(uint16_t volumeIndex, uint32_t flags) noexcept
{
    if (!SkinnedActive())
        return;
    // Shows the record's index; the record itself changes only through
    // the settings' change path.
    const int32_t v = std::min<int32_t>(volumeIndex, 25);
    const bool limit = Config.Current.LimitVolume != 0;
    const int32_t stored = CappedVolume(v, limit ? 1 : 0);
    {
        SkinDisplayHold hold;
        // A null port is passed on deliberately: the slider is still composed into the "main"
        // picture, so a window opened later shows the right position.
        skin::DrawSkinVolumeSlider(SkinState.Loaded, SkinMainPort(), stored,
                                   SkinState.DragState.load() == skin::kDragVolume);
        // The ticker message appears only when the shown value changes, so repeated draws of the
        // same volume do not disturb the ticker. A cache marked stale makes the next call announce
        // the value again.
        if (stored != SkinState.Cache.volume) {
            SkinState.Cache.volume = stored;
            skin::ShowSkinTickerMessage(SkinState.Ticker, skin::SkinVolumeText(stored), skin::SkinTickerView());
        }
    }
    // The partner instance only: our own port could be answered only by the
    // loop that would be waiting. The answer is not needed.
    if ((flags & 1) != 0) {
        char command[20];
        // The partner's value is derived from v, the index before CappedVolume, together with the
        // limit flag. With v at 20 and the limit on, the command is "VOLUME 17".
        std::snprintf(command, sizeof command, "VOLUME %d", int(skin::SkinVolumeLinkValue(v, limit)));
        (void)SendCommandToInstance(PartnerPortName(), command);
    }
}

// Works like the volume slider: the index is brought into the table's range, the slider is
// composed even without a window, and the ticker speaks only when the cached panning differs.
void DrawSkinBalance(int32_t panning) noexcept
{
    if (!SkinnedActive())
        return;
    const int32_t p = std::clamp<int32_t>(panning, 0, int32_t(kPanTable.size()) - 1);
    SkinDisplayHold hold;
    skin::DrawSkinBalanceSlider(SkinState.Loaded, SkinMainPort(), p, SkinState.DragState.load() == skin::kDragBalance);
    if (p != SkinState.Cache.panning) {
        SkinState.Cache.panning = p;
        skin::ShowSkinTickerMessage(SkinState.Ticker, skin::SkinPanningText(p), skin::SkinTickerView());
    }
}

// Only stores the state, also outside the skinned interface; nothing is drawn until a button draw
// reads hitRects. Any value that is nonzero after the cast to 16 bits counts as on, and a button
// number out of range is ignored.
void SetSkinButtonState(int button, int state) noexcept
{
    if (button < 0 || button >= skin::kSkinButtons)
        return;
    SkinDisplayHold hold;
    SkinState.Loaded.hitRects[std::size_t(button)].state = static_cast<uint16_t>(state);
}

int GetSkinButtonState(int button) noexcept
{
    if (button < 0 || button >= skin::kSkinButtons)
        return 0;
    SkinDisplayHold hold;
    return SkinState.Loaded.hitRects[std::size_t(button)].state;
}

void DrawSkinToggleButtons() noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (gui::RastPort *rp = SkinMainPort())
        skin::DrawSkinToggleButtons(SkinState.Loaded, rp);
}

// Takes no lock here, because the ticker function it calls checks the interface and locks for
// itself.
void ShowSkinPitch(int32_t pitchIndex) noexcept
{
    ShowSkinTickerMessage(skin::SkinPitchText(pitchIndex));
}

void DrawSkinMainTitleBar(int row) noexcept
{
    if (!SkinnedActive())
        return;
    SkinDisplayHold hold;
    if (gui::RastPort *rp = SkinMainPort())
        skin::DrawSkinMainTitleBar(SkinState.Loaded, rp, row != 0);
}

// The analysis data is cleared whether or not the skin is active; only the drawing at the end
// needs the skinned window. With the freeze setting at 1, the picture and its data both stay while
// playing or paused. The state is read once, so all decisions below agree.
void ClearVis() noexcept
{
    const uint32_t state = Playback.PlayState.load();
    if (PublishedSettings.VisFreeze.load() == 1 && (state == kPlayPlaying || state == kPlayPaused))
        return;
    // The play task clears from its own task on the last buffer, the main
    // task on a stop: the lock keeps the two from meeting.
    SkinDisplayHold hold;
    ClearAnalysis();
    if (state == kPlayStopped)
        ClearPluginSamples();
    gui::RastPort *rp = SkinnedActive() ? SkinMainPort() : nullptr;
    if (rp != nullptr && SkinState.Loaded.pictures.slots[skin::kMain].bitMap) {
        const int32_t mode = PublishedSettings.VisMode.load();
        // Paused is still playback: the analyser keeps its background.
        if (mode >= 2 && mode <= 4 && (state == kPlayPlaying || state == kPlayPaused))
            gui::WriteChunkyPixels(rp, 24, 43, 100, 58, Analysis.background, kAnalyserWidth);
        else if (mode >= 0 && mode <= 4)
            skin::RestoreSkinAnalyserArea(SkinState.Loaded, rp);
    }
}

// Marking the whole cache stale reaches beyond the peaks: the next time draw repaints all five
// cells, and the next volume and balance draws show their ticker messages again.
void ResetVisPeaks() noexcept
{
    SkinDisplayHold hold;
    ClearAnalyserPeaks();
    skin::MarkSkinDisplayStale(SkinState.Cache);
}
