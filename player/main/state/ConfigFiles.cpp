/*
 * Both helpers hand the name unchanged to the dos layer, which resolves assigns.
 */
#include "player/main/state/ConfigFiles.h"

#include "platform/dos/Dos.h"

std::string ConfigHostPath(std::string_view name) noexcept
{
    return dos::ResolvePath(name);
}

bool ConfigObjectExists(std::string_view name) noexcept
{
    return dos::ExamineObject(name).has_value();
}
