#include "support/MidiWriter.h"

namespace testsupport {
namespace {

void PutVarLength(std::string &out, std::uint32_t value)
{
    char bytes[5];
    int n = 0;
    bytes[n++] = char(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = char((value & 0x7F) | 0x80);
    while (n > 0)
        out += bytes[--n];
}

void PutBe(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string MakeMidiFile(const std::vector<MidiNote> &notes, std::uint32_t tempo, std::uint32_t trailingTicks)
{
    std::string track;
    PutVarLength(track, 0);
    track += "\xFF\x51\x03";
    PutBe(track, tempo, 3);
    int program[16];
    for (int &p : program)
        p = -1;
    for (const MidiNote &n : notes) {
        const std::uint8_t ch = n.channel & 0x0F;
        if (ch != 9 && program[ch] != n.program) {
            PutVarLength(track, 0);
            track += char(0xC0 | ch);
            track += char(n.program & 0x7F);
            program[ch] = n.program;
        }
        PutVarLength(track, 0);
        track += char(0x90 | ch);
        track += char(n.key & 0x7F);
        track += char(n.velocity & 0x7F);
        PutVarLength(track, n.ticks);
        track += char(0x80 | ch);
        track += char(n.key & 0x7F);
        track += '\0';
    }
    PutVarLength(track, trailingTicks);
    track += "\xFF\x2F";
    track += '\0';

    std::string file = "MThd";
    PutBe(file, 6, 4);
    PutBe(file, 0, 2);   // format 0
    PutBe(file, 1, 2);   // one track
    PutBe(file, 480, 2); // ticks per quarter note
    file += "MTrk";
    PutBe(file, std::uint32_t(track.size()), 4);
    return file + track;
}

std::vector<MidiNote> MidiScale(int count, std::uint32_t ticks, std::uint8_t program)
{
    static constexpr std::uint8_t kKeys[] = {60, 62, 64, 65, 67, 69, 71, 72};
    std::vector<MidiNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back(MidiNote{0, program, kKeys[i % 8], 100, ticks});
    return notes;
}

} // namespace testsupport
