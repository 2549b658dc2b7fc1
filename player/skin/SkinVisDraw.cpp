#include "player/skin/SkinVisDraw.h"

#include "player/decoders/SpectrumAnalysis.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinState.h"

namespace {

constexpr std::int32_t kAnalyserX = 24, kAnalyserY = 43;
constexpr std::int32_t kAnimX = 247, kAnimY = 89, kAnimSide = 18;

} // namespace

void DrawSkinAnalyserFrame(const std::uint8_t *frame) noexcept
{
    if (frame == nullptr || !skin::SkinnedActive())
        return;
    skin::SkinDisplayHold hold;
    if (gui::RastPort *rp = skin::SkinMainPort())
        gui::WriteChunkyPixels(rp, kAnalyserX, kAnalyserY, kAnalyserX + kAnalyserWidth - 1,
                               kAnalyserY + kAnalyserHeight - 1, frame, kAnalyserWidth);
}

void RestoreSkinAnalyser() noexcept
{
    if (!skin::SkinnedActive())
        return;
    skin::SkinDisplayHold hold;
    if (gui::RastPort *rp = skin::SkinMainPort())
        skin::RestoreSkinAnalyserArea(SkinState.Loaded, rp);
}

std::int32_t SkinAnimFrameCount() noexcept
{
    skin::SkinDisplayHold hold;
    const skin::SkinSlot &anim = SkinState.Loaded.pictures.slots[skin::kAnim];
    return anim.bitMap ? anim.width / kAnimSide : 0;
}

void DrawSkinAnimFrame(std::int32_t n) noexcept
{
    if (!skin::SkinnedActive())
        return;
    skin::SkinDisplayHold hold;
    const skin::SkinSlot &anim = SkinState.Loaded.pictures.slots[skin::kAnim];
    gui::RastPort *rp = skin::SkinMainPort();
    if (rp == nullptr || !anim.bitMap || n < 0 || (n + 1) * kAnimSide > anim.width)
        return;
    gui::BltBitMapRastPort(anim.bitMap.get(), n * kAnimSide, 0, rp, kAnimX, kAnimY, kAnimSide, kAnimSide);
}

bool SkinTickerMoving() noexcept
{
    return skin::SkinnedActive() && SkinState.MainWindow.load() != nullptr && skin::SkinTickerMoves(SkinState.Ticker);
}

bool SkinSliderDragged() noexcept
{
    return SkinState.DragState.load() != skin::kDragNone;
}
