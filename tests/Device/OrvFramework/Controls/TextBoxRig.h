#pragma once
// The text box's rig on top of the control-library rig: its fixture skin (tests/fixtures/skins/
// textbox-skin.xml, read after the library's and made the current skin) and strings, the window
// open on "texts", typed characters through the window, keys straight to the box to read whether
// it consumed them, and a listener that vetoes or rewrites validation.

#include <gtest/gtest.h>

#include <string>

#include "ControlLibraryRig.h"
#include "Controls/TextBox.h"
#include "win32/Input.h"

namespace ControlLibraryTest {

// Listens to a box's validation: may clear valid or replace the text, and logs what it saw.
class ValidationListener : public Orv::LNotificationClient
{
public:
    void Listen(const RCPtr<Orv::LTextBox>& box)
    {
        for (const char16_t* id : {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"}) {
            ASSERT_NE(Register(RCPtr<Orv::LNotificationDistributor>(box), id, 0), nullptr);
        }
        this->box = box;
    }

    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        auto* params = dynamic_cast<Orv::LTextValidationParams*>(notification->parameter.Get());
        const std::string id = Narrow(Orv::WideString(notification->id));
        if (!params) {
            log.push_back(id + " without params");
            return 0;
        }
        if (id == "NID_TEXTBOX_VALIDATING") {
            params->valid = !veto;
            if (!rewrite.IsEmpty()) {
                params->text = rewrite;
            }
        }
        // What the box showed when the notification arrived.
        log.push_back(id + " " + Narrow(box->GetText()));
        return 0;
    }

    bool veto = false;
    Orv::WideString rewrite;
    Names log;
    RCPtr<Orv::LTextBox> box;
};

// The text box class, its fixture skin (made the current skin) and its strings.
inline void LoadTextBoxFixture(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.TextBox",
                                          &Orv::ControlCreateFunction<Orv::LTextBox>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/textbox-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
    const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/textbox-strings.xml";
    ASSERT_EQ(factory.LoadStringTables(Orv::WideString(strings.c_str()),
                                       Orv::WideString((strings + "-none").c_str()), 0x0009),
              0);
}

class TextBoxRig : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        LoadTextBoxFixture(*factory);
        if (HasFatalFailure()) {
            return;
        }
        listener = RCPtr<ValidationListener>(new ValidationListener());
    }

    void TearDown() override
    {
        if (listener) {
            listener->UnregisterAll();
            listener = nullptr;
        }
        box = nullptr;
        ControlLibraryRig::TearDown();
    }

    // The window on "texts", and the box of that name focused with the text, caret at its end.
    void OpenBox(const char* name = "box", const Orv::WideString& text = u"")
    {
        Open(u"texts", PointL{400, 200}, renderer);
        if (HasFatalFailure()) {
            return;
        }
        box = Find<Orv::LTextBox>(name);
        ASSERT_TRUE(box);
        ASSERT_GE(box->SetFocus(true), 0);
        ASSERT_TRUE(box->HasFocus());
        box->SetText(text);
        box->SetCaret(text.GetLength(), false);
    }

    // Characters through the window, one character word per UTF-16 unit.
    void Type(const Orv::WideString& text)
    {
        for (int32_t i = 0; i < text.GetLength(); ++i) {
            window->HandleKey(RCPtr<Orv::LKeyParam>(
                new Orv::LKeyParam(Orv::KeyCode(static_cast<char16_t>(text[i]), 0), 1)));
        }
    }

    // A key word straight to the box: 0 consumed, 1 passed on.
    Orv::ORVRESULT BoxKey(uint32_t virtualKey, Orv::KeyModifierFlags modifiers = 0,
                          bool down = true)
    {
        return box->OnKeyHook(RCPtr<Orv::LKeyParam>(
            new Orv::LKeyParam(Orv::KeyCode(virtualKey, down, false, modifiers), 1)));
    }
    Orv::ORVRESULT BoxChar(char16_t character, Orv::KeyModifierFlags modifiers = 0)
    {
        return box->OnKeyHook(
            RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(Orv::KeyCode(character, modifiers), 1)));
    }

    // Where the middle of character i lies in the window, left (fraction 0.25) or right (0.75).
    PointL PointAtCharacter(int32_t index, double fraction = 0.5)
    {
        const Orv::RectT<float> rect = box->GetCharRect(index);
        const Orv::PointD origin = box->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x + rect.x + rect.width * fraction),
                      static_cast<int32_t>(origin.y + rect.y + rect.height / 2)};
    }

    std::string Selection() const
    {
        return std::to_string(box->GetSelectionStart()) + "+" +
               std::to_string(box->GetSelectionLength()) + " caret " +
               std::to_string(box->GetCaret()) + " anchor " + std::to_string(box->GetAnchor());
    }

    RCPtr<Orv::LRenderer> renderer;
    RCPtr<Orv::LTextBox> box;
    RCPtr<ValidationListener> listener;
};

}  // namespace ControlLibraryTest
