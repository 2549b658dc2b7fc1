#include "player/core/MainServices.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<RequesterHandler> gRequesterHandler{nullptr};
std::atomic<locale::Catalog *> gCatalog{nullptr};

void Nothing() noexcept {}
void NothingInt(int32_t) noexcept {}
void NothingDots(int) noexcept {}
void NothingText(const char *) noexcept {}

constexpr MainServices kQuiet = {
    NothingInt, Nothing, NothingDots, NothingText, Nothing, Nothing, Nothing, Nothing,
};

std::atomic<const MainServices *> gServices{&kQuiet};

} // namespace

void SetRequesterHandler(RequesterHandler handler) noexcept { gRequesterHandler = handler; }

int32_t ShowRequester(std::string_view text, std::string_view buttons) noexcept
{
    if (RequesterHandler handler = gRequesterHandler.load())
        return handler(text, buttons);
    std::fprintf(stderr, "Tarnvale: %.*s [%.*s]\n", static_cast<int>(text.size()), text.data(),
                 static_cast<int>(buttons.size()), buttons.data());
    return 0;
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
