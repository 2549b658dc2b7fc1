// The style at the display's scale, and the text of requesters: at 2x every
// box of a layout doubles and its text is twice as tall; a requester body
// shows its bold runs in the bold face and keeps its underscores.
#include "ReactionTestSupport.h"

#include "platform/datatypes/DataTypes.h"
#include "support/TestSupport.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace reaction;
using testsupport::ReactionFixture;

class StyleTest : public ReactionFixture {
protected:
    void TearDown() override
    {
        ReactionFixture::TearDown(); // the window goes before its rows
        FreeListBrowserList(&rows);
    }

    struct Shown {
        gui::WindowBox window;
        std::vector<Box> boxes;
        std::int32_t textHeight = 0, inkHeight = 0;
    };

    // A window of style-sized gadgets only, at its minimum size.
    Shown OpenAt(std::int32_t scale)
    {
        DisposeObject(window);
        FreeListBrowserList(&rows);
        testsupport::SetStyleScale(scale);
        for (const char *name : {"Track 1", "Track 2", "Track 3"})
            exec::AddTail(&rows, AllocListBrowserNode(1, {{LBNCA_Text, name}}));
        Object *field = NewObject(ClassId::String, {{STRINGA_TextVal, "Artist"}, {GA_ReadOnly, true}});
        std::vector<Object *> gadgets{
            field,
            NewObject(ClassId::Button, {{GA_Text, "_Play"}}),
            NewObject(ClassId::CheckBox, {{GA_Text, "On"}}),
            NewObject(ClassId::Slider, {{SLIDER_Max, 10}}),
            NewObject(ClassId::ListBrowser, {{LISTBROWSER_Labels, &rows}, {LISTBROWSER_VerticalProp, true}}),
        };
        Object *root = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_Label, "Track"},
                                                   {LAYOUT_AddChild, gadgets[0]},
                                                   {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Title"}})},
                                                   {LAYOUT_AddChild, gadgets[1]}, {LAYOUT_AddChild, gadgets[2]},
                                                   {LAYOUT_AddChild, gadgets[3]}, {LAYOUT_AddChild, gadgets[4]}});
        Shown s;
        if (!Open(root, 0, 0))
            return s;
        s.window = gui::GetWindowBox(host);
        for (Object *g : gadgets)
            s.boxes.push_back(BoxOf(g));
        s.textHeight = TextHeight(*field);
        // The rows of the field that its text inks.
        const Box f = s.boxes[0];
        std::int32_t first = -1, last = -1;
        for (std::int32_t y = f.top + 2 * scale; y < f.top + f.height - 2 * scale; ++y)
            for (std::int32_t x = f.left + 2 * scale; x < f.left + f.width - 2 * scale; ++x)
                if (Pixel(x, y) == style::kText || (Pixel(x, y) & 0xFF) < 0x80) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        s.inkHeight = first < 0 ? 0 : last - first + 1;
        Keep("Scale" + std::to_string(scale) + ".png");
        return s;
    }

    exec::List rows;
};

// Near twice the length: text is hinted at each size, so lengths that hold
// text grow a little less or more than the metrics around it.
void ExpectTwice(std::int32_t at1, std::int32_t at2, const char *what)
{
    EXPECT_NEAR(at2, 2 * at1, std::max(3, at2 / 16)) << what;
}

TEST_F(StyleTest, EveryBoxAndTheTextDoubleAtTwiceTheScale)
{
    const Shown one = OpenAt(1);
    ASSERT_EQ(one.boxes.size(), 5u);
    const Shown two = OpenAt(2);
    ASSERT_EQ(two.boxes.size(), 5u);
    ExpectTwice(one.window.width, two.window.width, "window width");
    ExpectTwice(one.window.height, two.window.height, "window height");
    for (std::size_t i = 0; i < one.boxes.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectTwice(one.boxes[i].left, two.boxes[i].left, "left");
        ExpectTwice(one.boxes[i].top, two.boxes[i].top, "top");
        ExpectTwice(one.boxes[i].width, two.boxes[i].width, "width");
        ExpectTwice(one.boxes[i].height, two.boxes[i].height, "height");
    }
    ExpectTwice(one.textHeight, two.textHeight, "text height");
    // Readable at both: the text inks most of its height, twice as tall at 2x.
    EXPECT_GE(one.inkHeight, one.textHeight / 2);
    ExpectTwice(one.inkHeight, two.inkHeight, "ink height");
}

// The first row a part of the window inks with text (dark pixels), or -1.
std::int32_t FirstInkRow(gui::Window *w, const Box &part)
{
    for (std::int32_t y = part.top; y < part.top + part.height; ++y)
        for (std::int32_t x = part.left; x < part.left + part.width; ++x) {
            const gui::Argb p = gui::ReadPixelColour(gui::WindowRastPort(w), x, y);
            if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80)
                return y;
        }
    return -1;
}

