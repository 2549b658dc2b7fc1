/*
 * Carries equaliser values from the current settings to the sound, and to a saved copy and back.
 * ApplyCurrentEqSettings gathers the bands through CurrentEqBands and passes them with the
 * preamplifier to ApplyEqSettings, which computes the band gains once and derives the line curve
 * from them. RestoreSavedEqValues changes only the record, so the sound follows after a separate
 * apply.
 */
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/EqualizerSettings.h"

#include "player/main/state/Config.h"
#include "player/core/MainRequests.h"
#include "player/main/state/ResourceSet.h"
#include "player/main/state/MainState.h"
#include "player/playback/Equalizer.h"
#include "player/playback/EqualizerCurve.h"
#include "player/playback/PlayTask.h"

#include <algorithm>
#include <atomic>

void ApplyEqSettings(int32_t preamp, const int32_t (&bands)[10]) noexcept
{
    EqBandValues values{};
    std::copy(std::begin(bands), std::end(bands), values.begin());
    const EqBandGains gains =
        EqBandGainsDb(preamp, values, Main.SkinFlag != 0 ? EqScale::Skinned : EqScale::SystemStyle);
    std::array<float, kEqCurveLines> curve{};
    EqLineCurve(gains, curve);
    // The engine reads the curves while it decodes: each line is written
    // whole, and a block may mix old and new lines.
    for (float *lines : Resources.GainCurves) {
        // A null entry has no curve to fill; the remaining ones still get theirs.
        if (!lines)
            continue;
        for (std::size_t i = 0; i < curve.size(); ++i)
            std::atomic_ref<float>(lines[i]).store(curve[i], std::memory_order_relaxed);
    }
    // With mpega.library the PCM equaliser keeps its zero gains.
    if (UsesInternalMpegEngine())
        SetEqualizerGains(gains);
}

void CurrentEqBands(int32_t (&bands)[10]) noexcept
{
    const ConfigRecord &r = Config.Current;
    const int32_t values[10] = {r.Eq060, r.Eq170, r.Eq310, r.Eq600, r.Eq1k0,
                                r.Eq3k0, r.Eq6k0, r.Eq12k, r.Eq14k, r.Eq16k};
    std::copy(std::begin(values), std::end(values), std::begin(bands));
}

void KeepSavedEqValues() noexcept
{
    int32_t bands[10];
    CurrentEqBands(bands);
    std::copy(std::begin(bands), std::end(bands), Config.SavedEqValues.begin());
    // The bands fill slots 0 to 9, so the preamplifier goes last, in slot 10.
    Config.SavedEqValues[10] = Config.Current.EqPre;
}

void RestoreSavedEqValues() noexcept
{
    ConfigRecord &r = Config.Current;
    const auto &v = Config.SavedEqValues;
    // Must keep the order KeepSavedEqValues writes: slot 0 goes back to Eq060, slot 9 to Eq16k and
    // slot 10 to EqPre.
    int32_t *const fields[11] = {&r.Eq060, &r.Eq170, &r.Eq310, &r.Eq600, &r.Eq1k0, &r.Eq3k0,
                                 &r.Eq6k0, &r.Eq12k, &r.Eq14k, &r.Eq16k, &r.EqPre};
    for (std::size_t i = 0; i < v.size(); ++i)
        *fields[i] = v[i];
}

void ApplyCurrentEqSettings() noexcept
{
    int32_t bands[10];
    CurrentEqBands(bands);
    ApplyEqSettings(Config.Current.EqPre, bands);
}

