// Decodes the base skin's PNGs (player/skin/base/) with the player's own
// picture decoder and writes them as runs of equal pixels into a C++ file,
// so that the player starts without decoding them: their inflating was three
// quarters of the CPU of opening the windows. Run by the build:
//   EmbedBaseSkin <folder of PNGs> <output .cpp>
// A picture without a file stays empty; a file that does not decode whole
// fails the build with its name.
#include "platform/datatypes/DataTypes.h"
#include "player/skin/SkinFormat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Run {
    std::uint32_t count;
    gui::Argb argb;
};

std::vector<Run> RunsOf(const std::vector<gui::Argb> &pixels)
{
    std::vector<Run> runs;
    for (const gui::Argb argb : pixels) {
        if (!runs.empty() && runs.back().argb == argb)
            ++runs.back().count;
        else
            runs.push_back({1, argb});
    }
    return runs;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: EmbedBaseSkin <folder of PNGs> <output .cpp>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::ostringstream body, table;
    body << "// Generated from player/skin/base/*.png by tools/EmbedBaseSkin.\n"
            "#include \"player/skin/BaseSkin.h\"\n\nnamespace skin {\nnamespace {\n";
    for (const std::string_view name : skin::kSkinPictureNames) {
        const std::filesystem::path path = folder / (std::string(name) + ".png");
        if (!std::filesystem::exists(path)) {
            table << "    {},\n";
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> bytes = ReadFile(path);
        const std::optional<datatypes::Pixels> pixels =
            bytes ? datatypes::DecodePicture(*bytes) : std::optional<datatypes::Pixels>();
        if (!pixels || pixels->truncated) {
            std::fprintf(stderr, "EmbedBaseSkin: %s does not decode\n", path.c_str());
            return 1;
        }
        body << "constexpr BaseSkinRun k_" << name << "[] = {";
        int column = 0;
        for (const Run &run : RunsOf(pixels->argb)) {
            body << (column++ % 6 == 0 ? "\n    " : " ") << "{" << run.count << ", 0x" << std::hex << run.argb
                 << std::dec << "},";
        }
        body << "\n};\n";
        table << "    {" << pixels->width << ", " << pixels->height << ", k_" << name << "},\n";
    }
    body << "constexpr BaseSkinImage kPictures[kSkinPictureCount] = {\n"
         << table.str() << "};\n} // namespace\n\n"
         << "BaseSkinImage BaseSkinPicture(int picture) noexcept\n{\n"
            "    if (picture < 0 || picture >= kSkinPictureCount)\n        return {};\n"
            "    return kPictures[picture];\n}\n\n} // namespace skin\n";
    // Written only when it changed, so that an unchanged table compiles once.
    const std::string text = body.str();
    const std::filesystem::path out = argv[2];
    if (ReadFile(out) == std::vector<std::uint8_t>(text.begin(), text.end()))
        return 0;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "EmbedBaseSkin: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
