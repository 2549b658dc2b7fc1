/*
 * Carries the preferences between a PrefsSettings and the gadgets of the window, in both
 * directions. ConfigToGadgets shows the settings and GadgetsToConfig reads them back through
 * matching small helpers, which convert between stored form and gadget form, such as flag bits and
 * check marks. Both work on the shared gadget table and the lists in PrefsWindow, so those must be
 * set up first. The Apply functions keep dependent gadgets in step, and the Format functions turn
 * slider levels into text.
 */
#include "prefs/PrefsGadgetValues.h"

#include "prefs/PrefsWindow.h"
#include "prefs/SkinChooser.h"
#include "platform/reaction/Reaction.h"

#include <algorithm>
#include <cstdio>

using namespace reaction;

namespace {

Object *G(PrefsGadgetId id) noexcept
{
    return PrefsGadgets[id];
}

void SetSelected(PrefsGadgetId id, int32_t on) noexcept
{
    (void)SetAttrs(G(id), {{GA_Selected, on != 0}});
}

void SetFlag(PrefsGadgetId id, int32_t flags, int32_t bit) noexcept
{
    SetSelected(id, (flags & bit) != 0);
}

void SetIndex(PrefsGadgetId id, int32_t index) noexcept
{
    (void)SetAttrs(G(id), {{CHOOSER_Selected, index}});
}

void SetLevel(PrefsGadgetId id, int32_t level) noexcept
{
    (void)SetAttrs(G(id), {{SLIDER_Level, level}});
}

void SetText(PrefsGadgetId id, Tag tag, const std::string &text) noexcept
{
    (void)SetAttrs(G(id), {{tag, text}});
}

int32_t Selected(PrefsGadgetId id) noexcept
{
    return GetAttrNumber(GA_Selected, G(id)) != 0 ? 1 : 0;
}

int32_t Level(PrefsGadgetId id, int32_t fallback) noexcept
{
    return int32_t(GetAttrNumber(SLIDER_Level, G(id), fallback));
}

// The chooser's index, or the field's value when the index names no entry
// of its list: a value the list cannot show survives unchanged.
int32_t Index(PrefsGadgetId id, PrefsListId list, int32_t current) noexcept
{
    const int32_t index = int32_t(GetAttrNumber(CHOOSER_Selected, G(id), current));
    return index >= 0 && index < CountChooserLabels(PrefsWindow.Lists[list]) ? index : current;
}

// The field keeps its old text when the gadget gives no value or the copy runs out of memory,
// because substr builds the new text before the assignment. Longer texts are cut to kPrefsTextMax
// characters.
void ReadText(PrefsGadgetId id, Tag tag, std::string &field) noexcept
{
    std::optional<TagData> value = GetAttr(tag, G(id));
    if (!value)
        return;
    try {
        field = value->text.substr(0, kPrefsTextMax);
    } catch (...) {
    }
}

// Touches its own bit only: with flags 5 and bit 4, a cleared gadget gives 1 and a set one 5, and
// the lowest bit survives either way.
void ReadFlag(PrefsGadgetId id, int32_t &flags, int32_t bit) noexcept
{
    flags = Selected(id) ? (flags | bit) : (flags & ~bit);
}

} // namespace

// The four skin gadgets are usable only with the skin display on, GID_MoreAiss only with it off;
// the latter may be null and is tested first.
void ApplySkinRule(bool skinDisplay) noexcept
{
    for (PrefsGadgetId id : {GID_Backdrop, GID_FixedPos, GID_SysFont, GID_SkinGroup})
        (void)SetAttrs(G(id), {{GA_Disabled, !skinDisplay}});
    if (G(GID_MoreAiss))
        (void)SetAttrs(G(GID_MoreAiss), {{GA_Disabled, skinDisplay}});
}

// Lowering the ceiling pulls the level down with it, while raising it leaves the level alone.
// Maximum and level go in one call, so the slider is not left with a level above its range in
// between.
void ApplyVolumeLimit(bool limited) noexcept
{
    const int32_t maximum = VolumeCeiling(limited ? 1 : 0);
    const int32_t level = std::min(Level(GID_Volume, 0), maximum);
    (void)SetAttrs(G(GID_Volume), {{SLIDER_Max, maximum}, {SLIDER_Level, level}});
}

