// The sample window of the widget set: one gadget of every class, as the
// look test compares it headless and as the Xvfb tests drive it through a
// real X server. The nodes and the picture live here; dispose the window
// before this object goes.
#pragma once

#include "platform/reaction/ReactionInternal.h"

#include <string>
#include <vector>

namespace testsupport {

// Builds a tree of gadgets whose attributes point at lists, a picture and column data kept in this
// object. Build fills that data first, then makes the gadgets and nests two columns in a root
// layout for the caller's window. Call it once per object, since it appends to the lists and
// overwrites the gadget pointers. The destructor frees only the image and the list nodes; the
// gadgets go with the window that holds them.
class SampleWindow {
public:
    // Ids of the gadgets that report.
    enum Id : std::uint16_t { kPlayId = 1, kNumberId, kCheckId, kListId, kVolumeId };

    SampleWindow() = default;
    // Copying is off because the gadgets keep addresses of members such as rows and picture, which
    // a copy would not share.
    SampleWindow(const SampleWindow &) = delete;
    SampleWindow &operator=(const SampleWindow &) = delete;
    ~SampleWindow()
    {
        using namespace reaction;
        // The bitmap gadget refers to picture, which is still alive here: members are destroyed
        // only after this body ends.
        DisposeObject(image); // the button does not own it
        FreeListBrowserList(&rows);
        // Each node is taken off its list before it is freed, so the list never links to freed
        // memory; an empty list gives null and ends the loop.
        while (exec::MinNode *n = exec::RemHead(&choices))
            FreeChooserNode(static_cast<ChooserNode *>(n));
        while (exec::MinNode *n = exec::RemHead(&tabs))
            FreeClickTabNode(static_cast<ClickTabNode *>(n));
    }

