#pragma once
// The numeric up-down's rig on top of the control-library rig: its fixture skin
// (tests/fixtures/skins/updown-skin.xml, read after the library's and made the current skin) with
// the text box and up-down classes, the window open on "updowns", and helpers to type, validate
// and read what the up-down shows.

#include <gtest/gtest.h>

#include <string>

#include "ControlLibraryRig.h"
#include "Controls/NumericUpDown.h"
#include "Controls/TextBox.h"
#include "win32/Input.h"

namespace ControlLibraryTest {

inline void LoadNumericUpDownFixture(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.TextBox",
                                          &Orv::ControlCreateFunction<Orv::LTextBox>);
    factory.RegisterControlCreateFunction(u"Framework.NumericUpDown",
                                          &Orv::ControlCreateFunction<Orv::LNumericUpDown>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/updown-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
}

template <class Base = ControlLibraryRig>
class NumericUpDownRigOf : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        LoadNumericUpDownFixture(*this->factory);
    }

    void TearDown() override
    {
        upDown = nullptr;
        Base::TearDown();
    }

    // The window on "updowns" and the up-down "upDown" on range 0..100 at that value.
    void OpenUpDown(double value = 5.0, const RCPtr<Orv::LRenderer>& renderer = {})
    {
        this->Open(u"updowns", PointL{300, 160}, renderer);
        if (this->HasFatalFailure()) {
            return;
        }
        upDown = this->template Find<Orv::LNumericUpDown>("upDown");
        ASSERT_TRUE(upDown);
        ASSERT_TRUE(upDown->GetTextBox() && upDown->GetButtonUp() && upDown->GetButtonDown());
        ASSERT_EQ(upDown->SetValueRange(0, 100, 0), S_OK);
        upDown->SetValue(upDown->PositionFromValue(value));
        ASSERT_EQ(Value(), value);
    }

    double Value() const { return upDown->ValueFromPosition(upDown->GetValuePosition()); }
    std::string Shown() const { return Narrow(upDown->GetTextBox()->GetText()); }

    // Characters typed through the window into the focused control.
    void Type(const Orv::WideString& text)
    {
        for (int32_t i = 0; i < text.GetLength(); ++i) {
            this->window->HandleKey(
                RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(Orv::KeyCode(text.GetText()[i], 0), 1)));
        }
    }

    // The text box focused, its text replaced as an owner would, then Enter through the window.
    void EnterText(const Orv::WideString& text)
    {
        const RCPtr<Orv::LTextBox>& box = upDown->GetTextBox();
        ASSERT_GE(box->SetFocus(true), 0);
        ASSERT_TRUE(box->HasFocus());
        box->SetText(text);
        this->Key(VK_RETURN);
    }

    RCPtr<Orv::LNumericUpDown> upDown;
};

using NumericUpDownRig = NumericUpDownRigOf<>;

}  // namespace ControlLibraryTest
