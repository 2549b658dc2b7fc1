/*
 * Switches the play modes and moves equaliser values by one step. The mode setters pass 1 or 0 to
 * ChangeSetting and touch no other mode themselves. An equaliser step writes the current record
 * first, redraws the control and the graph from it, and last posts kRequestEqualizer, so the gains
 * are not computed here.
 */
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/PlayModes.h"

#include "player/core/MainRequests.h"
#include "player/main/state/Config.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/state/SettingsChange.h"

#include <algorithm>

namespace {

constexpr int kFirstBand = 10, kBands = 10;
constexpr int32_t kEqMax = 51;

int32_t &BandValue(int index) noexcept
{
    ConfigRecord &r = Config.Current;
    int32_t *const values[kBands] = {&r.Eq060, &r.Eq170, &r.Eq310, &r.Eq600, &r.Eq1k0,
                                     &r.Eq3k0, &r.Eq6k0, &r.Eq12k, &r.Eq14k, &r.Eq16k};
    return *values[index];
}

void StepBand(int band, int step, uint32_t flags) noexcept
{
    // BandValue does not check its index, so bands such as 9 or 20 must stop here; 10 maps to
    // Eq060 and 19 to Eq16k.
    if (band < kFirstBand || band >= kFirstBand + kBands)
        return;
    int32_t &value = BandValue(band - kFirstBand);
    // A step up at 51 stays at 51, yet the redraw and the request still follow.
    value = std::clamp(value + step, 0, kEqMax);
    Ui().ShowEqBand(band, value, flags);
    int32_t bands[kBands];
    CurrentEqBands(bands);
    Ui().ShowEqGraph(Config.Current.EqPre, bands);
    PostMainRequest(kRequestEqualizer);
}

void StepPreamp(int step) noexcept
{
    Config.Current.EqPre = std::clamp(Config.Current.EqPre + step, 0, kEqMax);
    Ui().ShowPreamp(Config.Current.EqPre);
    int32_t bands[kBands];
    CurrentEqBands(bands);
    Ui().ShowEqGraph(Config.Current.EqPre, bands);
    PostMainRequest(kRequestEqualizer);
}

} // namespace

// Menus, keys and ARexx alike: the rules between the modes, the play task's
// copy and the buttons all follow from the one change.
void SetShuffleMode(bool on) noexcept { ChangeSetting(ConfigKey::Shuffle, on ? 1 : 0); }
void SetRepeatTrackMode(bool on) noexcept { ChangeSetting(ConfigKey::RepeatTrack, on ? 1 : 0); }
void SetRepeatMode(bool on) noexcept { ChangeSetting(ConfigKey::Repeat, on ? 1 : 0); }

void EqBandDown(int band, uint32_t flags) noexcept { StepBand(band, -1, flags); }
void EqBandUp(int band, uint32_t flags) noexcept { StepBand(band, 1, flags); }
// The flags go unused, as ShowPreamp takes none.
void EqPreampDown(uint32_t) noexcept { StepPreamp(-1); }
void EqPreampUp(uint32_t) noexcept { StepPreamp(1); }