// Each labelled gadget shows its label's word, the layout making it taller
// than a line: label and gadget then ink the word's first row at the same
// height, on one text line (a list's first row, an editor's first line), at
// both scales.
TEST_F(StyleTest, EveryKindOfGadgetHasItsLabelOnItsTextLine)
{
    exec::List choices;
    for (const std::int32_t scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        DisposeObject(window);
        window = nullptr;
        FreeListBrowserList(&rows);
        while (exec::MinNode *n = exec::RemHead(&choices))
            FreeChooserNode(static_cast<ChooserNode *>(n));
        testsupport::SetStyleScale(scale);
        exec::AddTail(&rows, AllocListBrowserNode(1, {{LBNCA_Text, "Ab"}}));
        exec::AddTail(&rows, AllocListBrowserNode(1, {{LBNCA_Text, "Cd"}}));
        exec::AddTail(&choices, AllocChooserNode({{CNA_Text, "Ab"}}));
        const std::pair<const char *, Object *> gadgets[] = {
            {"string", NewObject(ClassId::String, {{STRINGA_TextVal, "Ab"}})},
            {"integer", NewObject(ClassId::Integer, {{INTEGER_Number, 42}})},
            {"file", NewObject(ClassId::GetFile, {{GETFILE_Drawer, "Ab"}})},
            {"chooser", NewObject(ClassId::Chooser, {{CHOOSER_Labels, &choices}, {CHOOSER_Selected, 0}})},
            {"button", NewObject(ClassId::Button, {{GA_Text, "Ab"}})},
            {"check box", NewObject(ClassId::CheckBox, {{GA_Text, "Ab"}})},
            {"slider", NewObject(ClassId::Slider, {{SLIDER_Max, 99}, {SLIDER_Level, 42}, {SLIDER_LevelFormat, "%ld"}})},
            {"list", NewObject(ClassId::ListBrowser, {{LISTBROWSER_Labels, &rows}})},
            {"editor", NewObject(ClassId::TextEditor, {{TEXTEDITOR_Contents, "Ab\nCd"}})},
        };
        TagList tags{{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}};
        for (const auto &[name, gadget] : gadgets) {
            const bool number = std::string_view(name) == "integer" || std::string_view(name) == "slider";
            tags.insert(tags.end(), {{LAYOUT_AddChild, gadget}, {CHILD_MinHeight, 90},
                                     {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, number ? "42" : "Ab"}})}});
        }
        ASSERT_NE(Open(NewObject(ClassId::Layout, tags), 320, 0), nullptr);
        for (const auto &[name, gadget] : gadgets) {
            SCOPED_TRACE(name);
            const Box g = BoxOf(gadget);
            const std::int32_t inset = 2 * scale;
            const std::int32_t label = FirstInkRow(host, {0, g.top, g.left - 1, g.height});
            const std::int32_t text = FirstInkRow(host, {g.left + inset, g.top + inset, g.width - 2 * inset,
                                                         g.height - 2 * inset});
            ASSERT_GE(text, 0);
            EXPECT_EQ(label, text) << "gadget " << g.top << "+" << g.height;
        }
        Keep("LabelLines" + std::to_string(scale) + ".png");
    }
    DisposeObject(window);
    window = nullptr;
    while (exec::MinNode *n = exec::RemHead(&choices))
        FreeChooserNode(static_cast<ChooserNode *>(n));
}

TEST_F(StyleTest, ARequesterBodyShowsItsBoldRunsAndKeepsItsUnderscores)
{
    testsupport::SetInteractiveRequesters(true);
    Object *req = NewObject(ClassId::Requester,
                            {{REQ_TitleText, "Bold body"},
                             {REQ_BodyText, "\033bTarnvale 1.19\033n\nTarnvale 1.19\nmy_file.mp3"},
                             {REQ_GadgetText, "_OK|_Cancel"}});
    ASSERT_NE(req, nullptr);
    std::atomic<int> answer{-1};
    std::thread modal([&] { answer = OpenRequester(req, nullptr); });
    gui::Window *shown = nullptr;
    ASSERT_TRUE(testsupport::Eventually([&] {
        gui::GuiState &st = gui::State();
        std::lock_guard g(st.lock);
        for (auto &w : st.windows) {
            std::lock_guard wl(w->lock);
            if (w->title == "Bold body")
                shown = w.get();
        }
        return shown != nullptr;
    }));
    {
        ToolkitGuard g(Toolkit().lock);
        auto *win = static_cast<Object *>(shown->userData);
        ASSERT_TRUE(Alive(win));
        const std::vector<Child> &lines = win->window->layout->children;
        ASSERT_GE(lines.size(), 3u);
        const Object &bold = *lines[0].object, &plain = *lines[1].object, &file = *lines[2].object;
        // The bold line measures and inks as the bold face; no escape shows.
        EXPECT_EQ(LabelWidth(bold), gui::FontTextLength(win->window->boldFont, "Tarnvale 1.19"));
        EXPECT_EQ(LabelWidth(plain), gui::FontTextLength(win->window->font, "Tarnvale 1.19"));
        EXPECT_GT(LabelWidth(bold), LabelWidth(plain));
        auto ink = [&](const Box &b) {
            int dark = 0;
            for (std::int32_t y = b.top; y < b.top + b.height; ++y)
                for (std::int32_t x = b.left; x < b.left + b.width; ++x)
                    dark += (gui::ReadPixelColour(gui::WindowRastPort(shown), x, y) & 0xFF) < 0x80;
            return dark;
        };
        EXPECT_GT(ink(bold.box), ink(plain.box) * 5 / 4);
        // A body's "_" is a character, not a key mark.
        EXPECT_EQ(LabelWidth(file), gui::FontTextLength(win->window->font, "my_file.mp3"));
        Keep("BoldRequester.png", shown);
    }
    // Esc answers at its press and the window goes with it: no release.
    gui::PostRawKey(shown, 0x45, true);
    modal.join();
    EXPECT_EQ(answer, 0);
    DisposeObject(req);
}

} // namespace
