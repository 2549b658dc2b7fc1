/*
 * Turns configuration text into a settings record with its texts and back, walking the kConfigKeys
 * table once per call. Each walk skips the keys that the given SettingsProgram does not keep, and
 * the table entry decides whether a value belongs in a field, a Flags bit or a text. Numbers are
 * held as the file value plus storedOffset: parsing and fresh defaults add it, formatting
 * subtracts it. Parsing fills copies and hands them over at the end, while formatting may alter
 * the record and texts it is given.
 */
#include "shared/SettingsFile.h"

#include <utility>

namespace {

// The player's fresh record shows every analyser mode and the compatible
// list format; a file without these keys means the older meanings.
constexpr SettingsDefault kPlayerFreshDefaults[] = {
    {ConfigKey::VisMode, 4},
    {ConfigKey::ListSaveFormat, 0},
};
// SettingsSetFresh writes neither of these for the player, so the record must already hold usable
// values for both.
constexpr ConfigKey kPlayerFreshKeeps[] = {ConfigKey::AHIUnit, ConfigKey::AsyncIO};

constexpr std::string_view kPackedSkinEnding = ".wsz";

// Only the text is folded, and only for ASCII letters, so the ending must be passed in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view ending) noexcept
{
    if (text.size() < ending.size())
        return false;
    text = text.substr(text.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

// RepeatTrack wins over the other play modes: flags 0x10C (RepeatTrack, Shuffle, Repeat) become
// 0x100.
void ApplyRecordRules(SettingsRecord &r) noexcept
{
    if (r.Flags & SettingsFlags::StayTop)
        r.Flags &= ~SettingsFlags::Backdrop;
    if (r.Flags & SettingsFlags::RepeatTrack)
        r.Flags &= ~(SettingsFlags::Repeat | SettingsFlags::Shuffle);
    // A file that asks for more than the limit it sets plays at the limit;
    // the file itself stays as it is.
    r.Volume = CappedVolume(r.Volume, r.LimitVolume);
}

} // namespace

const SettingsProgram kPlayerSettings{kSettingsPlayer, true, true, 0, kPlayerFreshDefaults, kPlayerFreshKeeps};
const SettingsProgram kEditorSettings{kSettingsEditor, false, false, kConfigTextCapacity, {}, {}};

bool SettingsKeepsKey(const SettingsProgram &program, const ConfigKeyInfo &info) noexcept
{
    return (info.programs & program.program) != 0;
}

// A flag bit takes precedence over a field, and an entry with neither stores nothing.
void SettingsStore(SettingsRecord &record, const ConfigKeyInfo &info, int32_t value) noexcept
{
    if (info.flag != 0)
        record.Flags = value ? (record.Flags | info.flag) : (record.Flags & ~info.flag);
    else if (info.field)
        record.*info.field = value;
}

bool SettingsParse(std::optional<std::string_view> bytes, SettingsRecord &record, SettingsTexts &texts,
                   const SettingsProgram &program)
{
    // A player's file without the header is an old raw record; nothing
    // reads those results, so it only counts as "not read".
    if (program.headerRequired && (!bytes || !ConfigHasHeader(*bytes)))
        return false;
    const std::string text = bytes ? ConfigPrepareText(*bytes) : std::string();
    // Working on copies leaves the caller's record and texts as they were if a string allocation
    // throws midway.
    SettingsRecord r = record;
    SettingsTexts t = texts;
    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (!SettingsKeepsKey(program, info))
            continue;
        switch (info.kind) {
        case ConfigKind::Number:
            // The range applies to the file's value; the offset is added only afterwards.
            SettingsStore(r, info,
                          ConfigReadNumber(text, info.name, info.missing, info.minimum, info.maximum) +
                              info.storedOffset);
            break;
        case ConfigKind::Boolean:
            SettingsStore(r, info, ConfigReadBool(text, info.name, info.missing));
            break;
        case ConfigKind::Text:
            t.*info.textField = ConfigReadString(text, info.name, info.text,
                                                 program.textCapacity ? program.textCapacity : info.capacity);
            break;
        }
    }
    // This has to wait until every key is stored, because the rules compare settings with each
    // other, such as Volume with LimitVolume.
    ApplyRecordRules(r);
    record = r;
    texts = std::move(t);
    return true;
}

std::string SettingsFormat(SettingsRecord &record, SettingsTexts &texts, const SettingsProgram &program)
{
    // Repeats the rule from parsing, as the record may have been changed since.
    if (record.Flags & SettingsFlags::StayTop)
        record.Flags &= ~SettingsFlags::Backdrop;
    if (program.cutsPackedSkinEnding && EndsWithNoCase(texts.SkinName, kPackedSkinEnding))
        texts.SkinName.resize(texts.SkinName.size() - kPackedSkinEnding.size());

    std::string out;
    out.reserve(4096);
    ConfigAppendHeader(out);
    bool first = true;
    ConfigSection section{};
    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (!SettingsKeepsKey(program, info))
            continue;
        // A heading is written whenever the section changes, so the table must keep a section's
        // keys together or its heading would appear twice. The first flag is needed because the
        // zero value of section may equal the first key's section.
        if (first || info.section != section) {
            ConfigAppendSection(out, info.section);
            section = info.section;
            first = false;
        }
        switch (info.kind) {
        case ConfigKind::Number: {
            int32_t value = record.*info.field - info.storedOffset;
            if (ConfigIsFindWindowKey(info.key))
                value = ConfigFindWindowValue(value);
            ConfigAppendNumber(out, info, value);
            break;
        }
        case ConfigKind::Boolean:
            // Switch fields count by their low 16 bits.
            ConfigAppendBool(out, info,
                             info.flag ? (record.Flags & info.flag) != 0 : (record.*info.field & 0xFFFF) != 0);
            break;
        case ConfigKind::Text:
            ConfigAppendText(out, info, texts.*info.textField);
            break;
        }
    }
    return out;
}

// Fields that no table entry reaches keep their contents, so the record must be initialised before
// this call.
void SettingsSetFresh(SettingsRecord &record, const SettingsProgram &program) noexcept
{
    auto kept = [&program](ConfigKey key) {
        for (ConfigKey k : program.freshKeeps) {
            if (k == key)
                return true;
        }
        return false;
    };
    for (const ConfigKeyInfo &info : kConfigKeys) {
        const bool windowBox = info.section == ConfigSection::WindowPositions && info.kind == ConfigKind::Number;
        if (!SettingsKeepsKey(program, info) || info.kind == ConfigKind::Text || windowBox || kept(info.key))
            continue;
        // The table's default stands unless the program lists its own: the player's VisMode gets 4
        // whatever info.missing holds.
        int32_t value = info.missing;
        for (const SettingsDefault &d : program.freshDefaults) {
            if (d.key == info.key)
                value = d.value;
        }
        SettingsStore(record, info, value + info.storedOffset);
    }
}

// Instance 0 uses the plain names; instance 2 gives "ENV:Tarnvale.prefs2" and
// "ENVARC:Tarnvale.prefs2".
SettingsFileNames SettingsFilesOf(uint32_t instance)
{
    SettingsFileNames names{"ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"};
    if (instance > 0) {
        names.Env += std::to_string(instance);
        names.Envarc += std::to_string(instance);
    }
    return names;
}
