// FIXME(20): stand-ins until the main window's units give these bodies: no
// strip to carry, picks that do nothing. MakeToolbarHint is whole here and
// goes with them.
#include "player/reaction/MainWindowLinks.h"

#include <cctype>

gui::MenuStrip *MainMenuStrip() noexcept { return nullptr; }
void CarryMainMenuStrip(reaction::Object *) noexcept {}
void DropMainMenuStrip(reaction::Object *) noexcept {}
bool HandleWindowMenuPick(reaction::Object *, uint16_t) noexcept { return false; }

ToolbarHint MakeToolbarHint(std::string_view label)
{
    ToolbarHint out;
    char key = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_') {
            out.hint += label[i];
            continue;
        }
        if (i + 1 >= label.size())
            break;
        const auto c = static_cast<unsigned char>(label[i + 1]);
        key = c == 0xD6 ? 'O' : std::islower(c) ? char(std::toupper(c)) : char(c);
    }
    if (key != 0) {
        out.key = std::string(1, key);
        out.hint += " (" + out.key + ")";
    }
    return out;
}
