// The widget classes every system-style window, requester and gadget is
// made of, opened once at start-up and closed last at shutdown. Both
// interfaces need them: the information and Find windows and the
// requesters serve the skinned one too.
#include "player/reaction/ReActionClasses.h"

#include "player/reaction/SystemWindows.h"

#include <array>

namespace {

struct ClassSlot {
    const char *name;
    bool fatal;
};

// Opened in this order and closed in the reverse one. The ARexx class is
// opened only; nothing uses it, so its absence is no reason to stop.
constexpr std::array<ClassSlot, kReActionClassCount> kClassSet = {{
    {"window.class", true},
    {"requester.class", true},
    {"arexx.class", false},
    {"gadgets/layout.gadget", true},
    {"gadgets/space.gadget", true},
    {"images/label.image", true},
    {"images/bitmap.image", true},
    {"gadgets/button.gadget", true},
    {"gadgets/checkbox.gadget", true},
    {"gadgets/slider.gadget", true},
    {"gadgets/string.gadget", true},
    {"gadgets/texteditor.gadget", true},
    {"gadgets/chooser.gadget", true},
    {"gadgets/scroller.gadget", true},
    {"gadgets/listbrowser.gadget", true},
}};

} // namespace

ReActionClassSet ReActionClasses;

const char *ReActionClassName(std::size_t index) noexcept
{
    return index < kClassSet.size() ? kClassSet[index].name : nullptr;
}

int OpenReActionClasses(uint32_t version) noexcept
{
    ReActionClassSet &set = ReActionClasses;
    for (std::size_t i = 0; i < kClassSet.size(); ++i) {
        set.classes[i] = nullptr;
        set.bases[i] = reaction::OpenClass(kClassSet[i].name, version, &set.classes[i]);
        if (kClassSet[i].fatal && (!set.bases[i] || !set.classes[i]))
            return 0;
    }
    const std::size_t last = kClassSet.size() - 1;
    return set.bases[last] && set.classes[last] ? 1 : 0;
}

void CloseReActionClasses() noexcept
{
    ReActionClassSet &set = ReActionClasses;
    for (std::size_t i = kClassSet.size(); i-- > 0;) {
        if (set.bases[i])
            reaction::CloseClass(set.bases[i]);
        set.bases[i] = nullptr;
        set.classes[i] = nullptr;
    }
}
