// What the layers below the main program ask of it: requesters and notices,
// catalog texts, the saved playlist position, the display title and what the
// play task shows in the windows. The main program installs its operations
// at start-up; until then, and in tests of the lower layers, each one does
// nothing and a requester's text goes to standard error.
#pragma once

#include "platform/locale/Locale.h"

#include <cstdint>
#include <string_view>

// A message or question to the user; the number of the chosen button, 0 for
// the last one or when not shown.
int32_t ShowRequester(std::string_view text, std::string_view buttons) noexcept;
// The form for any process: the answer is not needed.
void ShowRequester(const char *text, const char *button) noexcept;
using RequesterHandler = int32_t (*)(std::string_view text, std::string_view buttons) noexcept;
// Null restores the standard-error form.
void SetRequesterHandler(RequesterHandler handler) noexcept;

// A system easy requester titled "Tarnvale"; the text is shown as it is,
// never taken as a format. The chosen button as for ShowRequester.
int32_t ShowEasyRequester(std::string_view text, std::string_view buttons) noexcept;
// Null restores the standard-error form.
void SetEasyRequesterHandler(RequesterHandler handler) noexcept;
// "Need at least <name>." with "_Continue", for a library version that is
// missing.
void ShowNeedAtLeast(std::string_view name) noexcept;

// The player's catalog text for id, else builtIn; any process.
[[nodiscard]] const char *CatalogText(int32_t id, const char *builtIn) noexcept;
// The catalog CatalogText reads (null: the built-in texts); set by the
// program while no other task runs.
void SetTextCatalog(locale::Catalog *catalog) noexcept;

// Operations of the main program that the play task and the stream layer
// call from their own tasks.
struct MainServices {
    // Saves the 1-based current entry as the list position, where the
    // program keeps one.
    void (*savePlaylistPosition)(int32_t currentIndex) noexcept;
    void (*clearDisplayTitle)() noexcept;
    // "Init" and n dots while an entry opens.
    void (*showInitProgress)(int dots) noexcept;
    // The "Closing... %d " text while the play task is being stopped.
    void (*showClosingText)(const char *text) noexcept;
    void (*wakeDrawTask)() noexcept;
    void (*resetDrawBlockCounters)() noexcept;
    void (*sendPluginBlankTrackInfo)() noexcept;
    void (*clearVis)() noexcept;
    // The stream's tags changed while it plays (a chained Ogg stream's
    // next link): the title line is built from them anew and shown.
    void (*streamTagsChanged)() noexcept;
};

// Every field must be set; the table must outlive its use (a static one).
// Null goes back to the quiet defaults.
void InstallMainServices(const MainServices *services) noexcept;
[[nodiscard]] const MainServices &Upcalls() noexcept;
