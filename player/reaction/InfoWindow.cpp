// The file-information window: built once, hidden and shown around
// iconify, filled by the main process after an open and by the draw task
// while a stream plays, closed for good by the main loop.
#include "player/reaction/InfoWindow.h"

#include "player/core/Semaphores.h"
#include "player/core/TrackRecords.h"
#include "player/decoders/MpegSupport.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/reaction/SystemWindows.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/MainWindow.h"
#include "player/reaction/WindowBoxes.h"
#include "platform/datatypes/DataTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds and maintains the window that shows the open track's path, tags, properties and cover.
// OpenInfoWindow makes the object tree once, publishes it in InfoWin under InfoLock, fills it and
// opens it; HideInfoWindow and ShowInfoWindow then close and reopen the window around the same
// object, until CloseInfoWindow disposes of it. Both update calls draw on the shared TrackTexts
// and go through helpers that expect InfoLock to be held. HandleInfoWindow drains the input and
// reports a wish to close, but leaves the closing to its caller.
InfoWindowRecord InfoWin;

namespace {

using namespace reaction;

// Catalog texts of the window.
constexpr int32_t kCatFileInfo = 302, kCatMetadata = 502, kCatProperties = 509, kCatComment = 508;
// One read-only text field: its gadget id, catalog text with the built-in label to fall back on,
// length limits in characters, right justification and whether Tab stops at it.
struct FieldSpec {
    uint16_t id;
    int32_t catalog;
    const char *label;
    int32_t maxChars, minVisible;
    bool right, tabCycle;
};
// BuildInfoLayout picks these by index, not by id: 0 to 2 go above the year row, 3 to 6 into it
// and 7 to 9 below it. Moving an entry therefore moves its field in the window.
constexpr FieldSpec kFields[] = {
    {kInfoArtist, 503, "Artist", 128, 20, false, true},
    {kInfoTitle, 504, "Title", 128, 20, false, true},
    {kInfoAlbum, 505, "Album", 128, 20, false, true},
    {kInfoYear, 506, "Year", 5, 4, false, true},
    {kInfoGenre, 507, "Genre", 128, 5, false, false},
    {kInfoTrack, 518, "Track", 7, 1, true, true},
    {kInfoDisc, 519, "CD", 7, 2, true, true},
    {kInfoPerformer, 516, "Performer", 128, 20, false, true},
    {kInfoComposer, 517, "Composer", 128, 20, false, true},
    {kInfoUrl, 524, "URL", 128, 20, false, true},
};
// The property labels in the order of InfoWindowRecord::labels.
enum LabelIndex : std::size_t { kSize, kLength, kStandard, kBitrate, kTracks, kFormat, kDecoder, kBuffer };
// Indexed by LabelIndex, so both lists must keep the same order. There are eight labels for six
// rows because Buffer takes the place of Size, and Tracks that of Bitrate.
constexpr std::pair<int32_t, const char *> kLabels[] = {
    {510, "Size"}, {511, "Length"}, {512, "Standard"}, {513, "Bitrate"},
    {522, "Tracks"}, {514, "Format"}, {515, "Decoder"}, {520, "Buffer"},
};
// Measured, never shown: its pixel width, with the padding spaces, goes into the cover size.
constexpr const char *kWidestValue = "  44100 Hz J-Stereo ";
constexpr uint16_t kRawEsc = 0x45;
// Caps Lock is not in the mask, so Esc still closes the window while it is on.
constexpr uint16_t kQualifierKeys = gui::IEQUALIFIER_LSHIFT | gui::IEQUALIFIER_RSHIFT | gui::IEQUALIFIER_CONTROL |
                                    gui::IEQUALIFIER_LALT | gui::IEQUALIFIER_RALT | gui::IEQUALIFIER_LCOMMAND |
                                    gui::IEQUALIFIER_RCOMMAND;

// Holds InfoLock for a scope, so that early returns release it too. Copying is barred because a
// copy would release the lock a second time.
struct InfoLockHold {
    InfoLockHold() noexcept { ObtainInfoLock(); }
    ~InfoLockHold() { ReleaseInfoLock(); }
    InfoLockHold(const InfoLockHold &) = delete;
    InfoLockHold &operator=(const InfoLockHold &) = delete;
};

const char *Localized(locale::Catalog *catalog, int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(catalog, id, builtIn);
}

// A null MainTask counts as being on the main task, so Fill still lays the window out again in
// that case.
bool OnMainTask() noexcept { return Main.MainTask == nullptr || exec::FindTask(nullptr) == Main.MainTask; }

// A row's label: the label text, or the plain catalog label without one.
std::string_view RowLabel(std::size_t label, locale::Catalog *catalog) noexcept
{
    // An empty stored label means that OpenInfoWindow could not build the text, or that the
    // window's resources were freed. The view returned points into InfoWin.labels or at the
    // catalog text, so it is for immediate use.
    const std::string &text = InfoWin.labels[label];
    return text.empty() ? std::string_view(Localized(catalog, kLabels[label].first, kLabels[label].second)) : text;
}

// Finds the node by counting from 0 along the list; a row past the end changes nothing. Both
// columns have their text copied into the node, so the views need not outlive the call. Callers
// detach the list from the gadget first.
void SetRow(std::size_t row, std::string_view label, std::string_view value) noexcept
{
    std::size_t i = 0;
    for (exec::Node *n : exec::Nodes(&InfoWin.rows))
        if (i++ == row) {
            SetListBrowserNodeAttrs(static_cast<ListBrowserNode *>(n),
                                    {{LBNA_Column, 0}, {LBNCA_CopyText, true}, {LBNCA_Text, label},
                                     {LBNA_Column, 1}, {LBNCA_CopyText, true}, {LBNCA_Text, value}});
            return;
        }
}

std::string_view InfoValue(InfoText which) noexcept
{
    // The length search stops at the slot's size, so a text that fills its slot without a
    // terminator is not read past the end. The view aliases the shared slot and shows whatever is
    // written there later.
    const auto &slot = TrackTexts.Info.texts[static_cast<std::size_t>(which)];
    return std::string_view(slot.data(), strnlen(slot.data(), slot.size()));
}

bool ModuleOpen() noexcept { return PlayGlobals.OpenFormat.load() == FormatIndex::Module; }

// Rows 1 to 4 from the info texts (row 4's label only with `all`).
void FillLiveRows(locale::Catalog *catalog, bool all) noexcept
{
    // Streams and tracks without a size show their buffer.
    const bool buffer = TrackTexts.Info.sizeMissing != 0;
    // The row names and the slots do not match one to one: the Standard row shows
    // InfoText::Format, while the Format row, set in Fill, shows InfoText::RateMode.
    SetRow(0, RowLabel(buffer ? kBuffer : kSize, catalog), InfoValue(buffer ? InfoText::Buffer : InfoText::Size));
    SetRow(1, RowLabel(kLength, catalog), InfoValue(InfoText::PlayTime));
    SetRow(2, RowLabel(kStandard, catalog), InfoValue(InfoText::Format));
    // The fourth row's label depends on whether a module is open. The buffer update passes false
    // and touches just the value column, which leaves the label as the last full fill chose it.
    if (all)
        SetRow(3, RowLabel(ModuleOpen() ? kTracks : kBitrate, catalog), InfoValue(InfoText::Bitrate));
    else {
        std::size_t i = 0;
        for (exec::Node *n : exec::Nodes(&InfoWin.rows))
            if (i++ == 3)
                SetListBrowserNodeAttrs(static_cast<ListBrowserNode *>(n), {{LBNA_Column, 1}, {LBNCA_CopyText, true},
                                                                          {LBNCA_Text, InfoValue(InfoText::Bitrate)}});
    }
}

void SetHint(uint16_t id, std::string_view text)
{
    // Overwrites the entry made by OpenInfoWindow and adds none, so an id without an entry is
    // ignored. The assignment may allocate and throw, which is why Fill wraps its calls.
    for (auto &[hintId, hint] : InfoWin.hints)
        if (hintId == id) {
            hint = text;
            return;
        }
}

// The window's contents (InfoLock held, object there).
void Fill(locale::Catalog *catalog, TrackTags &tags, bool withTexts, const std::string &path) noexcept
{
    // Puts one text both into the gadget and into its hint. A gadget that could not be made is
    // skipped, and a hint that cannot be stored keeps its old text, since no exception may leave
    // this noexcept function.
    auto set = [](uint16_t id, std::string_view text) {
        if (Object *g = InfoWin.gadgets[id])
            SetAttrs(g, {{STRINGA_TextVal, text}});
        try {
            SetHint(id, text);
        } catch (...) {
        }
    };
    set(kInfoPath, path.empty() ? std::string_view(" ") : std::string_view(path));
    set(kInfoArtist, tags.artist);
    set(kInfoTitle, tags.title);
    set(kInfoAlbum, tags.album);
    set(kInfoYear, tags.year);
    // Building the genre string may throw; the field then keeps the text it had.
    try {
        set(kInfoGenre, InfoGenreText(tags));
    } catch (...) {
    }
    set(kInfoTrack, tags.track);
    set(kInfoDisc, tags.disc);
    set(kInfoPerformer, tags.performer);
    set(kInfoComposer, tags.composer);
    set(kInfoUrl, tags.url);
    // The comment goes to a text editor gadget, which takes its text through another attribute
    // than the string fields, so the setter above does not serve it.
    if (Object *g = InfoWin.gadgets[kInfoComment])
        SetAttrs(g, {{TEXTEDITOR_Contents, std::string_view(tags.comment, strnlen(tags.comment, sizeof tags.comment))}});
    try {
        SetHint(kInfoComment, tags.comment);
    } catch (...) {
    }
    // Hands the hint table to the window again now that its strings have changed.
    if (InfoWin.object)
        SetAttrs(InfoWin.object, {{WINDOW_HintInfo, &InfoWin.hints}});

    // A list browser must not have its list changed while attached. The value -1 detaches it, the
    // rows are edited, and the list is attached again further down.
    if (InfoWin.properties)
        SetAttrs(InfoWin.properties, {{LISTBROWSER_Labels, -1}});
    // Without texts the property rows stay as they are; the tags and the cover are refreshed all
    // the same.
    if (withTexts) {
        FillLiveRows(catalog, true);
        SetRow(4, RowLabel(kFormat, catalog), InfoValue(InfoText::RateMode));
        SetRow(5, RowLabel(kDecoder, catalog), std::string_view(tags.decoder, strnlen(tags.decoder, sizeof tags.decoder)));
    }

    // A null cover pointer gives an empty span whatever coverSize says, which makes
    // MakeCoverBitMap go straight to the built-in picture.
    const std::span<const uint8_t> tagCover(tags.cover, tags.cover ? tags.coverSize : 0);
    // The image gets the new bitmap before the move assignment frees the old one. In the other
    // order the gadget would for a moment point at a freed bitmap.
    if (gui::BitMapPtr cover = MakeCoverBitMap(tagCover, BuiltInCoverPicture(PlayGlobals.StreamKind != 0), InfoWin.coverSize)) {
        if (Object *image = InfoWin.gadgets[kInfoCover])
            SetAttrs(image, {{BITMAP_BitMap, cover.get()}});
        InfoWin.cover = std::move(cover);
    }
    // Attaching the list again ends the detached phase and makes the gadget show the new rows.
    if (InfoWin.properties)
        SetAttrs(InfoWin.properties, {{LISTBROWSER_Labels, &InfoWin.rows}});
    // Laying out again is the main process's; the draw task's changes show
    // through the setters.
    if (InfoWin.object && OnMainTask())
        WindowRethink(InfoWin.object);
}

// The path field's text: the address of the server a stream is connected
// to, or the open file's path.
std::string CurrentPathText() noexcept
{
    // For a stream the address is copied into a new string, which may throw. The empty result is
    // then shown as a single space by Fill.
    if (PlayGlobals.StreamKind != 0) {
        try {
            return StreamAddress();
        } catch (...) {
            return {};
        }
    }
    return CurrentEntryPath();
}

// Fills from the tag record given (the play task's when null), with the
// record's track text cut as shown.
void Update(locale::Catalog *catalog, const TrackTags *given, bool withTexts) noexcept
{
    // Fetched before InfoLock is taken, to keep the lock order: taking PlaylistLock while holding
    // InfoLock could deadlock with a task that takes them the other way round.
    const std::string path = CurrentPathText();
    InfoLockHold hold;
    // Tested under the lock, because the draw task may get here after the main process has
    // disposed of the window.
    if (!InfoWin.object)
        return;
    TrackTags &record = given ? const_cast<TrackTags &>(*given) : PlayTrackTags;
    // Shortens the text in the record itself, not in a copy, so other readers of the record see
    // the cut text too. Repeating it does no harm, as no slash is left among the first four
    // characters.
    CutTrackNumber(record.track, sizeof record.track);
    Fill(catalog, record, withTexts, path);
}

// The object goes first, because its gadgets still refer to the cover, the rows, the columns and
// the hints released after it. Clearing the pointers makes later updates return early.
// OpenInfoWindow passes null when no window object was made.
void FreeInfoResources(Object *object) noexcept
{
    DisposeObject(object);
    InfoWin.object = nullptr;
    InfoWin.gadgets = {};
    InfoWin.properties = nullptr;
    InfoWin.cover.reset();
    FreeListBrowserList(&InfoWin.rows);
    InfoWin.columns.clear();
    for (std::string &label : InfoWin.labels)
        label.clear();
    InfoWin.hints.clear();
}

Object *Field(const FieldSpec &f) noexcept
{
    Object *g = NewObject(ClassId::String, {{GA_ID, f.id}, {GA_ReadOnly, true}, {GA_RelVerify, true},
                                            {GA_TabCycle, f.tabCycle}, {STRINGA_MaxChars, f.maxChars},
                                            {STRINGA_MinVisible, f.minVisible},
                                            {STRINGA_Justification, f.right ? GACT_STRINGRIGHT : GACT_STRINGLEFT}});
    // Stored by id so that Fill can find it; a null from a failed creation is stored as well, and
    // Fill tests for it. The layout owns the gadget.
    InfoWin.gadgets[f.id] = g;
    return g;
}

Object *FieldLabel(locale::Catalog *catalog, const FieldSpec &f) noexcept
{
    return NewObject(ClassId::Label, {{LABEL_Text, Localized(catalog, f.catalog, f.label)}});
}

// The layout under Data model; null when any part cannot be made.
Object *BuildInfoLayout(locale::Catalog *catalog, int32_t fontHeight) noexcept
{
    // Adds a field with its label to a group. CHILD_ tags apply to the child added just before
    // them, so the extra tags must come last in the list.
    auto labelled = [&](Object *group, std::size_t field, TagList extra = {}) {
        TagList tags{{LAYOUT_AddChild, Field(kFields[field])}, {CHILD_Label, FieldLabel(catalog, kFields[field])}};
        tags.insert(tags.end(), extra.begin(), extra.end());
        SetAttrs(group, tags);
    };
    Object *meta = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceInner, true},
                                               {LAYOUT_Label, Localized(catalog, kCatMetadata, "Metadata")}});
    Object *yearRow = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_SpaceInner, true}});
    Object *props = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceInner, true},
                                                {LAYOUT_Label, Localized(catalog, kCatProperties, "Properties")}});
    // None of the three has a parent yet, so each must be disposed of here. Once added to a
    // layout, a child is disposed of together with its parent.
    if (!meta || !yearRow || !props) {
        DisposeObject(meta);
        DisposeObject(yearRow);
        DisposeObject(props);
        return nullptr;
    }
    for (std::size_t i = 0; i < 3; ++i)
        labelled(meta, i);
    // Year, track and disc get a weight of 10 to stay narrow, which leaves most of the row to the
    // genre.
    labelled(yearRow, 3, {{CHILD_WeightedWidth, 10}});
    labelled(yearRow, 4);
    labelled(yearRow, 5, {{CHILD_WeightedWidth, 10}});
    labelled(yearRow, 6, {{CHILD_WeightedWidth, 10}});
    SetAttrs(meta, {{LAYOUT_AddChild, yearRow}, {CHILD_WeightedHeight, 0}});
    for (std::size_t i = 7; i < 10; ++i)
        labelled(meta, i);
    Object *comment = NewObject(ClassId::TextEditor, {{GA_ID, kInfoComment}, {GA_ReadOnly, true}, {GA_RelVerify, true},
                                                      {GA_TabCycle, true}});
    InfoWin.gadgets[kInfoComment] = comment;
    SetAttrs(meta, {{LAYOUT_AddChild, comment},
                    {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, Localized(catalog, kCatComment, "Comment")}})}});

    InfoWin.properties = NewObject(ClassId::ListBrowser, {{GA_ID, 0}, {GA_ReadOnly, true}, {GA_RelVerify, true},
                                                          {LISTBROWSER_Labels, &InfoWin.rows},
                                                          {LISTBROWSER_ColumnInfo, &InfoWin.columns},
                                                          {LISTBROWSER_AutoFit, true},
                                                          {LISTBROWSER_MinVisible, int32_t(kInfoRowCount)}});
    Object *image = NewObject(ClassId::Bitmap, {{GA_ID, kInfoCover}, {BITMAP_BitMap, InfoWin.cover.get()},
                                                {BITMAP_Width, InfoWin.coverSize}, {BITMAP_Height, InfoWin.coverSize}});
    InfoWin.gadgets[kInfoCover] = image;
    // The minimum height allows for the six rows at the font height plus 2 pixels each, and 8
    // more: with an 8 pixel font, 6 * 10 + 8 = 68.
    SetAttrs(props, {{LAYOUT_AddChild, InfoWin.properties}, {CHILD_MinHeight, 6 * (fontHeight + 2) + 8},
                     {LAYOUT_AddImage, image}, {CHILD_WeightedHeight, 0}});
    Object *row = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_SpaceInner, true},
                                              {LAYOUT_AddChild, meta}, {LAYOUT_AddChild, props},
                                              {CHILD_WeightedWidth, 0}});
    // The path field is made from a spec written in place. It gets no label child, so its catalog
    // number and label are never used.
    return NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceOuter, true},
                                       {LAYOUT_SpaceInner, true}, {LAYOUT_AddChild, Field({kInfoPath, 0, "", 1535, 20, false, true})},
                                       {CHILD_WeightedHeight, 0}, {LAYOUT_AddChild, row}});
}

} // namespace

