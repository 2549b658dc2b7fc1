// The build's table of late-loaded libraries against the system: each
// soname the configure step read opens, and each opened library has every
// function the programs look up in it. A distribution that renames a
// library or drops a function fails here, naming both, instead of turning
// a format, HTTPS or the display off for a user.
// gtest first: X11's headers (through SdlLibrary.h) define None and Bool.
#include <gtest/gtest.h>

#include "platform/late/LateFunctions.h"
#include "platform/late/LateSonames.h"
#include "platform/sdl/SdlLibrary.h"

#include <dlfcn.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

#define TARNVALE_TEST_NAME_OF(name) #name,

struct LibraryUse {
    std::string_view linkName;
    const char *soname;
    std::vector<const char *> functions;
};

const std::vector<LibraryUse> &Uses()
{
    static const std::vector<LibraryUse> uses = {
        {"FLAC", late::kSonameFlac, {TARNVALE_FLAC_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"vorbisfile", late::kSonameVorbisFile, {TARNVALE_VORBISFILE_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"opusfile", late::kSonameOpusFile, {TARNVALE_OPUSFILE_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"sndfile", late::kSonameSndFile, {TARNVALE_SNDFILE_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"openmpt_modplug", late::kSonameModPlug, {TARNVALE_MODPLUG_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"mpg123", late::kSonameMpg123, {TARNVALE_MPG123_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"faad", late::kSonameFaad, {TARNVALE_FAAD_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"WildMidi", late::kSonameWildMidi, {TARNVALE_WILDMIDI_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"regina", late::kSonameRegina, {TARNVALE_REGINA_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"freetype", late::kSonameFreeType, {TARNVALE_FREETYPE_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"samplerate", late::kSonameSampleRate, {TARNVALE_SAMPLERATE_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"ssl", late::kSonameSsl, {TARNVALE_SSL_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"SDL2", late::kSonameSdl, {TARNVALE_SDL_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"X11", late::kSonameX11, {TARNVALE_X11_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"notify", late::kSonameNotify, {TARNVALE_NOTIFY_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
        {"archive", late::kSonameArchive, {TARNVALE_ARCHIVE_FUNCTIONS(TARNVALE_TEST_NAME_OF)}},
    };
    return uses;
}

TEST(LateLibraryTable, EveryLibraryOpensWithEveryFunctionTheProgramsCall)
{
    for (const LibraryUse &use : Uses()) {
        void *handle = dlopen(use.soname, RTLD_NOW | RTLD_LOCAL);
        const char *error = handle == nullptr ? dlerror() : nullptr;
        ASSERT_NE(handle, nullptr) << "late-loaded library " << use.linkName << ": " << use.soname
                                   << " does not open: " << (error ? error : "");
        EXPECT_FALSE(use.functions.empty()) << use.linkName;
        for (const char *name : use.functions)
            EXPECT_NE(dlsym(handle, name), nullptr)
                << "late-loaded library " << use.linkName << " (" << use.soname << ") lacks " << name;
        dlclose(handle);
    }
}

// The generated table and the lists above name the same libraries, so a
// library added to the build's list is not left untested.
TEST(LateLibraryTable, TheBuildTableAndTheFunctionListsNameTheSameLibraries)
{
    std::set<std::string> generated, listed;
    for (const late::LateLibraryName &library : late::kLateLibraries)
        generated.insert(std::string(library.linkName) + " " + library.soname);
    for (const LibraryUse &use : Uses())
        listed.insert(std::string(use.linkName) + " " + use.soname);
    EXPECT_EQ(generated, listed);
}

} // namespace
