/*
 * Runs the shared settings reader and writer with kEditorSettings, one PrefsSettings serving as
 * both record and texts.
 */
#include "shared/PrefsSettings.h"

#include "shared/ConfigFileIo.h"

void PrefsParseConfig(std::optional<std::string_view> bytes, PrefsSettings &s)
{
    (void)SettingsParse(bytes, s, s, kEditorSettings);
}

std::string PrefsFormatConfig(const PrefsSettings &settings)
{
    // SettingsFormat may clear Backdrop in the record it is given, so it works on a copy.
    PrefsSettings s = settings;
    return SettingsFormat(s, s, kEditorSettings);
}

bool PrefsWriteConfigFile(const PrefsSettings &settings, std::string_view name) noexcept
{
    try {
        return WriteFileReplacing(name, PrefsFormatConfig(settings));
    } catch (...) {
        return false;
    }
}