void CutTrackNumber(char *track, std::size_t size) noexcept
{
    // Checks indexes 0 to 3 at most: "123/45" becomes "123", while "1234/5" stays whole because
    // its slash is at index 4. A smaller size or an earlier terminator ends the search sooner.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, size) && track[i] != '\0'; ++i)
        if (track[i] == '/') {
            track[i] = '\0';
            return;
        }
}

std::string InfoGenreText(const TrackTags &tags)
{
    if (tags.genre[0] != '\0')
        return std::string(tags.genre, strnlen(tags.genre, sizeof tags.genre));
    // The stored number is one higher than the genre byte: 18 looks up genre 17, and 0 wraps round
    // to 255.
    return std::string(GenreName(static_cast<uint8_t>(tags.genreNumber - 1)));
}

gui::BitMapPtr MakeCoverBitMap(std::span<const uint8_t> tagCover, std::span<const uint8_t> fallback,
                               int32_t size) noexcept
{
    datatypes::Picture picture;
    if (!tagCover.empty())
        picture = datatypes::LoadPictureMemory(tagCover);
    // Reached with no bitmap both when the tag has no picture and when its picture does not
    // decode, so damaged cover data also leads to the fallback.
    if (!picture.bitMap)
        picture = datatypes::LoadPictureMemory(fallback);
    if (!picture.bitMap || picture.width <= 0 || picture.height <= 0)
        return nullptr;
    // The result is a square of its own, and a 300 by 200 picture is stretched to fill it without
    // keeping its proportions. The result is also null when this allocation fails. The decoded
    // source is released on return.
    gui::BitMapPtr cover = gui::AllocBitMap(size, size, 32, gui::BMF_CLEAR, nullptr);
    if (cover)
        gui::ScaleBitMap(picture.bitMap.get(), 0, 0, picture.width, picture.height, cover.get(), 0, 0, size, size);
    return cover;
}

