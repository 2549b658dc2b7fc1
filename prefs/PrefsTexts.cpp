/*
 * Supplies the editor's texts by number. PrefsText hands the catalog the built-in English text as
 * the fallback, and PrefsBuiltInText finds that text in one constant table. The numbers are shared
 * with the translated catalogs, so changing one here would fetch a wrong translation.
 */
#include "prefs/PrefsTexts.h"

#include "platform/locale/Locale.h"

namespace {

// id is the catalog number, text the English wording used when the catalog has none.
struct Text {
    int32_t id;
    const char *text;
};

// The numbers have gaps, such as 30 or 105, so a position in the table is not an id: 31 stands
// right after 29. An underscore marks the letter that serves as keyboard shortcut, and "|"
// separates the buttons of a requester. Equal wordings such as 4 and 13 keep separate numbers, so
// each can be translated for its own place.
constexpr Text kTexts[] = {
    {0, "About"},
    {1, "An editor for the settings of the Tarnvale audio player.\n"
        "Use applies them at once, Save keeps them for the next start."},
    {2, "Error"},
    {3, "No saved settings found!"},
    {4, "Reset To Defaults"},
    {5, "The current settings will be\nreset to default values.\n\nAre you sure?"},
    {6, "Restore Settings"},
    {7, "The current settings will be\nrestored to saved values.\n\nAre you sure?"},
    {8, "_OK"},
    {9, "_OK|_Cancel"},
    {10, "Select Path"},
    {11, "Project"},
    {12, "Restore Saved Settings"},
    {13, "Reset To Defaults"},
    {14, "Save Settings"},
    {15, "Use Settings"},
    {16, "About..."},
    {17, "Iconify"},
    {18, "Quit"},
    {19, "Program"},
    {20, "GUI"},
    {21, "Audio"},
    {22, "System"},
    {23, "Windows"},
    {24, "Visualization"},
    {25, "Playlist"},
    {26, "Playback and Information"},
    {27, "DSP"},
    {28, "AHI"},
    {29, "Skins"},
    {31, "Task Priorities"},
    {32, "Paths"},
    {33, "Volume:"},
    {34, "Panning:"},
    {35, "Limit Volume To 0 dB"},
    {36, "Use Equalizer"},
    {37, "Unit:"},
    {38, "Keep AHI Unit Open"},
    {39, "Swap Audio Channels"},
    {40, "Use Skin"},
    {41, "Show Equalizer"},
    {42, "Show Playlist"},
    {43, "Backdrop Window"},
    {44, "Immovable Window"},
    {45, "Name:"},
    {46, "Path:"},
    {47, "Mode:"},
    {48, "Resolution:"},
    {49, "Speed:"},
    {50, "Colour Mode:"},
    {51, "Do Visualization While Plugin Is Running"},
    {52, "Freeze Visualization When Paused"},
    {53, "Allow Multiple Instances"},
    {54, "Double Click:"},
    {55, "Autoplay File"},
    {56, "Autoplay List"},
    {57, "Shuffle"},
    {58, "Read ID3 Tag"},
    {59, "Save Format:"},
    {60, "Scan Method:"},
    {61, "Time Display:"},
    {62, "Repeat Playlist"},
    {63, "Repeat Track"},
    {64, "Loading:"},
    {65, "Playback:"},
    {66, "Main:"},
    {67, "Playback:"},
    {68, "Visualization:"},
    {69, "Plugins:"},
    {70, "File Pattern:"},
    {71, "_Save"},
    {72, "_Use"},
    {73, "_Cancel"},
    {74, "Loads File"},
    {75, "Loads And Plays File"},
    {76, "Plain List"},
    {77, "Including Time"},
    {78, "Including Full Name And Time"},
    {79, "No Scan"},
    {80, "Scan Time On Demand"},
    {81, "Scan Time In The Background"},
    {82, "Scan Time And Tag"},
    {83, "Elapsed Time"},
    {84, "Remaining Time"},
    {85, "<Base Skin>"},
    {86, "Off"},
    {87, "Scroll Text Only"},
    {88, "Level Meters"},
    {89, "Spectrum"},
    {90, "Spectrum + Peaks"},
    {91, "Low"},
    {92, "Medium"},
    {93, "High"},
    {94, "Normal"},
    {95, "Fast"},
    {96, "Fire"},
    {97, "Normal"},
    {98, "As File"},
    {99, "Asynchronous Loading"},
    {100, "Recordings:"},
    {101, "Tarnvale Preferences"},
    {102, "Buffers"},
    {103, "Files:"},
    {104, "Decoder"},
    {107, "Preferences editor for the Tarnvale player"},
    {110, "Engine"},
    {111, "mpega"},
    {128, "internal"},
    {129, "MP2/MP3"},
    {134, "Use System Font"},
    {135, "Use more AISS"},
};

} // namespace

const char *PrefsBuiltInText(int32_t id) noexcept
{
    // A plain search, as the table is short and has gaps. With a number entered twice, the first
    // entry would win.
    for (const Text &t : kTexts)
        if (t.id == id)
            return t.text;
    // An empty string rather than null, so callers can use the result without a test.
    return "";
}

// The built-in text is looked up on every call, even when the catalog then has its own. It is a
// string literal and stays valid for the whole run.
const char *PrefsText(const locale::Catalog *catalog, int32_t id) noexcept
{
    return locale::GetCatalogStr(catalog, id, PrefsBuiltInText(id));
}
