// Modal requesters built from the widget set, pop-up and context menus. A
// modal window runs its own loop in the calling task while the other
// windows sleep with the busy pointer. Without a display (and unless tests
// ask for real windows) an information requester takes the window layer's
// scripted or default answer, so that a program without a display never
// waits on a question.
#include "platform/reaction/ReactionInternal.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <atomic>

namespace reaction {
namespace {

// Puts windows to sleep for the life of the object: busy pointer, no input.
class Sleepers {
public:
    // A null argument puts every window now in the state's list to sleep, otherwise only the given
    // one. The list is copied under the state lock and each window is then changed under its own
    // lock, so the two locks are not held together here.
    explicit Sleepers(gui::Window *only) noexcept
    {
        gui::GuiState &st = gui::State();
        {
            std::lock_guard g(st.lock);
            for (auto &w : st.windows)
                if (!only || w.get() == only)
                    try {
                        // The constructor is noexcept, so a failed append is swallowed and that
                        // window simply stays awake.
                        windows_.push_back(w);
                    } catch (...) {
                    }
        }
        for (auto &w : windows_) {
            std::lock_guard g(w->lock);
            // This is a count and not a flag, so when modal windows nest, a window stays blocked
            // until each of its sleepers has gone.
            ++w->blocked;
            // Entry i here belongs to windows_[i]; the destructor pairs the two vectors by index.
            previous_.push_back(w->pointer);
            w->pointer = gui::PointerKind::Busy;
            ++w->hostGeneration;
        }
        gui::WakeDisplay();
    }
    // An inner sleeper saved Busy as the previous pointer and puts Busy back, so nested sleepers
    // must end in reverse order for the first pointer to return.
    ~Sleepers()
    {
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            std::lock_guard g(windows_[i]->lock);
            --windows_[i]->blocked;
            windows_[i]->pointer = previous_[i];
            ++windows_[i]->hostGeneration;
        }
        gui::WakeDisplay();
    }
    Sleepers(const Sleepers &) = delete;
    Sleepers &operator=(const Sleepers &) = delete;

private:
    // Shared ownership keeps each window object valid until the destructor has unlocked it, even
    // if it leaves the state's list meanwhile.
    std::vector<std::shared_ptr<gui::Window>> windows_;
    std::vector<gui::PointerKind> previous_;
};

// The body without its escape codes, for the window layer's own requester.
std::string PlainBody(std::string_view body)
{
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The escape and the one character after it are dropped, so ESC b in front of "Hi" leaves
        // "Hi". An escape that ends the text has nothing after it and is copied as it is.
        if (body[i] == '\033' && i + 1 < body.size()) {
            ++i;
            continue;
        }
        out += body[i];
    }
    return out;
}