gui::Window *InfoWindow() noexcept { return InfoWin.window.load(); }

void OpenInfoWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept
{
    // A second open does not build another window: it brings the existing one to the front and
    // activates it if it is open.
    if (InfoWin.object) {
        WindowToFront(InfoWin.object);
        if (gui::Window *w = InfoWin.window.load())
            gui::ActivateWindow(w);
        return;
    }
    const gui::ScreenInfo info = gui::GetScreenInfo(screen);
    gui::TextFont *font = info.font;
    const int32_t h = font ? font->ySize : 8;
    int32_t widest = 0;
    for (std::size_t i = 0; i < InfoWin.labels.size(); ++i) {
        const char *label = Localized(catalog, kLabels[i].first, kLabels[i].second);
        try {
            // The trailing space separates the label from its value. If the string cannot be
            // built, the entry is left empty and RowLabel falls back to the plain catalog text.
            InfoWin.labels[i] = std::string(label) + " ";
        } catch (...) {
            InfoWin.labels[i].clear();
        }
        widest = std::max({widest, gui::FontTextLength(font, label), gui::FontTextLength(font, InfoWin.labels[i])});
    }
    // The cover is as wide as the widest label plus the widest value plus 8: for 60 and 140 pixels
    // that gives 208. The lower bound of 1 keeps the bitmap size valid.
    InfoWin.coverSize = std::max(1, widest + gui::FontTextLength(font, kWidestValue) + 8);
    try {
        InfoWin.columns = {{100, false, {}}, {100, false, {}}};
        InfoWin.hints.clear();
        // Makes an empty hint for each id from 0 to the comment's, since SetHint can only fill
        // entries that exist. The cover has none.
        for (uint16_t id = 0; id <= kInfoComment; ++id)
            InfoWin.hints.emplace_back(id, std::string());
    } catch (...) {
    }
    // Starts with a blank bitmap, so the image has something to show even if the built-in picture
    // cannot be decoded.
    InfoWin.cover = gui::AllocBitMap(InfoWin.coverSize, InfoWin.coverSize, 32, gui::BMF_CLEAR, nullptr);
    if (InfoWin.cover)
        if (gui::BitMapPtr first = MakeCoverBitMap({}, BuiltInCoverPicture(PlayGlobals.StreamKind != 0), InfoWin.coverSize))
            InfoWin.cover = std::move(first);
    for (std::size_t row = 0; row < kInfoRowCount; ++row) {
        // The order of the rows as shown, which SetRow and FillLiveRows rely on by number: 0 size
        // or buffer, 1 length, 2 standard, 3 bitrate or tracks, 4 format, 5 decoder.
        static constexpr LabelIndex kRowLabels[kInfoRowCount] = {kSize, kLength, kStandard, kBitrate, kFormat, kDecoder};
        const std::string_view label = RowLabel(kRowLabels[row], catalog);
        if (ListBrowserNode *node = AllocListBrowserNode(2, {{LBNA_Column, 0}, {LBNCA_CopyText, true}, {LBNCA_Text, label},
                                                             {LBNA_Column, 1}, {LBNCA_CopyText, true},
                                                             {LBNCA_Text, row == 4 ? "44100 Hz J-Stereo" : "-"}}))
            exec::AddTail(&InfoWin.rows, node);
    }

    Object *layout = BuildInfoLayout(catalog, h);
    const ConfigRecord &c = Config.Current;
    Object *object = layout ? NewObject(ClassId::Window, {
        {WA_Title, Localized(catalog, kCatFileInfo, "File info")}, {WA_PubScreen, screen}, {WA_DragBar, true},
        {WA_DepthGadget, true}, {WA_SizeGadget, true}, {WA_CloseGadget, true}, {WA_Activate, activate},
        {WA_Left, c.InfoWinX}, {WA_Top, c.InfoWinY}, {WA_InnerWidth, c.InfoWinW}, {WA_InnerHeight, c.InfoWinH},
        {WINDOW_SharedPort, Resources.WindowPort}, {WINDOW_HintInfo, &InfoWin.hints}, {WINDOW_Layout, layout}})
                            : nullptr;
    // Without a window object nothing owns the layout, so it is disposed of separately. That has
    // to come before FreeInfoResources, which frees the rows and the cover its gadgets refer to.
    if (!object) {
        std::fputs("Error: Failed to allocate GUI resources!\n", stdout);
        DisposeObject(layout);
        FreeInfoResources(nullptr);
        return;
    }
    SetAttrs(object, {{WINDOW_GadgetHelp, true}});
    CarryMainMenuStrip(object);
    {
        // From here on the draw task can find the object and fill it. The lock is released again
        // before the update below, which takes the locks itself in its own order.
        InfoLockHold hold;
        InfoWin.object = object;
    }
    // Fills the gadgets before the window opens, so the placeholder values of the rows are not
    // what the user sees first.
    UpdateInfoWindow(screen, catalog, nullptr, &TrackTexts.Info);
    InfoWin.window = WindowOpen(object);
}

