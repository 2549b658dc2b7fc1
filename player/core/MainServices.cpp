/*
 * Routes calls from lower layers to handlers that the main program plugs in through atomic
 * pointers, with a fallback for each empty slot. A caller loads a pointer once and calls through
 * that copy, so a change made meanwhile counts from the next call. Requesters fall back to
 * standard error, service calls to a table of empty functions.
 */
#include "player/core/MainServices.h"

#include "player/core/CatalogIds.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

std::atomic<RequesterHandler> gRequesterHandler{nullptr};
std::atomic<RequesterHandler> gEasyRequesterHandler{nullptr};

int32_t ToStandardError(std::string_view text, std::string_view buttons) noexcept
{
    // The views need not end in a zero byte, so their lengths go along through %.*s.
    std::fprintf(stderr, "Tarnvale: %.*s [%.*s]\n", static_cast<int>(text.size()), text.data(),
                 static_cast<int>(buttons.size()), buttons.data());
    return 0;
}
std::atomic<locale::Catalog *> gCatalog{nullptr};

void Nothing() noexcept {}
void NothingInt(int32_t) noexcept {}
void NothingDots(int) noexcept {}
void NothingText(const char *) noexcept {}

// Entries match the fields of MainServices by position; a field added there without an entry here
// would be null, and calling it would crash.
constexpr MainServices kQuiet = {
    NothingInt, Nothing, NothingDots, NothingText, Nothing, Nothing, Nothing, Nothing, Nothing,
};

// Starts at the quiet table and is never set to null, which lets Upcalls dereference it without a
// test.
std::atomic<const MainServices *> gServices{&kQuiet};

} // namespace

void SetRequesterHandler(RequesterHandler handler) noexcept { gRequesterHandler = handler; }

int32_t ShowRequester(std::string_view text, std::string_view buttons) noexcept
{
    if (RequesterHandler handler = gRequesterHandler.load())
        return handler(text, buttons);
    return ToStandardError(text, buttons);
}

void SetEasyRequesterHandler(RequesterHandler handler) noexcept { gEasyRequesterHandler = handler; }

int32_t ShowEasyRequester(std::string_view text, std::string_view buttons) noexcept
{
    if (RequesterHandler handler = gEasyRequesterHandler.load())
        return handler(text, buttons);
    return ToStandardError(text, buttons);
}

void ShowNeedAtLeast(std::string_view name) noexcept
{
    // The name is an argument, never part of the format.
    char text[1024];
    // The copy gives %s a zero-terminated string. Cut to 1000 bytes, the name makes at most 1016
    // with the built-in text and the closing zero; snprintf cuts a longer catalog text.
    std::snprintf(text, sizeof text, CatalogText(kMsgNeedAtLeast, "Need at least %s."),
                  std::string(name.substr(0, 1000)).c_str());
    (void)ShowRequester(std::string_view(text), std::string_view(CatalogText(kMsgContinue, "_Continue")));
}

void ShowRequester(const char *text, const char *button) noexcept
{
    (void)ShowRequester(std::string_view(text ? text : ""), std::string_view(button ? button : ""));
}

const char *CatalogText(int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(gCatalog.load(), id, builtIn);
}

void SetTextCatalog(locale::Catalog *catalog) noexcept { gCatalog = catalog; }

void InstallMainServices(const MainServices *services) noexcept
{
    gServices = services ? services : &kQuiet;
}

const MainServices &Upcalls() noexcept { return *gServices.load(); }
