#pragma once
// The combo slider's rig: the control library's rig with the pop-up menu's and the slider's
// fixture skins (for their page, panel and track looks) and the combo slider's own
// (tests/fixtures/skins/comboslider-skin.xml) read after them, and a combo slider class that
// keeps what its Initialize answered.

#include <string>

#include "ControlLibraryRig.h"
#include "Controls/ComboSlider.h"
#include "Controls/Panel.h"
#include "Controls/Slider.h"

namespace ControlLibraryTest {

using Orv::LComboSlider;
using Orv::LSlider;

class ProbeComboSlider : public LComboSlider
{
public:
    using LComboSlider::LComboSlider;

    Orv::ORVRESULT Initialize() override
    {
        initializeResult = LComboSlider::Initialize();
        return initializeResult;
    }

    Orv::ORVRESULT initializeResult = -12345;
};

template <class Base>
class ComboSliderRigOf : public Base
{
protected:
    using Base::factory;

    void SetUp() override
    {
        Base::SetUp();
        factory->RegisterControlCreateFunction(u"Framework.Slider",
                                               &Orv::ControlCreateFunction<LSlider>);
        factory->RegisterControlCreateFunction(u"Framework.ComboSlider.DropDownPanel",
                                               &Orv::ControlCreateFunction<Orv::LPanel>);
        factory->RegisterControlCreateFunction(u"Framework.ComboSlider",
                                               &Orv::ControlCreateFunction<ProbeComboSlider>);
        for (const char* name :
             {"/popupmenu-skin.xml", "/slider-skin.xml", "/comboslider-skin.xml"}) {
            const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + name;
            ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
                << Narrow(factory->GetLastErrorText());
        }
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
    }

    RCPtr<ProbeComboSlider> Combo(const std::string& path)
    {
        return Base::template Find<ProbeComboSlider>(path);
    }

    static int32_t Look(const RCPtr<LControl>& control) { return control->FirstVisibleLookIndex(); }
};

using ComboSliderRig = ComboSliderRigOf<ControlLibraryRig>;

}  // namespace ControlLibraryTest
