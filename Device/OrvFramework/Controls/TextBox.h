#pragma once
// LTextBox: the framework's one-line text entry ("Framework.TextBox"), a scroll view whose text is
// the control text. It keeps a caret and a selection, edits with keys and the pointer, filters
// typed characters, shows a label while empty and unfocused, blinks its caret on idle ticks and
// announces every text change ("NID_TEXTBOX_TEXT_CHANGE", the box as parameter).
//
// It also carries the edit commands (delete, cut, copy, paste through the application's
// clipboard), the command states menus ask for, its edit context menu, and validation: listeners
// of "NID_TEXTBOX_VALIDATING" may veto or rewrite the text before Enter passes on or the focus
// leaves; "NID_TEXTBOX_VALIDATED" follows a valid one.
//
// Indexes count UTF-16 units, but no caret position, selection end or deletion ever falls
// between the two units of a surrogate pair. UI thread only.

#include <cstdint>
#include <vector>

#include "ControlBase/TextInputControl.h"
#include "Controls/ScrollView.h"
#include "ObjectBase/RefCountedObject.h"

namespace Orv {

// The parameter of "NID_TEXTBOX_VALIDATING" and "NID_TEXTBOX_VALIDATED".
class LTextValidationParams : public virtual LRefCountedObject
{
public:
    WideString text;          // a VALIDATING listener may replace it
    WideString originalText;  // the text when validation started
    bool valid = true;        // a VALIDATING listener may clear it
};

class LTextBox : public LScrollView, public ITextInputControl
{
public:
    LTextBox(const RCPtr<LControl>& parent, const WideString& name);
    ~LTextBox() override;

    // --- Overrides, in the base's slot order
    ORVRESULT SetText(const WideString& text) override;
    PointD SetScrollOffset(const PointD& offset) override;
    bool SupportsEditCommands() const override;
    bool CanPerformEdit(int32_t editCode) override;
    ORVRESULT PerformEdit(int32_t editCode) override;
    ORVRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    ORVRESULT AttachIdleHandler() override;
    ORVRESULT QueryCommandState(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LRefCountedObject>& parameter, NotificationId commandId,
                                MenuItemInfo& state) override;
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftButtonDown(const RCPtr<LMouseButtonParam>& button) override;
    void OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point) override;
    void OnLeftClickHook(const RCPtr<LMouseButtonParam>& button) override;
    ORVRESULT OnKeyHook(const RCPtr<LKeyParam>& key) override;
    void OnTick() override;
    void DrawContentHook(LRenderer& renderer) override;
    ORVRESULT Initialize() override;
    const WideString& GetToolTipText() const override;
    // Validates; an invalid text keeps the focus (0), a valid one lets it go (1).
    ORVRESULT CanReleaseFocus() override;

    // Typed text goes into the box: the host opens its text input while the box has the focus.
    bool AcceptsTextInput() const override { return true; }

    // --- Own operations
    // 0 when the text changed, 1 when it was equal (nothing else happens then).
    virtual ORVRESULT ReplaceText(const WideString& newText, bool caretToStart);

    void InsertCharacter(char16_t character);
    void DeleteRange(int32_t start, int32_t count);
    void DeleteSelection();
    // E_FAIL without a selection; else the ReplaceText result.
    ORVRESULT ReplaceSelection(const WideString& replacement);
    void ClearSelection();
    // E_INVALIDARG outside 0 .. length; 1 when the caret stays (not forced); 0. An index inside a
    // surrogate pair means the pair's start.
    ORVRESULT SetCaret(int32_t index, bool force);
    // first -1 clears; 0 with last -1 selects all; else both inside the text, inclusive.
    void SelectRange(int32_t first, int32_t last);
    // Start and length are kept inside the text and off the middle of a pair.
    void SetSelection(int32_t start, int32_t length, int32_t anchor);
    void ExtendSelectionTo(int32_t index);
    int32_t NextWordPosition() const;
    int32_t PreviousWordPosition() const;
    // The caret index nearest to a local point.
    int32_t CharIndexFromPoint(const PointD& point);
    // Client coordinates; empty for an index outside 0 .. length.
    RectT<float> GetCharRect(int32_t index);
    RectT<float> GetRangeRect(int32_t first, int32_t last);
    void UpdateCaretGeometry();
    void UpdateLooks();

    RCPtr<LTextValidationParams> Validate();

    void SetFilter(const WideString& characters, bool allows)
    {
        filter = characters;
        filterAllows = allows;
    }
    const WideString& GetFilter() const { return filter; }
    bool GetFilterAllows() const { return filterAllows; }
    const WideString& GetLabel() const { return label; }
    int32_t GetCaret() const { return caret; }
    int32_t GetSelectionStart() const { return selectionStart; }
    int32_t GetSelectionLength() const { return selectionLength; }
    int32_t GetAnchor() const { return anchor; }
    bool IsCaretShown() const { return caretShown; }
    float GetCaretX() const { return caretX; }
    float GetCaretY() const { return caretY; }
    float GetCaretHeight() const { return caretHeight; }
    // The colour the caret is drawn in now (packed ARGB).
    uint32_t GetCaretColor();

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

private:
    int32_t Length() const;
    // The caret positions one character before / after an index (a pair is one character).
    int32_t PreviousBoundary(int32_t index) const;
    int32_t NextBoundary(int32_t index) const;
    // The index moved back to the start of a pair it would split.
    int32_t SnapToBoundary(int32_t index) const;
    bool IsHot() const;
    PointD ClampIntoTextRect(const PointD& local) const;
    // The pointer in local coordinates, clamped into the text rectangle.
    PointD PointerInTextRect();
    // The text rectangle of the current look (local coordinates) and its laid-out text block.
    RectD TextRect() const;
    PointD TextOrigin();
    // A laid-out line: where it starts in the text, how many units it holds, and its top left
    // in client coordinates.
    struct LineSpan
    {
        int32_t start;
        int32_t length;
        double left;
        double top;
    };
    // The lines of the look's text block (one line for the whole text without a layout).
    std::vector<LineSpan> LineIndex();
    static size_t LineOf(const std::vector<LineSpan>& lines, int32_t index);
    // The caret index within the line nearest to x (client coordinates).
    int32_t IndexInLine(const LineSpan& line, double x);
    double MeasureWidth(const WideString& text) const;
    int32_t FontLineHeight() const;
    void InvalidateAll();
    void SendTextChange();
    ORVRESULT OnShiftArrow(bool right);
    ORVRESULT OnCharacter(char16_t character);
    ORVRESULT OnVirtualKey(uint32_t virtualKey, uint32_t modifiers);
    ORVRESULT Paste();
    void BuildEditMenu();

    RCPtr<LNotificationHandler<LTextBox>> handler;
    WideString filter;
    bool filterAllows = true;
    WideString label;
    int32_t caret = 0;
    int32_t selectionStart = 0;
    int32_t selectionLength = 0;
    int32_t anchor = 0;
    float caretX = 0;
    float caretY = 0;
    float caretWidth = 1;
    float caretHeight = 0;
    bool inScroll = false;
    bool caretShown = true;
    double nextBlink = 0;
    bool idleRequested = false;
    mutable WideString toolTip;
};

}  // namespace Orv
