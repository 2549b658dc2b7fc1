// The file and drawer requester window, built from the widget set. The list
// shows the drawer's sub-drawers first, then the files whose names match the
// pattern without regard to case (".info" files left out when icons are
// rejected; none for a drawer requester). A double-click enters a drawer or
// takes a file; Shift-clicks pick several files in a multi-select requester.
#include "platform/asl/AslInternal.h"

#include "platform/dos/Dos.h"
#include "platform/reaction/ReactionInternal.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace asl {
namespace {

using namespace reaction;

enum GadgetId : std::uint16_t { kDrawerId = 1, kListId, kPatternId, kFileId, kOkId, kParentId, kCancelId };

struct Entry {
    std::string name;
    bool drawer = false;
    std::uintmax_t size = 0;
};

bool CaseLess(const std::string &a, const std::string &b) noexcept { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// The length test keeps the pointer arithmetic inside the name: "a.c" is refused before 5 is taken
// from 3. "Tool.INFO" matches.
bool EndsWithInfo(const std::string &name) noexcept
{
    return name.size() >= 5 && strcasecmp(name.c_str() + name.size() - 5, ".info") == 0;
}

// Collects drawers and files apart, sorts each by name without regard to case and joins them,
// which gives the drawers-first order. A drawer that cannot be opened sets ec, so the loop is not
// entered and the list is empty; an error further on ends the loop and keeps the entries read so
// far.
std::vector<Entry> ReadDrawer(const std::string &drawer, const std::string &pattern, const FileRequesterTags &tags)
{
    namespace fs = std::filesystem;
    std::vector<Entry> drawers, files;
    dos::Pattern parsed;
    // A pattern that is empty or does not parse hides no file.
    const bool havePattern = !pattern.empty() && dos::ParsePatternNoCase(pattern, parsed) >= 0;
    std::error_code ec;
    for (fs::directory_iterator it(drawer.empty() ? "." : drawer, ec), end; !ec && it != end; it.increment(ec)) {
        Entry e;
        e.name = it->path().filename().string();
        // Kept apart from ec, which the loop tests: a failed lookup on one entry must not end the
        // whole reading.
        std::error_code sec;
        e.drawer = it->is_directory(sec);
        if (e.drawer) {
            drawers.push_back(std::move(e));
            continue;
        }
        // Comes after the drawers are stored, so these filters hide files only and the user can
        // still enter drawers.
        if (tags.drawersOnly || (tags.rejectIcons && EndsWithInfo(e.name)))
            continue;
        if (havePattern && !dos::MatchPatternNoCase(parsed, e.name))
            continue;
        e.size = it->file_size(sec);
        files.push_back(std::move(e));
    }
    auto byName = [](const Entry &a, const Entry &b) { return CaseLess(a.name, b.name); };
    std::sort(drawers.begin(), drawers.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    drawers.insert(drawers.end(), files.begin(), files.end());
    return drawers;
}

// A drawer named through a volume or an assign ("PROGDIR:", "SYS:Music")
// is shown and walked as the Linux drawer it stands for, so that it lists
// what it holds and Parent leads to the drawer above it.
std::string HostDrawer(const std::string &drawer)
{
    if (drawer.empty() || drawer.front() == '/' || drawer.find(':') == std::string::npos)
        return drawer;
    std::string path = dos::ResolvePath(drawer);
    if (path.empty())
        return drawer;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An empty drawer stands for the current one: "." and "Sub" give "./Sub", normalised to "Sub".
// This works on the text alone, with no look at the disk.
std::string Join(const std::string &drawer, const std::string &name)
{
    return (std::filesystem::path(drawer.empty() ? "." : drawer) / name).lexically_normal().string();
}

// State of one open requester. Load fills entries and nodes in the same order, because
// SelectedFiles and Handle use a row's number as an index into entries. tags must be set before
// Build, which makes the gadgets; patternField and fileField stay null when the tags do not call
// for them.
struct Requester {
    FileRequesterTags tags;
    std::string drawer, pattern;
    std::vector<Entry> entries;
    exec::List nodes;
    Object *window = nullptr, *list = nullptr, *drawerField = nullptr, *patternField = nullptr, *fileField = nullptr,
           *ok = nullptr, *parent = nullptr, *cancel = nullptr;

    ~Requester()
    {
        // The window goes first, as its list gadget may still refer to nodes.
        DisposeObject(window);
        FreeListBrowserList(&nodes);
    }

    void Load()
    {
        (void)SetAttrs(list, {{LISTBROWSER_Labels, nullptr}});
        // The list is detached before its nodes are freed and attached again once they are
        // rebuilt; otherwise the gadget would hold pointers to freed nodes.
        FreeListBrowserList(&nodes);
        drawer = HostDrawer(drawer);
        entries = ReadDrawer(drawer, pattern, tags);
        for (const Entry &e : entries) {
            const std::string size = e.drawer ? std::string("Drawer") : std::to_string(e.size);
            ListBrowserNode *n = AllocListBrowserNode(2, {{LBNA_Column, 0}, {LBNCA_Text, e.name}, {LBNA_Column, 1},
                                                          {LBNCA_Text, size}, {LBNCA_HorizJustify, LCJ_RIGHT}});
            if (n)
                exec::AddTail(&nodes, n);
        }
        (void)SetAttrs(list, {{LISTBROWSER_Labels, &nodes}, {LISTBROWSER_Top, 0}, {LISTBROWSER_Selected, -1}});
        (void)SetAttrs(drawerField, {{STRINGA_TextVal, drawer}});
    }

    std::vector<std::string> SelectedFiles() const
    {
        std::vector<std::string> out;
        std::size_t i = 0;
        for (exec::Node *n : exec::Nodes(&nodes)) {
            // The counter runs over drawers too, so it stays in step with entries. With drawers A
            // and B ahead of file c, a selected row 2 gives entries[2], which is c; a selected
            // drawer adds nothing.
            if (static_cast<ListBrowserNode *>(n)->selected && i < entries.size() && !entries[i].drawer)
                out.push_back(entries[i].name);
            ++i;
        }
        return out;
    }

    // Makes the gadgets before the window, since a parent takes its children as tags, and fills
    // the list last, when Load has a list and a drawer field to write to. False means that a
    // needed object could not be made.
    bool Build()
    {
        drawer = tags.initialDrawer;
        pattern = tags.initialPattern;
        static const std::vector<ColumnInfo> columns{{100, false, {}}, {80, true, {}}};
        list = NewObject(ClassId::ListBrowser, {{GA_ID, kListId}, {GA_RelVerify, true}, {GA_TabCycle, true},
                                                 {LISTBROWSER_ColumnInfo, &columns}, {LISTBROWSER_ShowSelected, true},
                                                 {LISTBROWSER_MultiSelect, tags.doMultiSelect && !tags.drawersOnly},
                                                 {LISTBROWSER_VerticalProp, true}});
        drawerField = NewObject(ClassId::String, {{GA_ID, kDrawerId}, {STRINGA_MaxChars, 1024}, {STRINGA_MinVisible, 30},
                                                  {GA_TabCycle, true}});
        // The order of the tags counts: a CHILD_ tag applies to the LAYOUT_AddChild before it.
        TagList root{{LAYOUT_Orientation, LAYOUT_ORIENT_VERT},
                     {LAYOUT_AddChild, list}, {CHILD_MinHeight, 12 * 18},
                     {LAYOUT_AddChild, drawerField}, {CHILD_WeightedHeight, 0},
                     {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Drawer"}})}};
        if (tags.doPatterns && !tags.drawersOnly) {
            patternField = NewObject(ClassId::String, {{GA_ID, kPatternId}, {STRINGA_MaxChars, 256},
                                                       {STRINGA_TextVal, pattern}, {GA_TabCycle, true}});
            root.insert(root.end(), {{LAYOUT_AddChild, patternField}, {CHILD_WeightedHeight, 0},
                                     {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Pattern"}})}});
        }
        if (!tags.drawersOnly) {
            fileField = NewObject(ClassId::String, {{GA_ID, kFileId}, {STRINGA_MaxChars, 1024},
                                                    {STRINGA_TextVal, tags.initialFile}, {GA_TabCycle, true}});
            root.insert(root.end(), {{LAYOUT_AddChild, fileField}, {CHILD_WeightedHeight, 0},
                                     {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "File"}})}});
        }
        ok = NewObject(ClassId::Button, {{GA_ID, kOkId}, {GA_Text, tags.doSaveMode ? "_Save" : "_OK"}, {GA_TabCycle, true}});
        parent = NewObject(ClassId::Button, {{GA_ID, kParentId}, {GA_Text, "_Parent"}, {GA_TabCycle, true}});
        cancel = NewObject(ClassId::Button, {{GA_ID, kCancelId}, {GA_Text, "_Cancel"}, {GA_TabCycle, true}});
        Object *row = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_AddChild, ok},
                                                  {LAYOUT_AddChild, NewObject(ClassId::Space, {})}, {CHILD_WeightedWidth, 300},
                                                  {LAYOUT_AddChild, parent}, {LAYOUT_AddChild, cancel}});
        root.insert(root.end(), {{LAYOUT_AddChild, row}, {CHILD_WeightedHeight, 0}});
        const std::string title = !tags.titleText.empty() ? tags.titleText
                                  : tags.drawersOnly      ? std::string("Select drawer")
                                                          : std::string("Select file");
        window = NewObject(ClassId::Window, {{WA_Title, title}, {WA_DragBar, true}, {WA_CloseGadget, true},
                                             {WA_SizeGadget, true}, {WA_Activate, true}, {WA_InnerWidth, 420},
                                             {WA_PubScreen, tags.screen}, {WINDOW_Position, WPOS_CENTERSCREEN},
                                             {WINDOW_Layout, NewObject(ClassId::Layout, root)}});
        // patternField and fileField are not tested, as null is a regular state for them.
        if (!window || !list || !drawerField || !ok || !parent || !cancel)
            return false;
        Load();
        return true;
    }

    std::string Text(Object *field) const
    {
        std::optional<TagData> t = GetAttr(STRINGA_TextVal, field);
        return t ? t->text : std::string();
    }

    // One event; true when the requester is done (answer filled).
    bool Handle(std::uint32_t result, std::uint16_t code, AslAnswer &answer)
    {
        // The class bits choose the kind of event; only a gadget release goes on to the second
        // switch, which reads the gadget's id from the same value.
        switch (result & WMHI_CLASSMASK) {
        case WMHI_CLOSEWINDOW: answer.accept = false; return true;
        case WMHI_RAWKEY:
            if (code == 0x45) { // Esc
                answer.accept = false;
                return true;
            }
            return false;
        case WMHI_GADGETUP: break;
        default: return false;
        }
        switch (result & WMHI_GADGETMASK) {
        case kCancelId: answer.accept = false; return true;
        case kParentId: {
            drawer = HostDrawer(drawer);
            // Normalising settles "..": "/a/b/.." becomes "/a/", the test below takes that to
            // "/a", and its parent is "/".
            std::filesystem::path p = std::filesystem::path(drawer.empty() ? "." : drawer).lexically_normal();
            if (p.filename().empty())
                p = p.parent_path(); // "a/b/" names b
            drawer = p.parent_path().string();
            // Appended, not assigned: gcc 12 warns falsely (-Wrestrict) on
            // assigning a literal here in an optimised build.
            if (drawer.empty())
                drawer.push_back('/');
            Load();
            return false;
        }
        case kDrawerId: drawer = Text(drawerField); Load(); return false;
        case kPatternId: pattern = Text(patternField); Load(); return false;
        case kListId: {
            if (code >= entries.size())
                return false;
            const Entry &e = entries[code];
            const bool twice = GetAttrNumber(LISTBROWSER_RelEvent, list) == LBRE_DOUBLECLICK;
            if (e.drawer) {
                if (twice) {
                    // e refers into entries, which Load replaces, so its name is used before the
                    // call and e is not touched after it.
                    drawer = Join(drawer, e.name);
                    Load();
                }
                return false;
            }
            const std::vector<std::string> picked = SelectedFiles();
            // One selected file is shown in the field; several or none clear it, since a single
            // name cannot stand for them.
            if (fileField)
                (void)SetAttrs(fileField, {{STRINGA_TextVal, picked.size() == 1 ? picked.front() : std::string()}});
            if (!twice)
                return false;
            // A double-click on a file accepts as OK does. With one file selected the field was
            // set to it just above, so save mode, which reads only the field, gets the clicked
            // name too.
            [[fallthrough]];
        }
        case kOkId: case kFileId:
            answer.accept = true;
            answer.drawer = drawer;
            answer.pattern = pattern;
            if (!tags.drawersOnly) {
                // A selection wins over the typed name, which counts only when no file is
                // selected. Save mode skips the selection: with "old.txt" selected and "new.txt"
                // typed, the answer is "new.txt".
                answer.files = tags.doSaveMode ? std::vector<std::string>{} : SelectedFiles();
                const std::string typed = fileField ? Text(fileField) : std::string();
                if (answer.files.empty() && !typed.empty())
                    answer.files.push_back(typed);
            }
            return true;
        default: return false;
        }
    }
};

} // namespace

// Builds the requester on the stack and feeds RunModal's events to Handle until it reports the
// end. The Requester's destructor disposes of the window and nodes on each way out, and a failure
// or exception gives no answer, which AslRequest treats as a cancel.
std::optional<AslAnswer> RunAslWindow(const FileRequesterTags &tags,
                                           const std::function<void(const AslView &)> &opened) noexcept
{
    try {
        Requester r;
        r.tags = tags;
        if (!r.Build())
            return std::nullopt;
        AslAnswer answer;
        // AslAnswer starts out as accepted, so it is turned round here: only Handle's OK path may
        // accept.
        answer.accept = false;
        const bool ran = RunModal(
            r.window, tags.window, [&](std::uint32_t result, std::uint16_t code) { return r.Handle(result, code, answer); },
            [&](gui::Window *host) {
                if (opened)
                    opened(AslView{host, r.window, r.list, r.drawerField, r.patternField, r.fileField, r.ok, r.parent,
                                   r.cancel});
            });
        // Sent while r still lives, so that a listener can drop its pointers before the objects
        // are disposed of.
        if (opened)
            opened(AslView{});
        if (!ran)
            return std::nullopt;
        return answer;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace asl