    // The root layout, 520x330 inside its window.
    reaction::Object *Build()
    {
        using namespace reaction;
        // Eight rows, from "Track 1" with "3:20" to "Track 8" with "3:27". LBNA_Column picks the
        // column that the attributes after it apply to, so their order matters. Only i == 2,
        // "Track 3", starts selected.
        for (int i = 0; i < 8; ++i)
            exec::AddTail(&rows, AllocListBrowserNode(2, {{LBNA_Column, 0}, {LBNCA_Text, "Track " + std::to_string(i + 1)},
                                                          {LBNA_Column, 1}, {LBNCA_Text, "3:2" + std::to_string(i)},
                                                          {LBNCA_HorizJustify, LCJ_RIGHT}, {LBNA_Selected, i == 2}}));
        exec::AddTail(&choices, AllocChooserNode({{CNA_Text, "64 KB"}}));
        exec::AddTail(&tabs, AllocClickTabNode({{TNA_Text, "General"}}));
        exec::AddTail(&tabs, AllocClickTabNode({{TNA_Text, "Display"}}));
        picture.width = picture.height = 12;
        // Twelve pixels of four bytes make 48 bytes a row, and 12 rows of 12 make the 144 pixels
        // below.
        picture.bytesPerRow = 48;
        picture.pixels.assign(144, 0xFF3584E4);
        // i * 12 + i walks the diagonal: 0, 13, 26 and so on to 143, so a flipped or shifted
        // picture shows up in a comparison.
        for (int i = 0; i < 12; ++i)
            picture.pixels[std::size_t(i * 12 + i)] = 0xFFFFFFFF;
        // Held in a member, unlike the labels made inline below, because it has to be disposed
        // separately.
        image = NewObject(ClassId::Bitmap, {{BITMAP_BitMap, &picture}, {BITMAP_Width, 12}, {BITMAP_Height, 12}});
        number = NewObject(ClassId::Integer, {{GA_ID, kNumberId}, {GA_RelVerify, true}, {INTEGER_Number, 42}});
        check = NewObject(ClassId::CheckBox, {{GA_ID, kCheckId}, {GA_RelVerify, true}, {GA_Text, "On"},
                                              {GA_Selected, true}});
        // The list takes the addresses of rows and columns, so the rows must be in place and both
        // must outlive the gadget.
        list = NewObject(ClassId::ListBrowser, {{GA_ID, kListId}, {GA_RelVerify, true}, {LISTBROWSER_Labels, &rows},
                                                {LISTBROWSER_ColumnInfo, &columns}, {LISTBROWSER_ShowSelected, true},
                                                {LISTBROWSER_VerticalProp, true}});
        play = NewObject(ClassId::Button, {{GA_ID, kPlayId}, {GA_RelVerify, true}, {GA_Text, "_Play"}});
        // A CHILD_ attribute applies to the child added just before it. Moving a CHILD_Label past
        // another LAYOUT_AddChild would put the label on the wrong gadget.
        Object *left = NewObject(ClassId::Layout, {
            {LAYOUT_Orientation, LAYOUT_ORIENT_VERT},
            {LAYOUT_AddChild, NewObject(ClassId::String, {{STRINGA_TextVal, "Artist - Title"}, {GA_ReadOnly, true}})},
            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "_Title"}})},
            {LAYOUT_AddChild, number},
            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Number"}})},
            {LAYOUT_AddChild, NewObject(ClassId::Chooser, {{CHOOSER_Labels, &choices}, {CHOOSER_Selected, 0}})},
            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Buffer"}})},
            {LAYOUT_AddChild, NewObject(ClassId::GetFile, {{GETFILE_Drawer, "/music"}})},
            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Drawer"}})},
            {LAYOUT_AddChild, NewObject(ClassId::Slider, {{GA_ID, kVolumeId}, {GA_RelVerify, true}, {SLIDER_Max, 64},
                                                           {SLIDER_Level, 40}, {SLIDER_LevelFormat, "%ld"},
                                                           {SLIDER_LevelMaxLen, 3}})},
            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Volume"}})},
            {LAYOUT_AddChild, NewObject(ClassId::Scroller, {{SCROLLER_Total, 100}, {SCROLLER_Visible, 20}, {SCROLLER_Top, 30}})},
            {LAYOUT_AddChild, check},
            {LAYOUT_AddChild, NewObject(ClassId::TextEditor, {{TEXTEDITOR_Contents, "A comment\nof two lines"}, {GA_ReadOnly, true}})},
        });
        // A weight of 0 keeps a child from taking a share of the spare space, so the button row
        // and the tabs stay small while the list can grow. The minimum heights of 120, 8 and 60
        // belong to the list, the space and the upright slider in turn.
        Object *right = NewObject(ClassId::Layout, {
            {LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_Label, "Playlist"},
            {LAYOUT_AddChild, list},
            {CHILD_MinHeight, 120},
            {LAYOUT_AddChild, NewObject(ClassId::Layout, {{LAYOUT_AddChild, play},
                                                          {LAYOUT_AddChild, NewObject(ClassId::Button, {{GA_Image, image}})},
                                                          {CHILD_WeightedWidth, 0},
                                                          {LAYOUT_AddChild, NewObject(ClassId::Button, {{GA_Text, "Off"}, {GA_Disabled, true}})}})},
            {CHILD_WeightedHeight, 0},
            {LAYOUT_AddChild, NewObject(ClassId::Space, {})}, {CHILD_MinHeight, 8},
            {LAYOUT_AddChild, NewObject(ClassId::ClickTab, {{CLICKTAB_Labels, &tabs}})}, {CHILD_WeightedHeight, 0},
            {LAYOUT_AddChild, NewObject(ClassId::Slider, {{SLIDER_Orientation, SORIENT_VERT}, {SLIDER_Max, 24}, {SLIDER_Level, 6}})},
            {CHILD_MinHeight, 60},
        });
        // Both columns belong to the root from here on, so disposing the root takes them and their
        // children along.
        return NewObject(ClassId::Layout, {{LAYOUT_AddChild, left}, {LAYOUT_AddChild, right}});
    }

    static constexpr std::int32_t kWidth = 520, kHeight = 330;

    exec::List rows, choices, tabs;
    gui::BitMap picture;
    // Null until Build has run. Apart from image these only borrow gadgets of the tree and must
    // not be used once the window is disposed.
    reaction::Object *image = nullptr, *number = nullptr, *check = nullptr, *list = nullptr, *play = nullptr;

private:
    // Two entries, matching the two columns each row is allocated with. Build passes the vector's
    // address, so it cannot be a local there.
    const std::vector<reaction::ColumnInfo> columns{{100, false, {}}, {40, true, {}}};
};

} // namespace testsupport
