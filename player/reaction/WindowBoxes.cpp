#include "player/reaction/WindowBoxes.h"

using namespace reaction;

bool ReadWindowPosition(Object *object, int32_t storedX, int32_t storedY, int32_t &x, int32_t &y) noexcept
{
    if (!object) {
        x = storedX;
        y = storedY;
        return false;
    }
    x = int32_t(GetAttrNumber(WA_Left, object, x));
    y = int32_t(GetAttrNumber(WA_Top, object, y));
    return true;
}

bool ReadWindowSize(Object *object, int32_t storedWidth, int32_t storedHeight, int32_t &width, int32_t &height) noexcept
{
    if (!object) {
        width = storedWidth;
        height = storedHeight;
        return false;
    }
    width = int32_t(GetAttrNumber(WA_InnerWidth, object, width));
    height = int32_t(GetAttrNumber(WA_InnerHeight, object, height));
    return true;
}

void StoreWindowBox(Object *object, int32_t &x, int32_t &y, int32_t &width, int32_t &height) noexcept
{
    (void)ReadWindowPosition(object, x, y, x, y);
    (void)ReadWindowSize(object, width, height, width, height);
}
