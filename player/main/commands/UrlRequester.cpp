// The URL requester: a small window of its own with a text field and
// "_OK"/"_Cancel", modal in the main process. Return and Esc work on their
// release, so that the key's release never reaches a player window.
#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/main/commands/ListCommands.h"
#include "platform/gui/GuiWindows.h"
#include "platform/reaction/Reaction.h"

namespace {

constexpr std::size_t kUrlLimit = 1151;
// One more than kUrlLimit; whatever the field accepts, AskUrl hands back at most 1151 characters.
constexpr int32_t kUrlChars = 1152;
constexpr int32_t kInnerWidth = 350;
// Interpret tells the buttons apart by these numbers. It has no case for the field's own, so
// leaving the field does not close the requester.
constexpr uint16_t kFieldId = 1, kOkId = 2, kCancelId = 3;
// A raw key code with 0x80 added means the key went up: Return arrives as 0xC4 and Esc as 0xC5.
constexpr uint16_t kReturnReleased = 0x44 | 0x80, kEscapeReleased = 0x45 | 0x80;

enum class Answer { Open, Accepted, Cancelled };

// Turns one window event into an answer. The result word holds the event class and, for a gadget,
// its number, so each is masked out before comparing. Anything not recognised, such as a key going
// down, gives Open and keeps the loop running.
Answer Interpret(uint32_t result, uint16_t code) noexcept
{
    switch (result & reaction::WMHI_CLASSMASK) {
    case reaction::WMHI_GADGETUP:
        if ((result & reaction::WMHI_GADGETMASK) == kOkId)
            return Answer::Accepted;
        if ((result & reaction::WMHI_GADGETMASK) == kCancelId)
            return Answer::Cancelled;
        break;
    case reaction::WMHI_RAWKEY:
        if (code == kReturnReleased)
            return Answer::Accepted;
        if (code == kEscapeReleased)
            return Answer::Cancelled;
        break;
    case reaction::WMHI_CLOSEWINDOW:
        return Answer::Cancelled;
    default:
        break;
    }
    return Answer::Open;
}

} // namespace

bool AskUrl(std::string &text) noexcept
{
    using namespace reaction;
    // Builds the requester from the inside out, runs its own event loop and reads the field back.
    // Each object passes to its parent through the tags, so disposing the window at the end
    // disposes the field, buttons and layouts with it. A CHILD_ tag applies to the child added
    // just before it, which makes the order of the tags matter.
    Object *field = NewObject(ClassId::String, {{GA_ID, kFieldId}, {GA_RelVerify, 1}, {GA_TabCycle, 1},
                                                {STRINGA_MaxChars, kUrlChars}, {STRINGA_TextVal, text}});
    Object *ok = NewObject(ClassId::Button, {{GA_ID, kOkId}, {GA_RelVerify, 1}, {GA_TabCycle, 1},
                                             {GA_Text, CatalogText(kMsgOk, "_OK")}});
    Object *cancel = NewObject(ClassId::Button, {{GA_ID, kCancelId}, {GA_RelVerify, 1}, {GA_TabCycle, 1},
                                                 {GA_Text, CatalogText(kMsgCancel, "_Cancel")}});
    Object *buttons = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ},
                                                  {LAYOUT_AddChild, ok}, {CHILD_WeightedWidth, 50},
                                                  {LAYOUT_AddChild, cancel}, {CHILD_WeightedWidth, 50}});
    Object *root = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT},
                                               {LAYOUT_SpaceOuter, 1},
                                               {LAYOUT_AddChild, field},
                                               // Where the window manager shows no title, the field
                                               // still says what it wants.
                                               {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "URL"}})},
                                               {LAYOUT_AddChild, buttons}, {CHILD_WeightedHeight, 0}});
    Object *window = NewObject(ClassId::Window,
                               {{WA_Title, CatalogText(kMsgEnterUrl, "Enter URL")},
                                {WA_InnerWidth, kInnerWidth},
                                {WINDOW_Position, WPOS_CENTERSCREEN},
                                {WA_DragBar, 1}, {WA_DepthGadget, 1}, {WA_CloseGadget, 1}, {WA_Activate, 1},
                                {WA_IDCMP, gui::IDCMP_RAWKEY | gui::IDCMP_CLOSEWINDOW | gui::IDCMP_GADGETUP},
                                {WINDOW_Layout, root}});
    // No window took over the layout, so it is disposed here; text has not been touched.
    if (!window) {
        DisposeObject(root);
        return false;
    }
    bool accepted = false;
    if (WindowOpen(window)) {
        (void)ActivateLayoutGadget(window, field);
        const auto mask = static_cast<uint32_t>(GetAttrNumber(WINDOW_SigMask, window));
        // With a zero mask there is no signal to wait for, so the requester gives up as if
        // cancelled.
        Answer answer = mask != 0 ? Answer::Open : Answer::Cancelled;
        while (answer == Answer::Open) {
            uint16_t code = 0;
            const uint32_t result = WindowHandleInput(window, &code);
            // Events are drained until none is left, and only then does the loop wait. The
            // continue skips Interpret, which has no event to judge on this pass.
            if (result == WMHI_LASTMSG) {
                // The main loop's other signals stay pending for it.
                if (!WaitModal(mask))
                    answer = Answer::Cancelled;
                continue;
            }
            answer = Interpret(result, code);
        }
        accepted = answer == Answer::Accepted;
    }
    // The text is kept also when cancelled; an empty one is no URL.
    if (const std::optional<TagData> value = GetAttr(STRINGA_TextVal, field)) {
        // An empty field turns even an "_OK" into false, and text is then emptied as well.
        if (value->text.empty())
            accepted = false;
        try {
            // Read before the window is disposed, as the field goes with it. If the copy cannot be
            // made, text keeps its old value and the result is false.
            text = value->text.substr(0, kUrlLimit);
        } catch (...) {
            accepted = false;
        }
    }
    DisposeObject(window);
    return accepted;
}
