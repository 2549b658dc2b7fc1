// The look: a sample window with a gadget of every class, compared with the
// picture checked in beside this test. TARNVALE_UPDATE_EXPECTED=1 writes the
// picture anew (look at it before committing it).
#include "ReactionTestSupport.h"

#include "platform/datatypes/DataTypes.h"
#include "support/PixelCompare.h"

#include <cstdlib>

namespace {

using namespace reaction;
using testsupport::ReactionFixture;

constexpr const char *kUpdateEnv = "TARNVALE_UPDATE_EXPECTED";

class LookTest : public ReactionFixture {
protected:
    void TearDown() override
    {
        ReactionFixture::TearDown();
        FreeListBrowserList(&rows);
        while (exec::MinNode *n = exec::RemHead(&choices))
            FreeChooserNode(static_cast<ChooserNode *>(n));
        while (exec::MinNode *n = exec::RemHead(&tabs))
            FreeClickTabNode(static_cast<ClickTabNode *>(n));
    }
    exec::List rows, choices, tabs;
};

TEST_F(LookTest, SampleWindowWithEveryClass)
{
    for (int i = 0; i < 8; ++i)
        exec::AddTail(&rows, AllocListBrowserNode(2, {{LBNA_Column, 0}, {LBNCA_Text, "Track " + std::to_string(i + 1)},
                                                      {LBNA_Column, 1}, {LBNCA_Text, "3:2" + std::to_string(i)},
                                                      {LBNCA_HorizJustify, LCJ_RIGHT}, {LBNA_Selected, i == 2}}));
    exec::AddTail(&choices, AllocChooserNode({{CNA_Text, "64 KB"}}));
    exec::AddTail(&tabs, AllocClickTabNode({{TNA_Text, "General"}}));
    exec::AddTail(&tabs, AllocClickTabNode({{TNA_Text, "Display"}}));
    static const std::vector<ColumnInfo> columns{{100, false, {}}, {40, true, {}}};
    static gui::BitMap picture = [] {
        gui::BitMap bm;
        bm.width = bm.height = 12;
        bm.bytesPerRow = 48;
        bm.pixels.assign(144, 0xFF3584E4);
        for (int i = 0; i < 12; ++i)
            bm.pixels[std::size_t(i * 12 + i)] = 0xFFFFFFFF;
        return bm;
    }();
    Object *image = NewObject(ClassId::Bitmap, {{BITMAP_BitMap, &picture}, {BITMAP_Width, 12}, {BITMAP_Height, 12}});
    Object *left = NewObject(ClassId::Layout, {
        {LAYOUT_Orientation, LAYOUT_ORIENT_VERT},
        {LAYOUT_AddChild, NewObject(ClassId::String, {{STRINGA_TextVal, "Artist - Title"}, {GA_ReadOnly, true}})},
        {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "_Title"}})},
        {LAYOUT_AddChild, NewObject(ClassId::Integer, {{INTEGER_Number, 42}})},
        {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Number"}})},
        {LAYOUT_AddChild, NewObject(ClassId::Chooser, {{CHOOSER_Labels, &choices}, {CHOOSER_Selected, 0}})},
        {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Buffer"}})},
        {LAYOUT_AddChild, NewObject(ClassId::GetFile, {{GETFILE_Drawer, "/music"}})},
        {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Drawer"}})},
        {LAYOUT_AddChild, NewObject(ClassId::Slider, {{SLIDER_Max, 64}, {SLIDER_Level, 40}, {SLIDER_LevelFormat, "%ld"},
                                                       {SLIDER_LevelMaxLen, 3}})},
        {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Volume"}})},
        {LAYOUT_AddChild, NewObject(ClassId::Scroller, {{SCROLLER_Total, 100}, {SCROLLER_Visible, 20}, {SCROLLER_Top, 30}})},
        {LAYOUT_AddChild, NewObject(ClassId::CheckBox, {{GA_Text, "On"}, {GA_Selected, true}})},
        {LAYOUT_AddChild, NewObject(ClassId::TextEditor, {{TEXTEDITOR_Contents, "A comment\nof two lines"}, {GA_ReadOnly, true}})},
    });
    Object *right = NewObject(ClassId::Layout, {
        {LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_Label, "Playlist"},
        {LAYOUT_AddChild, NewObject(ClassId::ListBrowser, {{LISTBROWSER_Labels, &rows}, {LISTBROWSER_ColumnInfo, &columns},
                                                           {LISTBROWSER_ShowSelected, true}, {LISTBROWSER_VerticalProp, true}})},
        {CHILD_MinHeight, 120},
        {LAYOUT_AddChild, NewObject(ClassId::Layout, {{LAYOUT_AddChild, NewObject(ClassId::Button, {{GA_Text, "_Play"}})},
                                                      {LAYOUT_AddChild, NewObject(ClassId::Button, {{GA_Image, image}})},
                                                      {CHILD_WeightedWidth, 0},
                                                      {LAYOUT_AddChild, NewObject(ClassId::Button, {{GA_Text, "Off"}, {GA_Disabled, true}})}})},
        {CHILD_WeightedHeight, 0},
        {LAYOUT_AddChild, NewObject(ClassId::Space, {})}, {CHILD_MinHeight, 8},
        {LAYOUT_AddChild, NewObject(ClassId::ClickTab, {{CLICKTAB_Labels, &tabs}})}, {CHILD_WeightedHeight, 0},
        {LAYOUT_AddChild, NewObject(ClassId::Slider, {{SLIDER_Orientation, SORIENT_VERT}, {SLIDER_Max, 24}, {SLIDER_Level, 6}})},
        {CHILD_MinHeight, 60},
    });
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, left}, {LAYOUT_AddChild, right}}), 520, 330), nullptr);
    // Keyboard focus on the first field that takes it shows its ring.
    Key(0x42);
    (void)Drain();

    const gui::WindowBox box = gui::GetWindowBox(host);
    testsupport::PixelImage actual{box.width, box.height, {}};
    for (std::int32_t y = 0; y < box.height; ++y)
        for (std::int32_t x = 0; x < box.width; ++x)
            actual.argb.push_back(Pixel(x, y) | 0xFF000000u);
    DisposeObject(image); // the button does not own it
    const std::string path = std::string(TARNVALE_SOURCE_DIR) + "/tests/platform/reaction/expected/SampleWindow.png";
    if (std::getenv(kUpdateEnv)) {
        ASSERT_TRUE(datatypes::WritePng(path, actual.width, actual.height, actual.argb));
        GTEST_SKIP() << "wrote " << path;
    }
    datatypes::Picture pic = datatypes::LoadPicture(path);
    ASSERT_NE(pic.bitMap, nullptr) << path;
    testsupport::PixelImage expected{pic.width, pic.height, {}};
    for (gui::Argb px : pic.bitMap->pixels)
        expected.argb.push_back(px | 0xFF000000u);
    EXPECT_TRUE(testsupport::ComparePixels("SampleWindow", actual, expected, 8));
}

} // namespace