// Starting with one empty entry means n bars give n + 1 labels: "Yes||No" gives three, the middle
// one empty, and an empty string gives one empty label.
std::vector<std::string> SplitGadgets(std::string_view gadgets)
{
    std::vector<std::string> out(1);
    for (char c : gadgets) {
        if (c == '|')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::atomic<std::uint32_t (*)() noexcept> gModalMask{nullptr};
std::atomic<bool (*)(std::uint32_t) noexcept> gModalServe{nullptr};
std::atomic<std::int64_t> gModalTickMs{0};

} // namespace

// WaitModal loads these values afresh on each call, so a wait already under way keeps the old
// ones.
void SetModalService(ModalService service) noexcept
{
    gModalServe = service.serve;
    gModalMask = service.mask;
    gModalTickMs = service.tick.count();
}

// Returns true when the caller should look at its window again, and false when the service asks
// for the modal loop to end.
bool WaitModal(std::uint32_t windowMask) noexcept
{
    const auto mask = gModalMask.load();
    const auto serve = gModalServe.load();
    // Bits the window waits on are taken out of the service's share. With a service mask of 0x30
    // and a window mask of 0x10, only 0x20 is served, and 0x10 just sends the caller back to its
    // input.
    const std::uint32_t served = mask && serve ? mask() & ~windowMask : 0u;
    const std::int64_t tick = serve ? gModalTickMs.load() : 0;
    const std::uint32_t got = tick > 0 ? exec::WaitFor(windowMask | served, std::chrono::milliseconds(tick))
                                       : exec::Wait(windowMask | served);
    // A tick with nothing come is served too.
    const bool due = (got & served) != 0 || (tick > 0 && got == 0);
    // due can only be true when serve is set, since served and tick are both 0 without it. On an
    // empty tick serve gets 0.
    return !due || !serve(got & served);
}

// Returns false only if the window can't be opened, in which case done is never called. True says
// only that the window was shown: the loop may also have been ended by the modal service, without
// an answer from done.
bool RunModal(Object *windowObject, gui::Window *parent,
              const std::function<bool(std::uint32_t result, std::uint16_t code)> &done,
              const std::function<void(gui::Window *)> &opened) noexcept
{
    // This must come before WindowOpen: with a null parent every listed window is put to sleep,
    // and the modal window itself would be among them. Being a local, it wakes the others only
    // after WindowClose.
    Sleepers sleepers(parent);
    gui::Window *host = WindowOpen(windowObject);
    if (!host)
        return false;
    if (opened)
        opened(host);
    const std::uint32_t mask = exec::PortSignalMask(gui::WindowUserPort(host));
    for (;;) {
        std::uint16_t code = 0;
        const std::uint32_t result = WindowHandleInput(windowObject, &code);
        // Waiting starts only once the input is drained, because one signal can stand for several
        // messages.
        if (result == WMHI_LASTMSG) {
            if (!WaitModal(mask))
                break;
            continue;
        }
        // Stays true if done throws, so a failing handler ends the loop.
        bool stop = true;
        try {
            stop = done(result, code);
        } catch (...) {
        }
        if (stop)
            break;
    }
    // The window is closed but its object is left to the caller, who can still read the gadgets.
    WindowClose(windowObject);
    return true;
}

// A string requester gives 1 for accepted and 0 for cancelled; others give the button's number. 0
// also stands for failure, a closed window and Esc.
std::int32_t OpenRequester(Object *requester, gui::Window *window) noexcept
{
    std::string title, body, gadgets, text;
    std::int64_t type;
    std::int32_t maxChars;
    {
        // Everything needed is copied here so that the lock is not held while the user decides.
        ToolkitGuard g(Toolkit().lock);
        if (!Alive(requester) || requester->cls != ClassId::Requester)
            return 0;
        try {
            title = requester->title;
            body = requester->body;
            gadgets = requester->buttons;
            text = requester->text;
        } catch (...) {
            return 0;
        }
        type = requester->reqType;
        maxChars = requester->maxChars;
    }
    if (HeadlessDisplay() && !InteractiveRequesters()) {
        if (type == REQTYPE_STRING)
            return 0;
        return gui::EasyRequest(window, gui::EasyStruct{title, PlainBody(body), gadgets});
    }
    std::vector<std::string> buttons;
    try {
        buttons = SplitGadgets(gadgets.empty() ? std::string("_OK") : gadgets);
    } catch (...) {
        return 0;
    }
    const auto count = std::int32_t(buttons.size());
    TagList row{{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_InnerSpacing, style::kSpacing.base}};
    // "Yes|No|Cancel" gives 1, 2 and 0, while a single button is also the rightmost and answers 0.
    for (std::int32_t i = 0; i < count; ++i) {
        // Button ids are the answers: 1, 2, ... from the left, 0 for the rightmost.
        const std::int32_t answer = i == count - 1 ? 0 : i + 1;
        row.push_back({LAYOUT_AddChild, NewObject(ClassId::Button, {{GA_ID, answer}, {GA_Text, buttons[std::size_t(i)]},
                                                                     {GA_TabCycle, true}})});
    }
    TagList root{{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}};
    std::size_t start = 0;
    // The <= lets an empty body still make one empty line, and a body ending in a newline gets a
    // last blank one. For "a\nb" start goes 0, 2, 4 and stops, as 4 is past the size of 3.
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        // Body lines keep their "_" and may switch to bold and back (ESC b, ESC n).
        Object *line = NewObject(ClassId::Label, {{LABEL_Text, body.substr(start, end - start)}});
        if (line) {
            ToolkitGuard g(Toolkit().lock);
            line->plain = true;
            line->key = 0;
        }
        root.push_back({LAYOUT_AddImage, line});
        // Child tags apply to the child added just before, so this has to follow directly after
        // its line.
        root.push_back({CHILD_WeightedHeight, 0});
        start = end + 1;
    }
    Object *field = nullptr;
    if (type == REQTYPE_STRING) {
        field = NewObject(ClassId::String, {{GA_ID, 0xFFFF}, {STRINGA_MaxChars, maxChars}, {STRINGA_TextVal, text},
                                            {STRINGA_MinVisible, 30}, {GA_TabCycle, true}});
        root.push_back({LAYOUT_AddChild, field});
    }
    root.push_back({LAYOUT_AddChild, NewObject(ClassId::Layout, row)});
    root.push_back({CHILD_WeightedHeight, 0});
    Object *win = NewObject(ClassId::Window, {{WA_Title, title}, {WA_DragBar, true}, {WA_CloseGadget, true},
                                              {WA_Activate, true}, {WINDOW_Position, WPOS_CENTERSCREEN},
                                              {WINDOW_Layout, NewObject(ClassId::Layout, root)}});
    if (!win)
        return 0;
    // Remains 0 if the loop ends without the handler setting it.
    std::int32_t answer = 0;
    const bool shown = RunModal(win, window, [&](std::uint32_t result, std::uint16_t) {
        switch (result & WMHI_CLASSMASK) {
        case WMHI_CLOSEWINDOW: answer = 0; return true;
        case WMHI_GADGETUP:
            // Return in the text field accepts it like the first button.
            answer = (result & WMHI_GADGETMASK) == 0xFFFF ? 1 : std::int32_t(result & WMHI_GADGETMASK);
            return true;
        case WMHI_RAWKEY:
            if ((result & WMHI_GADGETMASK) == 0x45) { // Esc
                answer = 0;
                return true;
            }
            return false;
        default: return false;
        }
    });
    // The text is read before DisposeObject, because the field belongs to the window's tree. The
    // requester is checked again since the lock was free during the loop; on cancel its old text
    // stays.
    if (shown && field && answer != 0) {
        std::optional<TagData> t = GetAttr(STRINGA_TextVal, field);
        ToolkitGuard g(Toolkit().lock);
        if (t && Alive(requester))
            requester->text = t->text;
    }
    DisposeObject(win);
    if (type == REQTYPE_STRING)
        return answer != 0 ? 1 : 0;
    return answer;
}