void UpdateInfoWindow(gui::Screen *, locale::Catalog *catalog, const TrackTags *tags,
                      const InfoTextsRecord *texts) noexcept
{
    // The texts pointer serves merely as a switch for the property rows; their values come from
    // TrackTexts.Info whichever record is passed.
    Update(catalog, tags, texts != nullptr);
}

// The light update during play: it rewrites the first four property rows and leaves the tags, the
// hints, the cover and the layout alone.
void UpdateInfoWindowBuffer(gui::Screen *, locale::Catalog *catalog, const TrackTags *, const InfoTextsRecord *texts) noexcept
{
    if (!texts)
        return;
    InfoLockHold hold;
    if (!InfoWin.object || !InfoWin.properties)
        return;
    // The same detach, edit and attach sequence as in Fill, all within one hold of InfoLock.
    SetAttrs(InfoWin.properties, {{LISTBROWSER_Labels, -1}});
    FillLiveRows(catalog, false);
    SetAttrs(InfoWin.properties, {{LISTBROWSER_Labels, &InfoWin.rows}});
}

void RefreshInfoWindow() noexcept
{
    UpdateInfoWindow(Resources.Screen, Resources.Catalog, nullptr, &TrackTexts.Info);
}

int HandleInfoWindow(uint32_t &quitRequest) noexcept
{
    Object *object = InfoWin.object;
    if (!object)
        return 0;
    int close = 0;
    // Takes messages until the queue is empty. A close request does not end the loop, so input
    // queued behind it is still handled.
    for (;;) {
        uint16_t code = 0;
        const uint32_t result = WindowHandleInput(object, &code);
        if (result == WMHI_LASTMSG)
            break;
        switch (result & WMHI_CLASSMASK) {
        case WMHI_CLOSEWINDOW: close = 1; break;
        case WMHI_MENUPICK:
            // A pick may close and rebuild windows: nothing of the window is
            // read after it but through the record.
            if (HandleWindowMenuPick(object, uint16_t(result & WMHI_GADGETMASK)))
                quitRequest = 1;
            // The pick may have disposed of the object, so the local pointer must not be passed to
            // WindowHandleInput again. Input for a rebuilt window is left to the next call.
            if (InfoWin.object != object)
                return close;
            break;
        case WMHI_RAWKEY:
            // For a raw key the low bits of the result hold the key code. Esc together with Shift,
            // Control, Alt or Command is ignored.
            if ((result & WMHI_GADGETMASK) == kRawEsc && (GetAttrNumber(WINDOW_Qualifier, object) & kQualifierKeys) == 0)
                close = 1;
            break;
        default: break;
        }
    }
    return close;
}

