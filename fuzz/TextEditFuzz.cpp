// Random edits on a text box: virtual keys with modifiers, typed UTF-16 units (lone surrogates
// included), pastes of any units through the application's clipboard, clicks, double clicks,
// selections and deletions, as the bytes choose. After every step the caret, the anchor and the
// selection lie inside the text and never inside a surrogate pair, and the text holds no lone
// surrogate unless the input itself brought one. The first byte may give the box a look whose
// text block lays the text out in lines (line feeds, word wrap), so clicks find their line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "Controls/TextBox.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"
#include "System/KeyCode.h"
#include "win32/Clipboard.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool IsHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool HasLoneSurrogate(const Orv::WideString& text)
{
    const int32_t length = text.GetLength();
    for (int32_t i = 0; i < length; ++i) {
        if (IsHigh(text[i]) && i + 1 < length && IsLow(text[i + 1])) {
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            return true;
        }
    }
    return false;
}

bool SplitsPair(const Orv::WideString& text, int32_t index)
{
    return index > 0 && index < text.GetLength() && IsHigh(text[index - 1]) && IsLow(text[index]);
}

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    char16_t Unit()
    {
        const uint16_t low = Byte();
        return static_cast<char16_t>(low | (Byte() << 8));
    }
};

struct Environment
{
    Environment()
    {
        application = Orv::RCPtr<Orv::LFrameworkApp>(new Orv::Test::FrameworkTestApp());
    }
    Orv::RCPtr<Orv::LFrameworkApp> application;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment environment;
    Reader in{data, size};
    const Orv::RCPtr<Orv::LTextBox> box(new Orv::LTextBox(nullptr, u"box"));
    const uint8_t shape = in.Byte();
    if ((shape & 1) != 0) {
        // A look whose text box is the control's, less a margin; wrapping as the byte says.
        const Orv::RCPtr<Orv::LLookDescriptor> described(new Orv::LLookDescriptor(u"lines"));
        Orv::TextProperties properties;
        properties.textLeftAbs = 2;
        properties.textRightRel = 1;
        properties.textRightAbs = -2;
        properties.textBottomRel = 1;
        properties.textHAlign = (shape & 4) != 0 ? 0.5f : 0.0f;
        properties.textVAlign = (shape & 8) != 0 ? 0.5f : 0.0f;
        described->SetTextProperties(properties, nullptr);
        box->AddLook(Orv::LLook::Create(described, (shape & 2) != 0));
        box->SelectLook(0);
        box->SetRect(Orv::PointD{0, 0}, Orv::PointD{60.0 + (shape >> 4) * 8.0, 48});
    }
    bool surrogatesIn = false;
    const auto note = [&surrogatesIn](char16_t unit) {
        surrogatesIn = surrogatesIn || IsHigh(unit) || IsLow(unit);
    };
    for (int step = 0; in.More() && step < 256; ++step) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
            case 0: {  // a virtual key, pressed or released, with modifiers
                const uint32_t key = in.Byte();
                const uint8_t flags = in.Byte();
                const Orv::KeyModifierFlags modifiers =
                    ((flags & 1) ? Orv::KeyModifier::kCtrl : 0) |
                    ((flags & 2) ? Orv::KeyModifier::kShift : 0) |
                    ((flags & 4) ? Orv::KeyModifier::kAlt : 0);
                if (key != 0) {
                    box->OnKeyHook(Orv::RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(
                        Orv::KeyCode(key, (flags & 8) == 0, false, modifiers), 1)));
                }
                break;
            }
            case 1: {  // a typed unit
                const char16_t unit = in.Unit();
                note(unit);
                box->OnKeyHook(
                    Orv::RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(Orv::KeyCode(unit, 0), 1)));
                break;
            }
            case 2: {  // a paste of any units
                Orv::WideString pasted;
                const uint8_t count = in.Byte() % 16;
                for (uint8_t i = 0; i < count; ++i) {
                    const char16_t unit = in.Unit();
                    if (unit == 0) {
                        continue;  // the clipboard's text ends at its first zero
                    }
                    note(unit);
                    pasted.AppendChar(unit);
                }
                environment.application->GetClipboard()->SetData(
                    Orv::LWrapperStringable<Orv::WideString>::Create(pasted));
                box->PerformEdit(Orv::kEditPaste);
                break;
            }
            case 3:
            case 4: {  // a click, or a double click with the word selection
                const int32_t x = static_cast<int8_t>(in.Byte()) * 4;
                const int32_t y = static_cast<int8_t>(in.Byte());
                const Orv::RCPtr<Orv::LMouseButtonParam> button(
                    new Orv::LMouseButtonParam(1, x, y, 0, op % 10 == 4 ? 1 : 0, 1, 0));
                const int32_t under = box->CharIndexFromPoint(
                    Orv::PointD{static_cast<double>(x), static_cast<double>(y)});
                Check(under >= 0 && under <= box->GetText().GetLength());
                box->OnLeftButtonDown(button);
                box->OnLeftClickHook(button);
                break;
            }
            case 5:
                box->SetSelection(static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()),
                                  static_cast<int8_t>(in.Byte()));
                break;
            case 6:
                box->SelectRange(static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()));
                break;
            case 7:
                box->DeleteRange(static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()));
                break;
            case 8: {  // a text of any units at once, line feeds included
                Orv::WideString text;
                const uint8_t count = in.Byte() % 32;
                for (uint8_t i = 0; i < count; ++i) {
                    const uint8_t pick = in.Byte();
                    const char16_t unit = (pick & 3) == 0   ? u'\n'
                                          : (pick & 3) == 1 ? u' '
                                                            : in.Unit();
                    if (unit == 0) {
                        continue;
                    }
                    note(unit);
                    text.AppendChar(unit);
                }
                box->SetText(text);
                break;
            }
            default:
                box->PerformEdit(in.Byte() % 5);
                break;
        }
        const Orv::WideString& text = box->GetText();
        const int32_t length = text.GetLength();
        const int32_t start = box->GetSelectionStart();
        const int32_t selected = box->GetSelectionLength();
        Check(box->GetCaret() >= 0 && box->GetCaret() <= length);
        Check(box->GetAnchor() >= 0 && box->GetAnchor() <= length);
        Check(start >= 0 && selected >= 0 && start + selected <= length);
        Check(!SplitsPair(text, box->GetCaret()) && !SplitsPair(text, start) &&
              !SplitsPair(text, start + selected));
        Check(surrogatesIn || !HasLoneSurrogate(text));
    }
    // The system clipboard owns what was copied until it is emptied; nothing outlives the run.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    environment.application->GetClipboard()->SetData(Orv::RCPtr<Orv::LRefCountedObject>());
    return 0;
}
