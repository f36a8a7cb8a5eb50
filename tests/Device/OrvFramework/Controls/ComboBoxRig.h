#pragma once
// The combo box's rig: the list box's and the text box's fixture skins read after the library's
// (for their row, list and text looks), then the combo box's own (tests/fixtures/skins/
// combobox-skin.xml, combobox-strings.xml) made the current skin, with the combo box's two
// classes registered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlLibraryRig.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Controls/TextBox.h"
#include "ListBoxRig.h"

namespace ControlLibraryTest {

inline void RegisterComboBoxClasses(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.ComboBox",
                                          &Orv::ControlCreateFunction<Orv::LComboBox>);
    factory.RegisterControlCreateFunction(u"Framework.ComboTextBox",
                                          &Orv::ControlCreateFunction<Orv::LComboBox>);
}

inline void LoadComboBoxSkin(Orv::LControlFactory& factory)
{
    LoadListBoxSkin(factory);
    RegisterComboBoxClasses(factory);
    factory.RegisterControlCreateFunction(u"Framework.TextBox",
                                          &Orv::ControlCreateFunction<Orv::LTextBox>);
    for (const char* name : {"textbox-skin.xml", "combobox-skin.xml"}) {
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/" + name;
        ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory.GetLastErrorText());
    }
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
    const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/combobox-strings.xml";
    ASSERT_EQ(factory.LoadStringTables(Orv::WideString(strings.c_str()),
                                       Orv::WideString((strings + "-none").c_str()), 0x0009),
              0);
}

// A combo box's rows as texts, in order.
inline Names ComboRows(const RCPtr<Orv::LComboBox>& combo)
{
    Names texts;
    for (int32_t index = 0; index < combo->GetItemCount(); ++index) {
        const RCPtr<Orv::LTaggableObject>& item = combo->GetItem(index);
        texts.push_back(item ? Narrow(item->ToString()) : "");
    }
    return texts;
}

}  // namespace ControlLibraryTest