void ConfigToGadgets(PrefsSettings &s, const locale::Catalog *catalog) noexcept
{
    // The result is stored in s and not just sent to the slider, so capping changes the caller's
    // settings too.
    s.Volume = CappedVolume(s.Volume, s.LimitVolume);
    const int32_t f = s.Flags;
    SetSelected(GID_MultipleInstances, s.MultipleInstances);
    SetIndex(GID_DoubleClick, s.DblClickPlay);
    SetIndex(GID_SaveFormat, s.ListSaveFormat);
    SetIndex(GID_ScanMethod, s.ListScanMethod);
    SetSelected(GID_FileAutoPlay, s.FileAutoPlay);
    SetSelected(GID_ListAutoPlay, s.ListAutoPlay);
    SetFlag(GID_Shuffle, f, SettingsFlags::Shuffle);
    SetFlag(GID_Repeat, f, SettingsFlags::Repeat);
    SetFlag(GID_RepeatTrack, f, SettingsFlags::RepeatTrack);
    SetSelected(GID_LoadTagInfo, s.LoadTagInfo);
    SetIndex(GID_TimeDisplay, (f & SettingsFlags::ShowRemain) ? 1 : 0);
    (void)SetAttrs(G(GID_Volume), {{SLIDER_Max, VolumeCeiling(s.LimitVolume)}, {SLIDER_Level, s.Volume}});
    SetLevel(GID_Panning, s.Panning);
    SetSelected(GID_LimitVolume, s.LimitVolume);
    SetFlag(GID_UseEq, f, SettingsFlags::EqOn);
    SetLevel(GID_AhiUnit, s.AHIUnit);
    SetSelected(GID_KeepAhiOpen, s.KeepAHIOpen);
    SetSelected(GID_SwapChannels, s.SwapAHIChannels);
    SetSelected(GID_UseSkin, s.SkinDisplay);
    SetSelected(GID_SysFont, s.SkinSysFont);
    if (G(GID_MoreAiss))
        SetSelected(GID_MoreAiss, s.ReActionAISS);
    ApplySkinRule(s.SkinDisplay != 0);
    SetFlag(GID_ShowEq, f, SettingsFlags::ShowEQ);
    SetFlag(GID_ShowPl, f, SettingsFlags::ShowPL);
    SetFlag(GID_Backdrop, f, SettingsFlags::Backdrop);
    SetFlag(GID_FixedPos, f, SettingsFlags::FixedPos);
    SetIndex(GID_VisMode, s.VisMode);
    SetIndex(GID_VisResolution, s.VisResolution);
    // VisSpeed counts from 1 and the chooser from 0, so speed 3 selects index 2.
    SetIndex(GID_VisSpeed, s.VisSpeed - 1);
    SetIndex(GID_VisColour, s.VisColorMode);
    SetSelected(GID_VisKeep, s.VisKeep);
    SetSelected(GID_VisFreeze, s.VisFreeze);
    SetIndex(GID_LoadBuf, s.LoadBuf);
    SetIndex(GID_PlayBuf, s.PlayBuf);
    SetSelected(GID_AsyncIo, s.AsyncIO);
    SetLevel(GID_MainPriority, s.MainPriority);
    SetLevel(GID_PlayPriority, s.PlayPriority);
    SetLevel(GID_VisPriority, s.VisPriority);
    SetText(GID_PluginPath, GETFILE_Drawer, s.PluginPath);
    SetText(GID_FilePath, GETFILE_Drawer, s.FilePath);
    SetText(GID_RecPath, GETFILE_Drawer, s.RecPath);
    SetText(GID_SkinPath, GETFILE_Drawer, s.SkinPath);
    SetText(GID_FilePattern, STRINGA_TextVal, s.FilePattern);
    SetIndex(GID_MpegEngine, s.MpegEngine);
    // The skin list has to be refreshed for SkinPath before the next line looks up SkinName in it;
    // in the other order the index would refer to the old list.
    RefreshSkinChooser(s.SkinPath, catalog);
    SetIndex(GID_SkinName, FindChooserLabel(PrefsWindow.Lists[LIST_Skins], s.SkinName));
}

