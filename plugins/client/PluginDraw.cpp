#include "plugins/client/PluginDraw.h"

namespace plugclient {

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) noexcept
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t n = maxBytes;
    // Back off continuation bytes so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

std::string FormatPluginTitle(std::string_view title, std::size_t bufferBytes)
{
    if (bufferBytes == 0)
        return {};
    std::string text = "Tarnvale: ";
    text += title;
    return std::string(CutUtf8(text, bufferBytes - 1));
}

} // namespace plugclient