void HideInfoWindow() noexcept
{
    InfoLockHold hold;
    if (!InfoWin.object)
        return;
    // Closes the window but keeps the object and its gadgets, so updates still reach them while
    // hidden and ShowInfoWindow can open it again with current contents.
    WindowClose(InfoWin.object);
    InfoWin.window = nullptr;
}

gui::Window *ShowInfoWindow() noexcept
{
    // Null means the window was never built or was closed for good; building it is left to
    // OpenInfoWindow.
    if (!InfoWin.object)
        return nullptr;
    if (gui::Window *w = InfoWin.window.load()) {
        WindowToFront(InfoWin.object);
        return w;
    }
    InfoLockHold hold;
    // If the opening fails, null is stored and returned, and the object stays for another try.
    InfoWin.window = WindowOpen(InfoWin.object);
    return InfoWin.window.load();
}

void CloseInfoWindow() noexcept
{
    if (!InfoWin.object)
        return;
    DropMainMenuStrip(InfoWin.object);
    InfoLockHold hold;
    Object *object = InfoWin.object;
    // The position and size are stored while the window is still there to be asked, into the same
    // settings fields that OpenInfoWindow starts from.
    StoreWindowBox(object, &ConfigRecord::InfoWinX, &ConfigRecord::InfoWinY, &ConfigRecord::InfoWinW,
                   &ConfigRecord::InfoWinH);
    WindowClose(object);
    InfoWin.window = nullptr;
    // Still under InfoLock, so a fill in the draw task has either finished before this or finds a
    // null object afterwards.
    FreeInfoResources(object);
}

bool GetSystemInfoWindowPosition(int32_t &x, int32_t &y) noexcept
{
    // The object may be null here, so the configured position is passed along with it.
    return ReadWindowPosition(InfoWin.object, Config.Current.InfoWinX, Config.Current.InfoWinY, x, y);
}

bool GetSystemInfoWindowSize(int32_t &width, int32_t &height) noexcept
{
    return ReadWindowSize(InfoWin.object, Config.Current.InfoWinW, Config.Current.InfoWinH, width, height);
}