// On entry s must hold the present settings, since its fields serve as fallbacks for unusable
// chooser indices and Flags is edited bit by bit. Flag bits without a gadget pass through
// unchanged.
void GadgetsToConfig(PrefsSettings &s) noexcept
{
    s.MultipleInstances = Selected(GID_MultipleInstances);
    s.DblClickPlay = Index(GID_DoubleClick, LIST_DoubleClick, s.DblClickPlay);
    s.ListSaveFormat = Index(GID_SaveFormat, LIST_SaveFormat, s.ListSaveFormat);
    s.ListScanMethod = Index(GID_ScanMethod, LIST_ScanMethod, s.ListScanMethod);
    s.FileAutoPlay = Selected(GID_FileAutoPlay);
    s.ListAutoPlay = Selected(GID_ListAutoPlay);
    s.LoadTagInfo = Selected(GID_LoadTagInfo);
    s.Volume = Level(GID_Volume, s.Volume);
    s.Panning = Level(GID_Panning, s.Panning);
    s.LimitVolume = Selected(GID_LimitVolume);
    s.AHIUnit = Level(GID_AhiUnit, s.AHIUnit);
    s.KeepAHIOpen = Selected(GID_KeepAhiOpen);
    s.SwapAHIChannels = Selected(GID_SwapChannels);
    s.SkinDisplay = Selected(GID_UseSkin);
    s.SkinSysFont = Selected(GID_SysFont);
    // Without this gadget the stored value is kept.
    if (G(GID_MoreAiss))
        s.ReActionAISS = Selected(GID_MoreAiss);
    s.VisMode = Index(GID_VisMode, LIST_VisMode, s.VisMode);
    s.VisResolution = Index(GID_VisResolution, LIST_Resolution, s.VisResolution);
    // The fallback is shifted down and the result up, so an unusable index gives back the stored
    // speed: 5 goes in as 4 and comes out as 5.
    s.VisSpeed = Index(GID_VisSpeed, LIST_Speed, s.VisSpeed - 1) + 1;
    s.VisColorMode = Index(GID_VisColour, LIST_ColourMode, s.VisColorMode);
    s.VisKeep = Selected(GID_VisKeep);
    s.VisFreeze = Selected(GID_VisFreeze);
    s.LoadBuf = Index(GID_LoadBuf, LIST_LoadBuf, s.LoadBuf);
    s.PlayBuf = Index(GID_PlayBuf, LIST_PlayBuf, s.PlayBuf);
    s.MainPriority = Level(GID_MainPriority, s.MainPriority);
    s.PlayPriority = Level(GID_PlayPriority, s.PlayPriority);
    s.VisPriority = Level(GID_VisPriority, s.VisPriority);
    ReadText(GID_PluginPath, GETFILE_Drawer, s.PluginPath);
    ReadText(GID_FilePath, GETFILE_Drawer, s.FilePath);
    ReadText(GID_RecPath, GETFILE_Drawer, s.RecPath);
    ReadText(GID_SkinPath, GETFILE_Drawer, s.SkinPath);
    ReadText(GID_FilePattern, STRINGA_TextVal, s.FilePattern);
    s.MpegEngine = Index(GID_MpegEngine, LIST_MpegEngine, s.MpegEngine);
    ReadFlag(GID_ShowEq, s.Flags, SettingsFlags::ShowEQ);
    ReadFlag(GID_ShowPl, s.Flags, SettingsFlags::ShowPL);
    ReadFlag(GID_Backdrop, s.Flags, SettingsFlags::Backdrop);
    ReadFlag(GID_FixedPos, s.Flags, SettingsFlags::FixedPos);
    ReadFlag(GID_Repeat, s.Flags, SettingsFlags::Repeat);
    ReadFlag(GID_RepeatTrack, s.Flags, SettingsFlags::RepeatTrack);
    ReadFlag(GID_Shuffle, s.Flags, SettingsFlags::Shuffle);
    const bool remain = Index(GID_TimeDisplay, LIST_TimeDisplay, (s.Flags & SettingsFlags::ShowRemain) ? 1 : 0) != 0;
    s.Flags = remain ? (s.Flags | SettingsFlags::ShowRemain) : (s.Flags & ~SettingsFlags::ShowRemain);
    ReadFlag(GID_UseEq, s.Flags, SettingsFlags::EqOn);
    s.AsyncIO = Selected(GID_AsyncIo);
    const int32_t skin = int32_t(GetAttrNumber(CHOOSER_Selected, G(GID_SkinName), 0));
    // Only entries from 1 on name a skin; entry 0, a negative index and a missing label all lead
    // to the SkinName text in kConfigKeys.
    const char *label = skin > 0 ? ChooserLabelText(PrefsWindow.Lists[LIST_Skins], skin) : nullptr;
    try {
        s.SkinName = label ? std::string(label) : std::string(kConfigKeys[size_t(ConfigKey::SkinName)].text);
    } catch (...) {
    }
}

// Each step is 1.5 dB, counted from kVolumeLimited: that level itself reads "0.0 dB", two below it
// "-3.0 dB" and two above it "3.0 dB". Level 0 is caught first because it stands for silence, not
// for a number of decibels.
std::string FormatVolumeLabel(std::int32_t level)
{
    if (level == 0)
        return "<MUTE>";
    char text[16];
    std::snprintf(text, sizeof text, "%2.1f dB", double(float(level - kVolumeLimited) * 1.5f));
    return text;
}

// Level 13 is the middle and the number is the distance from it: 10 gives "L3", 20 gives "R7" and
// 0 gives "L13".
std::string FormatPanLabel(std::int32_t level)
{
    if (level == 13)
        return "<C>";
    char text[16];
    std::snprintf(text, sizeof text, level < 13 ? "L%d" : "R%d", level < 13 ? 13 - level : level - 13);
    return text;
}