// Builds a copy of the menu under the lock and opens it after the lock is released. An object that
// is gone or no menu, or a failed copy, gives nullopt.
std::optional<std::uint32_t> OpenPopupMenuObject(Object *menu, gui::Window *window) noexcept
{
    gui::PopupMenu popup;
    {
        ToolkitGuard g(Toolkit().lock);
        if (!Alive(menu) || menu->cls != ClassId::PopupMenu)
            return std::nullopt;
        // In the font of the window it opens over, as that window's texts are.
        for (Object *o : Toolkit().live)
            if (o->cls == ClassId::Window && o->window && o->window->window == window && o->window->font)
                popup.font = o->window->font;
        try {
            if (!menu->title.empty()) {
                gui::PopupItem title;
                title.kind = gui::PopupItem::Kind::Title;
                title.label = menu->title;
                popup.items.push_back(title);
            }
            for (Child &c : menu->children) {
                if (!c.object)
                    continue;
                gui::PopupItem item;
                // An entry without text becomes a separator bar and gets no id from the object.
                if (c.object->text.empty()) {
                    item.kind = gui::PopupItem::Kind::Bar;
                } else {
                    item.label = c.object->text;
                    item.id = c.object->id;
                }
                popup.items.push_back(std::move(item));
            }
        } catch (...) {
            return std::nullopt;
        }
    }
    return gui::OpenPopupMenu(window, popup);
}

// Walks the picks one call at a time, starting from kNoMenuId. With picks 3 and 7 the calls give
// 3, then 7, then kNoMenuId.
std::uint32_t MenuNextSelect(Object *menu, std::uint32_t previous) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(menu) || menu->picks.empty())
        return kNoMenuId;
    if (previous == kNoMenuId)
        return menu->picks.front();
    auto it = std::find(menu->picks.begin(), menu->picks.end(), previous);
    // The step forward happens only after the first test has shown that previous was found; an
    // unknown id ends the walk.
    if (it == menu->picks.end() || ++it == menu->picks.end())
        return kNoMenuId;
    return *it;
}

} // namespace reaction
