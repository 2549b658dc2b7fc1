#include "player/main/state/AnalyserSettings.h"

#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/Config.h"
#include "player/main/state/MainState.h"

#include <cstdint>

void ApplyAnalyserSettings() noexcept
{
    const ConfigRecord &r = Config.Current;
    AnalysisBuffers &a = Analysis;
    // The analysis reads the settings' low bytes.
    a.visMode.store(static_cast<uint8_t>(r.VisMode), std::memory_order_relaxed);
    a.visResolution.store(static_cast<uint8_t>(r.VisResolution), std::memory_order_relaxed);
    a.visColorMode.store(static_cast<uint8_t>(r.VisColorMode), std::memory_order_relaxed);
    a.visFreeze.store(r.VisFreeze == 1 ? 1 : 0, std::memory_order_relaxed);
    // Only the skinned main window shows analyser frames.
    a.drawFrames.store(Main.SkinFlag != 0 ? 1 : 0, std::memory_order_relaxed);
}
