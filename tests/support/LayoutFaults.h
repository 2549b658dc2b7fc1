// What a window of the widget set shows of its layout at its present size:
// the boxes of its gadgets and labels, and every way one of them is not
// whole (past the window's edge, smaller than its own minimum, over
// another). Header-only, so that the probe programs use it as the tests do.
#pragma once

#include "platform/gui/GuiInternal.h"
#include "platform/reaction/ReactionInternal.h"

#include <string>
#include <vector>

namespace testsupport {

struct LaidOutBox {
    std::string name; // class, id and text, for the message
    reaction::Box box, least;
};

// The window's inner size, and the smallest its layout needs (the layout's
// minimum with the window's edges), under the toolkit's lock.
struct WindowSizes {
    std::int32_t width = 0, height = 0, minWidth = 0, minHeight = 0;
};
inline WindowSizes SizesOf(reaction::Object *windowObject)
{
    using namespace reaction;
    ToolkitGuard g(Toolkit().lock);
    WindowSizes s;
    if (!Alive(windowObject) || !windowObject->window || !windowObject->window->window)
        return s;
    const gui::WindowBox b = gui::GetWindowBox(windowObject->window->window);
    s.width = b.width;
    s.height = b.height;
    if (Object *layout = windowObject->window->layout) {
        const Size m = MinSize(*layout);
        s.minWidth = m.width + 2 * style::kEdge;
        s.minHeight = m.height + 2 * style::kEdge;
    }
    return s;
}

namespace layoutfaults {

inline std::string NameOf(const reaction::Object &o)
{
    static const char *const kNames[] = {"window", "requester", "arexx", "layout", "space", "label", "bitmap",
                                         "button", "checkbox", "slider", "string", "texteditor", "chooser",
                                         "scroller", "listbrowser", "clicktab", "page", "getfile", "integer",
                                         "popupmenu", "menu"};
    std::string name = kNames[std::size_t(o.cls)];
    if (o.id)
        name += " #" + std::to_string(o.id);
    if (!o.text.empty())
        name += " \"" + o.text + "\"";
    return name;
}

// Lock held. The leaves the object shows: a click tab stands for its row of
// tabs, its page's gadgets for themselves.
inline void Collect(reaction::Object &o, std::vector<LaidOutBox> &out)
{
    using reaction::Box, reaction::ClassId, reaction::Size;
    switch (o.cls) {
    case ClassId::Layout: case ClassId::Page:
        for (std::size_t i = 0; i < o.children.size(); ++i) {
            reaction::Child &c = o.children[i];
            if (!c.object || (o.cls == ClassId::Page && std::int32_t(i) != o.page))
                continue;
            Collect(*c.object, out);
            if (c.label)
                Collect(*c.label, out);
        }
        return;
    case ClassId::ClickTab: {
        Box tabs = o.box;
        Size least = reaction::MinSize(o);
        if (o.pageGroup && reaction::Alive(o.pageGroup)) {
            tabs.height = o.pageGroup->box.top - reaction::style::kPad - o.box.top;
            least.height = reaction::TextHeight(o) + reaction::style::Px(12);
            Collect(*o.pageGroup, out);
        }
        out.push_back({NameOf(o), tabs, {0, 0, least.width, least.height}});
        return;
    }
    case ClassId::Space:
        // Room the program draws in: it only must not lie over anything.
        if (o.box.width > 0 && o.box.height > 0)
            out.push_back({NameOf(o), o.box, {}});
        return;
    default: {
        const Size least = reaction::MinSize(o);
        out.push_back({NameOf(o), o.box, {0, 0, least.width, least.height}});
        return;
    }
    }
}

inline std::string Text(const reaction::Box &b)
{
    return std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
}

} // namespace layoutfaults

// Every box the window's layout gave a gadget or a label it shows.
inline std::vector<LaidOutBox> LaidOutBoxes(reaction::Object *windowObject)
{
    using namespace reaction;
    ToolkitGuard g(Toolkit().lock);
    std::vector<LaidOutBox> out;
    if (Alive(windowObject) && windowObject->window && windowObject->window->layout)
        layoutfaults::Collect(*windowObject->window->layout, out);
    return out;
}

// One line for each way a box of the window's layout is not whole at the
// window's present size; none when every gadget and label is.
inline std::vector<std::string> LayoutFaults(reaction::Object *windowObject)
{
    using layoutfaults::Text;
    const WindowSizes size = SizesOf(windowObject);
    const std::vector<LaidOutBox> boxes = LaidOutBoxes(windowObject);
    std::vector<std::string> faults;
    if (boxes.empty())
        faults.push_back("no layout shown");
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const LaidOutBox &a = boxes[i];
        const reaction::Box &b = a.box;
        if (b.left < 0 || b.top < 0 || b.left + b.width > size.width || b.top + b.height > size.height)
            faults.push_back(a.name + " at " + Text(b) + " reaches past the window's " + std::to_string(size.width) +
                             "x" + std::to_string(size.height));
        if (b.width < a.least.width || b.height < a.least.height)
            faults.push_back(a.name + " at " + Text(b) + " is smaller than its " + std::to_string(a.least.width) + "x" +
                             std::to_string(a.least.height));
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const reaction::Box &c = boxes[j].box;
            if (b.left < c.left + c.width && c.left < b.left + b.width && b.top < c.top + c.height &&
                c.top < b.top + b.height)
                faults.push_back(a.name + " at " + Text(b) + " lies over " + boxes[j].name + " at " + Text(c));
        }
    }
    return faults;
}

// A probe program's answer to "layout": "LAYOUT NAME W H MINW MINH", a
// "FAULT ..." line for each gadget that is not whole, and "END".
inline std::string LayoutReport(const std::string &name, reaction::Object *windowObject)
{
    const WindowSizes s = SizesOf(windowObject);
    std::string answer = "LAYOUT " + name + " " + std::to_string(s.width) + " " + std::to_string(s.height) + " " +
                         std::to_string(s.minWidth) + " " + std::to_string(s.minHeight);
    for (const std::string &fault : LayoutFaults(windowObject))
        answer += "\nFAULT " + fault;
    return answer + "\nEND";
}

} // namespace testsupport
