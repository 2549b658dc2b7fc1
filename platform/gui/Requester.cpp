// Easy requesters and pop-up menus. Both are modal: while a requester is
// open the windows show the busy pointer and swallow input; a pop-up menu
// takes all input for itself (Popup.cpp). Without a display the answer is
// the rightmost button and no pick, so that a player without a display never
// waits on a question.
#include "platform/gui/Backend.h"
#include "platform/gui/Menus.h"

#include <atomic>
#include <cstdio>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// Busy pointer and blocked input on every window for the life of the object.
class ModalScope {
public:
    // Copies the window list under the state lock, then locks the windows one at a time without
    // it. The shared pointers keep those windows alive, so the destructor unblocks exactly the
    // ones blocked here; a window opened later is not blocked.
    ModalScope() noexcept
    {
        {
            GuiState &st = State();
            Guard g(st.lock);
            windows_ = st.windows;
        }
        for (auto &w : windows_) {
            Guard g(w->lock);
            // A count, not a flag: with two requesters open, closing one goes from 2 to 1 and the
            // window stays blocked.
            ++w->blocked;
            ++w->hostGeneration;
        }
        WakeDisplay();
    }
    ~ModalScope()
    {
        for (auto &w : windows_) {
            Guard g(w->lock);
            --w->blocked;
            ++w->hostGeneration;
        }
        WakeDisplay();
    }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;

private:
    std::vector<std::shared_ptr<Window>> windows_;
};

// A backend that cannot ask counts as no display too.
bool Headless() noexcept
{
    GuiState &st = State();
    Guard g(st.lock);
    return !st.backend || !st.backend->Ask;
}

// Searches depth first, so the first of two equal ids wins. The pointer holds only while the lists
// are not changed.
PopupItem *FindInItems(std::vector<PopupItem> &items, std::uint32_t id) noexcept
{
    for (PopupItem &item : items) {
        if (item.kind == PopupItem::Kind::Item && item.id == id)
            return &item;
        if (PopupItem *found = FindInItems(item.sub, id))
            return found;
    }
    return nullptr;
}

// Covers the sub-menus as well, since a group may spread over several. keep is told apart by its
// address, not its id.
void Uncheck(std::vector<PopupItem> &items, std::uint32_t group, const PopupItem *keep) noexcept
{
    for (PopupItem &item : items) {
        if (&item != keep && item.group == group)
            item.checked = false;
        Uncheck(item.sub, group, keep);
    }
}

std::int32_t PrintRequester(const EasyStruct &easy) noexcept
{
    std::fprintf(stderr, "%s: %s [%s]\n", easy.title.c_str(), easy.body.c_str(), easy.gadgets.c_str());
    return 0;
}

std::optional<std::uint32_t> PickWhereSeen(Window *window, PopupMenu &menu) noexcept
{
    if (!Headless())
        return RunPopupMenu(window, menu);
    return std::nullopt;
}

constexpr RequesterServices kDefaultServices{PrintRequester, PickWhereSeen};
// Only the pointer is stored, so an installed table must outlive its use. The release store pairs
// with the acquire load in Services.
std::atomic<const RequesterServices *> gServices{&kDefaultServices};

const RequesterServices &Services() noexcept { return *gServices.load(std::memory_order_acquire); }

} // namespace

// "_Yes|No" gives "Yes" and "No". There is always at least one button: an empty string gives one
// without text.
std::vector<std::string> SplitButtons(std::string_view gadgets)
{
    std::vector<std::string> buttons(1);
    for (char c : gadgets) {
        if (c == '|')
            buttons.emplace_back();
        else if (c != '_')
            buttons.back() += c;
    }
    return buttons;
}

std::int32_t EasyRequest(Window *, const EasyStruct &easy) noexcept
{
    if (!EnsureGui())
        return 0;
    std::vector<std::string> buttons;
    try {
        buttons = SplitButtons(easy.gadgets);
    } catch (...) {
        return 0;
    }
    const auto count = std::int32_t(buttons.size());
    std::int32_t index = -1;
    if (Headless())
        return Services().answerWithoutDisplay(easy);
    {
        // Ends with this block, so the windows take input again before the answer is returned.
        ModalScope modal;
        index = AskOnDisplay(easy.title, easy.body, buttons);
    }
    // Buttons count from 1 at the left, and the rightmost is 0. Of three, indexes 0, 1 and 2 give
    // 1, 2 and 0; a failed question, -1, also gives 0.
    if (index < 0 || index >= count - 1)
        return 0;
    return index + 1;
}

std::optional<std::uint32_t> OpenPopupMenu(Window *window, PopupMenu &menu) noexcept
{
    if (!window || !EnsureGui())
        return std::nullopt;
    const std::optional<std::uint32_t> pick = Services().pickFromPopup(window, menu);
    if (!pick)
        return std::nullopt;
    // The id comes from a replaceable service, so one that is not in this menu counts as no pick.
    PopupItem *item = FindInItems(menu.items, *pick);
    if (!item)
        return std::nullopt;
    // A group other than 0 works like radio buttons: picking the checked item again leaves it
    // checked. Outside a group, a checkable item toggles.
    if (item->group != 0) {
        Uncheck(menu.items, item->group, item);
        item->checked = true;
    } else if (item->checkable) {
        item->checked = !item->checked;
    }
    return pick;
}

PopupItem *FindPopupItem(PopupMenu &menu, std::uint32_t id) noexcept { return FindInItems(menu.items, id); }

// Null brings the default services back.
void InstallRequesterServices(const RequesterServices *services) noexcept
{
    gServices.store(services ? services : &kDefaultServices, std::memory_order_release);
}

const RequesterServices &InstalledRequesterServices() noexcept { return Services(); }

const RequesterServices &DefaultRequesterServices() noexcept { return kDefaultServices; }

} // namespace gui
