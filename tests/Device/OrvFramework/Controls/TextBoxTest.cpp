// The text box on its fixture skin: typing, caret and selection keys, words, the pointer, the
// filter, notifications, the label, surrogate pairs, the blink, validation and the edit commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Renderer/FixedWidthMeasurer.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/MenuDescriptor.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"
#include "TextBoxRig.h"
#include "win32/Clipboard.h"

namespace ControlLibraryTest {
namespace {

using Orv::WideString;
using Orv::KeyModifier::kCtrl;
using Orv::KeyModifier::kShift;

// Both modifiers together extend a selection by whole words.
constexpr Orv::KeyModifierFlags kCtrlShift = kCtrl | kShift;

// Adds clipboard helpers to the rig; the text on the clipboard is read and written as
// LWrapperStringable<WideString>.
class TextBox : public TextBoxRig
{
protected:
    // What a test copied stays with the system clipboard, which outlives the test: emptied.
    void TearDown() override
    {
        // The system clipboard is emptied only if it can be opened; a failure to open it is not a
        // test failure here.
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        // The application and its clipboard service are checked because a failed SetUp can leave
        // either missing.
        if (application && application->GetClipboard()) {
            application->GetClipboard()->SetData(RCPtr<Orv::LRefCountedObject>());
        }
        TextBoxRig::TearDown();
    }
    // Expects the application to have a clipboard service; it is dereferenced without a check.
    Orv::LClipboard& Clipboard() { return *application->GetClipboard(); }
    void PutOnClipboard(const WideString& text)
    {
        // Wraps the text in the same wrapper type that ClipboardText casts back to.
        ASSERT_EQ(Clipboard().SetData(Orv::LWrapperStringable<WideString>::Create(text)), S_OK);
    }
    // The system clipboard emptied (it outlives a test) and the service's cache dropped.
    void EmptyClipboardText()
    {
        // The system clipboard is emptied first, then the service's cached object, so neither one
        // still offers text.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
        ASSERT_EQ(Clipboard().SetData(RCPtr<Orv::LRefCountedObject>()), S_OK);
    }
    std::string ClipboardText()
    {
        const RCPtr<Orv::LRefCountedObject> data = Clipboard().GetData();
        const auto* text = dynamic_cast<const Orv::LWrapperStringable<WideString>*>(data.Get());
        return text ? Narrow(text->GetValue()) : "<none>";
    }
};

// The selected "bc" (start 1, length 2) is replaced by "x", giving "axd" with the caret behind the
// x at 2 and no selection left.
TEST_F(TextBox, TypingOverASelectionReplacesItAndLeavesTheCaretBehindTheTypedCharacter)
{
    OpenBox("box", u"abcd");
    box->SetSelection(1, 2, 1);
    box->SetCaret(3, false);
    Type(u"x");
    EXPECT_EQ(Narrow(box->GetText()), "axd");
    EXPECT_EQ(Selection(), "0+0 caret 2 anchor 2");
}

// One key word and the Selection() string expected right after it.
struct KeyStep
{
    uint32_t key;
    Orv::KeyModifierFlags modifiers;
    std::string after;  // Selection() after the key
};

// A starting text and caret, then steps applied in order to the same box.
struct KeyCase
{
    const char* name;
    const char16_t* text;
    int32_t caret;
    std::vector<KeyStep> steps;
};

// For example, Left with a selection does not jump to the selection's start: from caret 2 it steps
// to 1. Ctrl+Right in "abc  def" stops at 5, past both spaces, then at the end, 8.
TEST_F(TextBox, CaretAndSelectionKeysMoveAsTheTableSays)
{
    const KeyCase cases[] = {
        {"shift-left twice then shift-right",
         u"abcd",
         3,
         {{VK_LEFT, kShift, "2+1 caret 2 anchor 3"},
          {VK_LEFT, kShift, "1+2 caret 1 anchor 3"},
          {VK_RIGHT, kShift, "2+1 caret 2 anchor 3"}}},
        {"shift-home selects from the start to the caret",
         u"abcd",
         3,
         {{VK_HOME, kShift, "0+3 caret 0 anchor 3"}}},
        {"shift-end selects from the caret to the end",
         u"abcd",
         1,
         {{VK_END, kShift, "1+3 caret 4 anchor 1"}}},
        {"shift-left at the start does nothing",
         u"abcd",
         0,
         {{VK_LEFT, kShift, "0+0 caret 0 anchor 0"}}},
        {"ctrl-right over two spaces and back",
         u"abc  def",
         0,
         {{VK_RIGHT, kCtrl, "0+0 caret 5 anchor 5"},
          {VK_RIGHT, kCtrl, "0+0 caret 8 anchor 8"},
          {VK_LEFT, kCtrl, "0+0 caret 5 anchor 5"},
          {VK_LEFT, kCtrl, "0+0 caret 0 anchor 0"}}},
        {"ctrl-shift-right extends by a word",
         u"abc  def",
         0,
         {{VK_RIGHT, kCtrlShift, "0+5 caret 5 anchor 0"}}},
        {"left clears a selection and steps",
         u"abcd",
         3,
         {{VK_LEFT, kShift, "2+1 caret 2 anchor 3"}, {VK_LEFT, 0, "0+0 caret 1 anchor 1"}}},
        {"end and home",
         u"abcd",
         2,
         {{VK_END, 0, "0+0 caret 4 anchor 4"}, {VK_HOME, 0, "0+0 caret 0 anchor 0"}}},
    };
    // Each case reopens the window, so no caret or selection is carried over from the case before.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloseWindow();
        OpenBox("box", c.text);
        // OpenBox leaves the caret at the end of the text, so the case's own caret is set
        // afterwards.
        box->SetCaret(c.caret, false);
        for (const KeyStep& step : c.steps) {
            // Every key in the table is consumed, so each returns S_OK before its selection is
            // compared.
            EXPECT_EQ(BoxKey(step.key, step.modifiers), S_OK);
            EXPECT_EQ(Selection(), step.after);
        }
    }
}

struct EditCase
{
    const char* name;
    const char16_t* text;
    int32_t caret;
    uint32_t key;
    Orv::KeyModifierFlags modifiers;
    const char* textAfter;
    int32_t caretAfter;
    size_t changes;  // "NID_TEXTBOX_TEXT_CHANGE" sent
};

// Traced: Backspace at 2 in "abc" removes 'b', giving "ac" with the caret at 1; Ctrl+Delete at 2
// in "abcdef" cuts to the end, giving "ab". At either end nothing changes and no change is sent.
TEST_F(TextBox, DeletingKeysRemoveWholeCharactersAndNothingAtTheEnds)
{
    const EditCase cases[] = {
        {"delete at the end", u"abc", 3, VK_DELETE, 0, "abc", 3, 0},
        {"backspace at the start", u"abc", 0, VK_BACK, 0, "abc", 0, 0},
        {"backspace", u"abc", 2, VK_BACK, 0, "ac", 1, 1},
        {"shift-delete is backspace", u"abc", 2, VK_DELETE, kShift, "ac", 1, 1},
        {"delete", u"abc", 1, VK_DELETE, 0, "ac", 1, 1},
        {"ctrl-delete to the end", u"abcdef", 2, VK_DELETE, kCtrl, "ab", 2, 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloseWindow();
        OpenBox("box", c.text);
        box->SetCaret(c.caret, false);
        // The recorder starts listening only after OpenBox has set the text, so that SetText's own
        // change is not counted.
        recorder->log.clear();
        recorder->Listen(box, {u"NID_TEXTBOX_TEXT_CHANGE"});
        EXPECT_EQ(BoxKey(c.key, c.modifiers), S_OK);
        EXPECT_EQ(Narrow(box->GetText()), c.textAfter);
        EXPECT_EQ(box->GetCaret(), c.caretAfter);
        EXPECT_EQ(recorder->log.size(), c.changes);
        // The listener is dropped before the next case closes this box.
        recorder->UnregisterAll();
    }
}

TEST_F(TextBox, ASurrogatePairMovesDeletesAndSelectsAsOneCharacter)
{
    // "a", U+1F600 (two units), "b".
    const WideString text = u"a\U0001F600b";
    // Four UTF-16 units: 'a', the pair's two units and 'b'.
    ASSERT_EQ(text.GetLength(), 4);
    OpenBox("box", text);
    box->SetCaret(1, false);
    // Right from 1 jumps over both units of the pair to 3.
    EXPECT_EQ(BoxKey(VK_RIGHT), S_OK);
    EXPECT_EQ(box->GetCaret(), 3);
    EXPECT_EQ(BoxKey(VK_LEFT), S_OK);
    EXPECT_EQ(box->GetCaret(), 1);
    EXPECT_EQ(BoxKey(VK_RIGHT, kShift), S_OK);
    EXPECT_EQ(Selection(), "1+2 caret 3 anchor 1");
    // Inside the pair means its start.
    EXPECT_EQ(box->SetCaret(2, true), 0);
    // Unlike an index outside the text, an index inside the pair is accepted (0) and moved to the
    // pair's start, 1.
    EXPECT_EQ(box->GetCaret(), 1);
    // A selection starting inside the pair widens to start 1 and length 2, covering both units.
    box->SetSelection(2, 1, 2);
    EXPECT_EQ(box->GetSelectionStart(), 1);
    EXPECT_EQ(box->GetSelectionLength(), 2);

    box->SetCaret(3, false);
    // Backspace at 3 removes both units together, leaving "ab" with the caret at 1.
    EXPECT_EQ(BoxKey(VK_BACK), S_OK);
    EXPECT_EQ(box->GetText(), WideString(u"ab"));
    EXPECT_EQ(box->GetCaret(), 1);

    box->SetText(text);
    box->SetCaret(1, false);
    EXPECT_EQ(BoxKey(VK_DELETE), S_OK);
    EXPECT_EQ(box->GetText(), WideString(u"ab"));

    // A range that ends inside the pair takes the whole pair.
    box->SetText(text);
    // Removes 'a' and, because index 2 is inside the pair, both of its units.
    box->DeleteRange(0, 2);
    EXPECT_EQ(box->GetText(), WideString(u"b"));

    // Typing the pair's two units one after the other puts the caret behind the pair.
    box->SetText(u"ab");
    box->SetCaret(1, false);
    // Type sends the two units as separate character words; the result matches the text built at
    // once, with the caret behind the pair at 3.
    Type(u"\U0001F600");
    EXPECT_EQ(box->GetText(), text);
    EXPECT_EQ(box->GetCaret(), 3);
}

TEST_F(TextBox, SetSelectionKeepsStartAndLengthInsideTheText)
{
    OpenBox("box", u"abc");
    // Start 10 is clamped to the length, 3, and nothing remains to select, so the length is 0;
    // caret and anchor follow to 3.
    box->SetSelection(10, 5, 99);
    EXPECT_EQ(Selection(), "3+0 caret 3 anchor 3");
    // With start -4 clamped to 0 and length 100 cut down to 3, the whole text is selected, so the
    // replacement leaves only "x".
    box->SetSelection(-4, 100, -1);
    EXPECT_EQ(box->GetSelectionStart(), 0);
    EXPECT_EQ(box->GetSelectionLength(), 3);
    EXPECT_EQ(box->ReplaceSelection(u"x"), 0);
    EXPECT_EQ(Narrow(box->GetText()), "x");
}

TEST_F(TextBox, TheFilterConsumesRefusedCharactersAndCommandKeysPassOn)
{
    OpenBox("box", u"12");
    // With true the string lists the characters let through: 'a' is consumed but not typed, while
    // '3' is typed.
    box->SetFilter(u"0123456789", true);
    EXPECT_EQ(BoxChar(u'a'), S_OK);
    EXPECT_EQ(Narrow(box->GetText()), "12");
    EXPECT_EQ(BoxChar(u'3'), S_OK);
    EXPECT_EQ(Narrow(box->GetText()), "123");
    // The letter key itself: consumed plain (its character follows), passed on with Ctrl.
    EXPECT_EQ(BoxKey('A'), S_OK);
    // A return value of 1 means passed on: with Ctrl the letter key goes on to command handling.
    EXPECT_EQ(BoxKey('A', kCtrl), 1);
    // Ctrl+A's character is a control character: passed on, nothing typed.
    EXPECT_EQ(BoxChar(u'\x01', kCtrl), 1);
    EXPECT_EQ(Narrow(box->GetText()), "123");

    // With false the string lists the refused characters: 'x' is consumed and dropped while 'y' is
    // typed.
    box->SetFilter(u"x", false);
    EXPECT_EQ(BoxChar(u'x'), S_OK);
    EXPECT_EQ(BoxChar(u'y'), S_OK);
    EXPECT_EQ(Narrow(box->GetText()), "123y");
}

TEST_F(TextBox, KeysThatAreNotTheBoxsPassOnAndKeyUpsAreConsumed)
{
    OpenBox("box", u"ab");
    // Up, Down, F24, Tab and Alt+5 are passed on (1); Space and the '5' key are consumed, and a
    // key-up is consumed even for Left.
    const struct
    {
        uint32_t key;
        Orv::KeyModifierFlags modifiers;
        bool down;
        Orv::ORVRESULT expected;
    } rows[] = {
        {VK_UP, 0, true, 1},
        {VK_DOWN, kCtrlShift, true, 1},
        {VK_F24, 0, true, 1},
        {VK_TAB, 0, true, 1},
        {VK_SPACE, 0, true, S_OK},
        {'5', 0, true, S_OK},
        {'5', Orv::KeyModifier::kAlt, true, 1},
        {VK_LEFT, 0, false, S_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(BoxKey(row.key, row.modifiers, row.down), row.expected);
    }
    // Characters outside ASCII are printable; a tab is not typed.
    EXPECT_EQ(BoxChar(u'\u00E9'), S_OK);
    // A tab character is passed on, so the text gains only the é.
    EXPECT_EQ(BoxChar(u'\t'), 1);
    EXPECT_EQ(box->GetText(), WideString(u"ab\u00E9"));
}

TEST_F(TextBox, TheSameTextTwiceSendsOneChange)
{
    OpenBox("box");
    recorder->Listen(box, {u"NID_TEXTBOX_TEXT_CHANGE"});
    // SetText returns 0 when the text changes and 1 when it is already the same, and only the
    // first call sends a change.
    EXPECT_EQ(box->SetText(u"same"), 0);
    EXPECT_EQ(box->SetText(u"same"), 1);
    EXPECT_EQ(recorder->log.size(), 1u);
}

TEST_F(TextBox, ClicksPlaceTheCaretAtTheNearerEdgeOfTheCharacter)
{
    OpenBox("box", u"abcd");
    // A quarter into 'b' is nearer its left edge, so the caret goes before it at 1; three quarters
    // in puts it after 'b' at 2.
    Click(PointAtCharacter(1, 0.25));
    EXPECT_EQ(box->GetCaret(), 1);
    Click(PointAtCharacter(1, 0.75));
    EXPECT_EQ(box->GetCaret(), 2);
    // Left of the text and right of it.
    const Orv::PointD origin = box->GetWindowOrigin();
    // One pixel inside the box lies left of 'a', giving caret 0; 190 pixels in lies past "abcd",
    // giving the end, 4.
    Click(PointL{static_cast<int32_t>(origin.x) + 1, static_cast<int32_t>(origin.y) + 12});
    EXPECT_EQ(box->GetCaret(), 0);
    Click(PointL{static_cast<int32_t>(origin.x) + 190, static_cast<int32_t>(origin.y) + 12});
    EXPECT_EQ(box->GetCaret(), 4);
}

// A box whose text has several lines (line feeds, an empty paragraph, word wrap) finds the line
// under a point one line height apart from the first line's top, then the character in it.
TEST_F(TextBox, ThePointFindsItsLineThenTheCharacterInIt)
{
    // Indices: "abc" 0–2, line feed 3, "defgh" 4–8, line feed 9, the empty line's line feed 10,
    // "ij" 11–12; the lines start at 0, 4, 10 and 11.
    OpenBox("tall", u"abc\ndefgh\n\nij");
    const Orv::RectT<float> first = box->GetCharRect(0);
    const float lineHeight = box->GetCaretHeight();
    ASSERT_GT(lineHeight, 5.0f);
    // Each line's first character starts the line's rectangle, one line height lower.
    const struct
    {
        int32_t index;
        int32_t line;
    } starts[] = {{0, 0}, {4, 1}, {10, 2}, {11, 3}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.index);
        const Orv::RectT<float> rect = box->GetCharRect(start.index);
        EXPECT_FLOAT_EQ(rect.x, first.x);
        EXPECT_FLOAT_EQ(rect.y, first.y + lineHeight * static_cast<float>(start.line));
    }
    const Orv::RectD& size = box->GetRect();
    // Takes a point in the box's own coordinates and returns the character index under it.
    const auto at = [&](double x, double y) { return box->CharIndexFromPoint(Orv::PointD{x, y}); };
    const auto middleOf = [&](int32_t line) {
        // The y of a line's vertical middle: its top plus half a line height.
        return first.y + lineHeight * (static_cast<float>(line) + 0.5f);
    };
    const struct
    {
        const char* name;
        double x;
        double y;
        int32_t index;
    } rows[] = {
        {"line 0, left part of 'b'", box->GetCharRect(1).x + 1, middleOf(0), 1},
        {"line 1, right part of 'f'", box->GetCharRect(6).x + box->GetCharRect(6).width - 1,
         middleOf(1), 7},
        {"line 1, past its end", size.width - 5, middleOf(1), 9},
        {"the empty line", first.x + 30, middleOf(2), 10},
        {"line 3, right part of 'j'", box->GetCharRect(12).x + box->GetCharRect(12).width - 1,
         middleOf(3), 13},
        {"below the last line: the last line", first.x, size.height - 3, 11},
        {"above the first line: line 0", box->GetCharRect(2).x + 1, 0, 2},
        {"just above line 1's top: line 0", first.x, first.y + lineHeight - 0.5, 0},
        {"on line 1's top", first.x, first.y + lineHeight, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(at(row.x, row.y), row.index);
    }
    // A click there puts the caret on that line.
    Click(PointL{static_cast<int32_t>(box->GetWindowOrigin().x + box->GetCharRect(7).x + 1),
                 static_cast<int32_t>(box->GetWindowOrigin().y + middleOf(1))});
    EXPECT_EQ(box->GetCaret(), 7);
    EXPECT_FLOAT_EQ(box->GetCaretY(), first.y + lineHeight);

    // Wrapped lines: every character is found where its rectangle lies, on its own line.
    box->SetText(
        u"one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    ASSERT_GT(box->GetCharRect(box->GetText().GetLength() - 1).y, first.y + lineHeight)
        << "the text wraps onto more than two lines";
    for (int32_t i = 0; i < box->GetText().GetLength(); ++i) {
        if (box->GetText()[i] == u' ') {
            continue;  // blanks at a break are dropped by the layout
        }
        SCOPED_TRACE(i);
        const Orv::RectT<float> rect = box->GetCharRect(i);
        // A quarter into a character gives its own index and three quarters in gives the next one,
        // on each wrapped line.
        EXPECT_EQ(at(rect.x + rect.width * 0.25, rect.y + rect.height / 2), i);
        EXPECT_EQ(at(rect.x + rect.width * 0.75, rect.y + rect.height / 2), i + 1);
    }
}

// A font that reports no line height: every point is on line 0, nothing divides by zero. The
// measurer gives every character 10 pixels; the font's size is one no other test measured, so
// its metrics come from this measurer.
TEST_F(TextBox, AFontWithoutLineHeightPutsEveryPointOnTheFirstLine)
{
    const RCPtr<RendererTest::FixedWidthMeasurer> measurer(new RendererTest::FixedWidthMeasurer());
    // Line height 0 is the case being tested, with characters still 10 pixels wide.
    measurer->lineHeight = 0;
    const RendererTest::MeasurerScope scope(measurer);
    OpenBox("tall");
    // A font size used by no other test, so the font's metrics are measured by this measurer
    // rather than taken from an earlier measurement.
    ASSERT_GE(box->SetFont(u"Arial", 13.25f, 0, false), 0);
    box->SetText(u"abc\ndef");
    ASSERT_EQ(box->GetFont()->GetLineHeight(), 0);
    const double left = box->GetCharRect(0).x;
    // Two characters of 10 pixels each put 'c' 20 pixels right of 'a'.
    ASSERT_FLOAT_EQ(static_cast<float>(box->GetCharRect(2).x - left), 20.0f);
    for (const double y : {0.0, 10.0, 50.0, 99.0}) {
        SCOPED_TRACE(y);
        // x 17.5 lies in 'b' (10 to 20), past its middle at 15, so the index is 2 at every y, even
        // 99; "def" on the second line is never reached.
        EXPECT_EQ(box->CharIndexFromPoint(Orv::PointD{left + 17.5, y}), 2);
        // Far right of "abc" gives 3, the end of the first line, before its line feed.
        EXPECT_EQ(box->CharIndexFromPoint(Orv::PointD{left + 100, y}), 3);
    }
}

TEST_F(TextBox, ADoubleClickSelectsTheWordAtTheCaretWithoutTrailingSpaces)
{
    const struct
    {
        const char* name;
        int32_t character;
        double fraction;
        // "abc  def": a double click on a word selects just that word, 0+3 or 5+3, without the two
        // spaces after "abc".
        std::string selection;
    } rows[] = {
        {"inside the first word", 1, 0.5, "0+3"},
        {"inside the second word", 6, 0.5, "5+3"},
        {"on the second word's first character", 5, 0.25, "5+3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CloseWindow();
        OpenBox("box", u"abc  def");
        const PointL at = PointAtCharacter(row.character, row.fraction);
        // A plain press and release come first; the double-click press is the second press at the
        // same point.
        Press(at);
        Release(at);
        DoubleClickPress(at);
        Release(at);
        EXPECT_EQ(std::to_string(box->GetSelectionStart()) + "+" +
                      std::to_string(box->GetSelectionLength()),
                  row.selection);
    }
}

// While a held drag scrolls the box (a motion run by the idle pump), the selection's end is the
// character under the pointer where the platform has it now, even when its move still waits in
// the queue: not the character under the last move the box saw.
TEST_F(TextBox, ScrollingUnderAHeldDragExtendsTheSelectionToThePointerWhereItIsNow)
{
    const struct
    {
        const char* name;
        int32_t pointerCharacter;  // -1: 30 pixels right of the box, clamped into its text
    } rows[] = {
        {"pointer over a later character", 12},
        {"pointer beyond the box's right edge", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CloseWindow();
        OpenBox("box", u"a text much longer than the two hundred pixels of the box holds");
        box->SetCaret(0, true);
        Press(PointAtCharacter(1, 0.25));
        // Pressing at 'b' and dragging to 'e' selects "bcd", anchored at 1.
        Move(PointAtCharacter(4, 0.25));
        ASSERT_EQ(Selection(), "1+3 caret 4 anchor 1");
        const Orv::PointD origin = box->GetWindowOrigin();
        const PointL now = row.pointerCharacter >= 0
                               ? PointAtCharacter(row.pointerCharacter, 0.25)
                               : PointL{static_cast<int32_t>(origin.x + box->GetRect().width + 30),
                                        PointAtCharacter(4).y};
        services.pointer = now;  // the platform's pointer; its move is not delivered yet

        Orv::RectD range;
        box->GetScrollRange(range, RCPtr<LControl>());
        // A scroll range wider than 60 pixels leaves room for the motion below to scroll by more
        // than 20.
        ASSERT_GT(range.width, 60.0);
        ASSERT_EQ(box->StartKineticMotion(0, 300.0, 0, range.width, RCPtr<LControl>()), S_OK);
        // The motion runs on the idle pump; after it stops, the offset must have passed 20 pixels
        // for the rows to mean anything.
        PumpFor(100, 20);
        box->StopKineticMotion(0);
        ASSERT_GT(box->GetScrollOffset().x, 20.0);

        // The character under each point with the box scrolled as it is now.
        const auto under = [&](PointL at) {
            return box->CharIndexFromPoint(Orv::PointD{at.x - origin.x, at.y - origin.y});
        };
        const int32_t expected = under(now);
        // If the pointer and the last delivered move lay over the same character, a box that used
        // the stale move would pass too.
        ASSERT_NE(expected, under(PointAtCharacter(4, 0.25)))
            << "the rows must tell the pointer from the last move apart";
        EXPECT_EQ(box->GetCaret(), expected);
        EXPECT_EQ(box->GetSelectionStart(), 1);
        // The anchor stays at 1, so the length is the pointer's index minus 1.
        EXPECT_EQ(box->GetSelectionLength(), expected - 1);
        // Ending the drag before the next row closes the window.
        Release(now);
    }
}

// The caret stands where the first laid-out line begins, the empty one included: in a centred
// box the caret of the empty text is in the middle, and the first character typed moves it by
// half that character's width, not from the left edge.
TEST_F(TextBox, TheCaretOfAnEmptyCentredBoxStandsInTheMiddle)
{
    OpenBox("centred");
    const Orv::RectD& size = box->GetRect();
    const float emptyX = box->GetCaretX();
    const float emptyY = box->GetCaretY();
    // The empty caret stands one pixel left of the middle, within a pixel, and its vertical middle
    // is the box's.
    EXPECT_NEAR(emptyX, size.width / 2 - 1, 1.0);
    EXPECT_NEAR(emptyY + box->GetCaretHeight() / 2, size.height / 2, 1.0);
    Type(u"m");
    const Orv::RectT<float> typed = box->GetCharRect(0);
    EXPECT_NEAR(typed.x + typed.width / 2, size.width / 2, 1.0) << "the text is centred";
    // After "m" is typed and centred, the caret moves right by half the m's width and keeps its y.
    EXPECT_NEAR(box->GetCaretX(), emptyX + typed.width / 2, 1.0);
    EXPECT_FLOAT_EQ(box->GetCaretY(), emptyY);
}

TEST_F(TextBox, TypingBeyondTheVisibleWidthDoesNotScrollAndHasNoLimit)
{
    OpenBox("narrow");
    const WideString longText(u"a long text that does not fit in forty pixels");
    Type(longText);
    EXPECT_EQ(box->GetText(), longText);
    // The offset stays 0 although the text is longer than the box, and the caret sits at the end
    // of the text.
    EXPECT_EQ(box->GetScrollOffset().x, 0.0);
    EXPECT_EQ(box->GetCaret(), longText.GetLength());
}

TEST_F(TextBox, AnEmptyUnfocusedBoxShowsItsLabelAndFocusShowsTheFocusedLook)
{
    Open(u"texts", PointL{400, 200});
    box = Find<Orv::LTextBox>("labelled");
    ASSERT_TRUE(box);
    EXPECT_EQ(Narrow(box->GetLabel()), "Search");
    // Lists the indices of looks whose weight is above zero, each followed by a space, so "2 9 "
    // means exactly looks 2 and 9.
    const auto weights = [this] {
        std::string drawn;
        const Orv::Array<float>& all = box->GetLookWeights();
        for (uint32_t i = 0; i < all.GetCount(); ++i) {
            if (all.GetData()[i] > 0) {
                drawn += std::to_string(i) + " ";
            }
        }
        return drawn;
    };
    EXPECT_EQ(weights(), "2 9 ");
    ASSERT_GE(box->SetFocus(true), 0);
    // Focus replaces both earlier looks with look 3 alone, even though the box is still empty.
    EXPECT_EQ(weights(), "3 ");
    // With a selection the highlight look joins the focused one.
    box->SetText(u"abc");
    box->SelectRange(0, -1);
    // SelectRange(0, -1) leaves a non-empty selection, as look 10 now has a weight.
    EXPECT_EQ(weights(), "3 10 ");
}

TEST_F(TextBox, TheCaretBlinksOnTheIdlePump)
{
    OpenBox("box", u"abc");
    box->SetCaret(1, true);
    EXPECT_TRUE(box->IsCaretShown());
    // Counting pump time from SetCaret: shown at 495, hidden at 505, still hidden at 795 and shown
    // again at 805, so the caret stays on about 500 and off about 300.
    PumpFor(495, 33);
    EXPECT_TRUE(box->IsCaretShown());
    PumpFor(10, 10);
    EXPECT_FALSE(box->IsCaretShown());
    PumpFor(290, 10);
    EXPECT_FALSE(box->IsCaretShown());
    PumpFor(10, 10);
    EXPECT_TRUE(box->IsCaretShown());
    // Focus gone: hidden, and no idle ticks left.
    ASSERT_GE(Find("other")->SetFocus(true), 0);
    EXPECT_FALSE(box->IsCaretShown());
    // Without focus the box asks for no idle ticks, so the blink stops instead of running in the
    // background.
    EXPECT_EQ(box->GetIdleRequestCount(), 0);
}

TEST_F(TextBox, TheCaretIsWhiteOnADarkLookAndBlackOnALightOne)
{
    OpenBox("box", u"abc");
    // Opaque white on the dark "box" face and opaque black on the "light" one, as ARGB words.
    EXPECT_EQ(box->GetCaretColor(), 0xFFFFFFFFu);
    CloseWindow();
    OpenBox("light", u"abc");
    EXPECT_EQ(box->GetCaretColor(), 0xFF000000u);
}

TEST_F(TextBox, AVetoingListenerKeepsTheFocusAndSendsNoValidated)
{
    OpenBox("box", u"bad");
    listener->Listen(box);
    listener->veto = true;
    // The veto makes the focus move fail (a negative result) and the box keeps the focus.
    EXPECT_LT(Find("other")->SetFocus(true), 0);
    EXPECT_TRUE(box->HasFocus());
    // Only VALIDATING arrives: a vetoed text sends no VALIDATED.
    EXPECT_EQ(listener->log, (Names{"NID_TEXTBOX_VALIDATING bad"}));
    // Enter with the invalid text is consumed.
    listener->log.clear();
    EXPECT_EQ(BoxKey(VK_RETURN), S_OK);
    EXPECT_EQ(listener->log, (Names{"NID_TEXTBOX_VALIDATING bad"}));
}

TEST_F(TextBox, ARewritingListenerShowsItsTextBeforeValidatedAndEnterPassesOn)
{
    OpenBox("box", u"5");
    listener->Listen(box);
    listener->rewrite = u"5.00";
    // A valid Enter validates and is then passed on (1); VALIDATED already sees the rewritten
    // "5.00" in the box.
    EXPECT_EQ(BoxKey(VK_RETURN), 1);
    EXPECT_EQ(listener->log, (Names{"NID_TEXTBOX_VALIDATING 5", "NID_TEXTBOX_VALIDATED 5.00"}));
    listener->log.clear();
    EXPECT_GE(Find("other")->SetFocus(true), 0);
    EXPECT_FALSE(box->HasFocus());
    // Losing the focus validates again, sending both notifications once more.
    EXPECT_EQ(listener->log.size(), 2u);
}

TEST_F(TextBox, CopyAndCutNeedASelectionAndCutLeavesTheCaretAtItsStart)
{
    OpenBox("box", u"abcdef");
    PutOnClipboard(u"kept");
    box->SetCaret(2, false);
    EXPECT_FALSE(box->CanPerformEdit(Orv::kEditCopy));
    EXPECT_EQ(box->PerformEdit(Orv::kEditCopy), E_FAIL);
    EXPECT_EQ(box->PerformEdit(Orv::kEditCut), E_FAIL);
    EXPECT_EQ(box->PerformEdit(Orv::kEditDelete), E_FAIL);
    // 7 is no known edit command and fails like the others; the clipboard still holds "kept" after
    // all four.
    EXPECT_EQ(box->PerformEdit(7), E_FAIL);
    EXPECT_EQ(ClipboardText(), "kept");

    box->SetSelection(1, 3, 1);
    EXPECT_TRUE(box->CanPerformEdit(Orv::kEditCut));
    // "bcd" (start 1, length 3) is copied while the text stays whole.
    EXPECT_EQ(box->PerformEdit(Orv::kEditCopy), S_OK);
    EXPECT_EQ(ClipboardText(), "bcd");
    EXPECT_EQ(Narrow(box->GetText()), "abcdef");
    box->SetSelection(2, 2, 2);
    // Cutting "cd" leaves "abef" with the caret at the cut's start, 2, and no selection.
    EXPECT_EQ(box->PerformEdit(Orv::kEditCut), S_OK);
    EXPECT_EQ(ClipboardText(), "cd");
    EXPECT_EQ(Narrow(box->GetText()), "abef");
    EXPECT_EQ(Selection(), "0+0 caret 2 anchor 2");
}

TEST_F(TextBox, PasteReplacesASelectionOrInsertsAtTheCaretAndIsEnabledByClipboardText)
{
    OpenBox("box", u"abcdef");
    EmptyClipboardText();
    EXPECT_FALSE(box->CanPerformEdit(Orv::kEditPaste));
    EXPECT_EQ(box->PerformEdit(Orv::kEditPaste), E_FAIL);
    Orv::MenuItemInfo state;
    // Preset to 1 so that the 0 read afterwards proves QueryCommandState wrote the field.
    state.enabled = 1;
    EXPECT_EQ(box->QueryCommandState(nullptr, nullptr, u"NID_EDIT_PASTE_REQ", state), S_OK);
    EXPECT_EQ(state.enabled, 0);

    PutOnClipboard(u"XY");
    EXPECT_TRUE(box->CanPerformEdit(Orv::kEditPaste));
    EXPECT_EQ(box->QueryCommandState(nullptr, nullptr, u"NID_EDIT_PASTE_REQ", state), S_OK);
    EXPECT_EQ(state.enabled, 1);
    // An id the box does not handle returns 1 rather than S_OK.
    EXPECT_EQ(box->QueryCommandState(nullptr, nullptr, u"NID_OTHER", state), 1);

    box->SetCaret(1, false);
    // Inserting at 1 gives "aXYbcdef", with the caret behind the pasted text at 3.
    EXPECT_EQ(box->PerformEdit(Orv::kEditPaste), S_OK);
    EXPECT_EQ(Narrow(box->GetText()), "aXYbcdef");
    EXPECT_EQ(box->GetCaret(), 3);
    // "bcd" (start 3, length 3) is replaced by "XY", giving "aXYXYef" with the caret at 5.
    box->SetSelection(3, 3, 3);
    EXPECT_EQ(box->PerformEdit(Orv::kEditPaste), S_OK);
    EXPECT_EQ(Narrow(box->GetText()), "aXYXYef");
    EXPECT_EQ(box->GetCaret(), 5);
}

TEST_F(TextBox, APasteDropsControlCharactersOnlyAndSkipsTheFilterAndValidation)
{
    const struct
    {
        const char* name;
        const char16_t* pasted;
        const char16_t* filter;
        const char* inserted;
        Orv::ORVRESULT result;
    } rows[] = {
        {"line breaks and control characters", u"a\r\nb\x07\tc", u"", "abc", S_OK},
        {"the typed filter does not apply", u"5.00", u"0123456789", "5.00", S_OK},
        {"nothing left to insert", u"\r\n", u"", "", E_FAIL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CloseWindow();
        OpenBox("box");
        box->SetFilter(row.filter, true);
        // The listener object lives across windows, so it is unregistered from the old box and its
        // log cleared before it listens to the new box.
        listener->UnregisterAll();
        listener->log.clear();
        listener->Listen(box);
        PutOnClipboard(row.pasted);
        EXPECT_EQ(box->PerformEdit(Orv::kEditPaste), row.result);
        EXPECT_EQ(Narrow(box->GetText()), row.inserted);
        // An empty log shows a paste sends neither VALIDATING nor VALIDATED.
        EXPECT_TRUE(listener->log.empty());
    }
}

TEST_F(TextBox, AClippedTextsToolTipIsTheWholeText)
{
    OpenBox("narrow", u"a text far wider than the box");
    EXPECT_EQ(Narrow(box->GetToolTipText()), "a text far wider than the box");
}

TEST_F(TextBox, SetCaretOutsideTheTextIsRefused)
{
    OpenBox("box", u"abc");
    box->SetCaret(1, false);
    // Index -1 and index 4, one past the three-character text, are both refused and the caret
    // stays at 1.
    EXPECT_EQ(box->SetCaret(-1, false), E_INVALIDARG);
    EXPECT_EQ(box->SetCaret(4, false), E_INVALIDARG);
    EXPECT_EQ(box->GetCaret(), 1);
    // Setting the caret where it already is returns 1, as SetText does for unchanged text.
    EXPECT_EQ(box->SetCaret(1, false), 1);
}

TEST_F(TextBox, TheEditMenuListsFourItemsWhoseStatesFollowTheSelectionAndClipboard)
{
    // The application takes its string table from the factory, now holding the edit texts.
    application->SetControlFactory(factory);
    ASSERT_TRUE(application->GetApplicationStringTable());
    OpenBox("box", u"abc");
    const RCPtr<Orv::LMenuDescriptor>& menu = box->GetContextMenu();
    ASSERT_TRUE(menu);
    Names items;
    // The label, key and enabled state of each item as the descriptor reports them; here all four
    // report enabled.
    for (uint32_t i = 0; i < menu->GetItems().GetCount(); ++i) {
        const RCPtr<Orv::LMenuItemDescriptor>& item = menu->GetItems().GetData()[i];
        Orv::MenuItemInfo info;
        ASSERT_EQ(menu->GetItemInfo(i, info), S_OK);
        items.push_back(Narrow(item->label) + " " + Narrow(item->key) + " " +
                        std::to_string(info.enabled));
    }
    EXPECT_EQ(items, (Names{"Cut NID_EDIT_CUT_REQ 1", "Copy NID_EDIT_COPY_REQ 1",
                            "Paste NID_EDIT_PASTE_REQ 1", "Delete NID_EDIT_DELETE_REQ 1"}));

    // The states the menu asks for when it opens: the clipboard asks the focused box.
    const auto states = [this] {
        std::string enabled;
        for (const char16_t* id : {u"NID_EDIT_CUT_REQ", u"NID_EDIT_COPY_REQ", u"NID_EDIT_PASTE_REQ",
                                   u"NID_EDIT_DELETE_REQ"}) {
            Orv::MenuItemInfo state;
            // Each query must succeed; its enabled digit is appended in cut, copy, paste, delete
            // order.
            EXPECT_EQ(box->QueryCommandState(nullptr, nullptr, id, state), S_OK);
            enabled += std::to_string(state.enabled);
        }
        return enabled;
    };
    EmptyClipboardText();
    // No selection and an empty clipboard disable all four commands.
    EXPECT_EQ(states(), "0000");
    box->SelectRange(0, 1);
    // A one-character selection enables cut, copy and delete, while paste still needs clipboard
    // text.
    EXPECT_EQ(states(), "1101");
    PutOnClipboard(u"x");
    EXPECT_EQ(states(), "1111");
}

TEST_F(TextBox, FocusOpensTheHostsTextInputAndLosingItClosesIt)
{
    OpenBox("box", u"abc");
    ASSERT_FALSE(services.textInput.empty());
    // The last textInput entry records the state the host was last asked for: true once the box
    // has focus.
    EXPECT_TRUE(services.textInput.back().first);
    ASSERT_GE(Find("other")->SetFocus(true), 0);
    EXPECT_FALSE(services.textInput.back().first);
    // Without focus the box reports no cursor; the pointer moved over a character then gets the
    // I-beam.
    EXPECT_EQ(box->GetCursor(), nullptr);
    ASSERT_NE(Orv::LoadAppCursor(u"UI_CURSOR_IBEAM"), nullptr);
    Move(PointAtCharacter(1));
    EXPECT_EQ(box->GetCursor(), Orv::LoadAppCursor(u"UI_CURSOR_IBEAM"));
}

TEST_F(TextBox, ARightClickOpensTheEditMenuWithTheFourItemsAndTheirStates)
{
    // The popup menu and its item classes are registered so the right click can build the menu
    // from the skin.
    factory->RegisterControlCreateFunction(u"Framework.PopupMenu",
                                           &Orv::ControlCreateFunction<Orv::LPopupMenu>);
    factory->RegisterControlCreateFunction(u"Framework.MenuItem",
                                           &Orv::ControlCreateFunction<Orv::LMenuListBoxItem>);
    application->SetControlFactory(factory);
    OpenBox("box", u"abc");
    EmptyClipboardText();
    box->SelectRange(0, 1);
    // The click, with 4 as its second argument, leaves the menu as a child of the box named
    // "contextMenu".
    Click(PointAtCharacter(1), 4);
    const RCPtr<Orv::LPopupMenu> menu =
        Orv::DynamicRCPtrCast<Orv::LPopupMenu>(box->FindChild(u"contextMenu"));
    ASSERT_TRUE(menu);
    Names rows;
    for (int32_t index = 0; index < menu->GetItemCount(); ++index) {
        const RCPtr<Orv::LMenuItemDescriptor> item = menu->GetItem(index);
        ASSERT_TRUE(item);
        rows.push_back(Narrow(menu->GetItemText(index)) + " " + std::to_string(item->enabled));
    }
    // A selection enables cut, copy and delete; the empty clipboard leaves paste disabled.
    EXPECT_EQ(rows, (Names{"Cut 1", "Copy 1", "Paste 0", "Delete 1"}));
}

}  // namespace
}  // namespace ControlLibraryTest
