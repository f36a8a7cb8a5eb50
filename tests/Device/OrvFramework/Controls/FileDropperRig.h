#pragma once
// The file dropper's tests on the rig (headless or painted): a drop target class "Test.DropBin"
// that accepts file droppers and notes every drop, and the dropper's fixture skin read after the
// library's and made the current skin (the library's look lists stay available).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlLibraryRig.h"
#include "Controls/FileDropper.h"

namespace ControlLibraryTest {

class DropBin : public LControl
{
public:
    struct Drop
    {
        const LControl* dragged;  // identity only: no count, so the token may go
        bool wasVisible;
        std::string parent;
    };

    DropBin(const RCPtr<LControl>& parent, const Orv::WideString& name) : LControl(parent, name) {}

    bool AcceptsDrop(const RCPtr<LControl>& dragged) override
    {
        return dynamic_cast<Orv::LFileDropper*>(dragged.Get()) != nullptr;
    }

    Orv::ORVRESULT OnDrop(const RCPtr<LControl>& dragged) override
    {
        const RCPtr<LControl>& from = dragged->GetParent();
        drops.push_back(Drop{dragged.Get(), dragged->IsVisible(false),
                             from ? Narrow(from->GetName()) : std::string()});
        if (letGo) {
            dragged->SetParent(RCPtr<LControl>());
        }
        return S_OK;
    }

    std::vector<Drop> drops;
    // Takes the dropped control out of the tree.
    bool letGo = false;
};

template <class Base>
class FileDropperRigOn : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        this->factory->RegisterControlCreateFunction(u"Test.DropBin",
                                                     &Orv::ControlCreateFunction<DropBin>);
        // Read in skin mode (the rig's string tables left the reader in string mode) as a second
        // skin, which then becomes the current one.
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/filedropper-skin.xml";
        ASSERT_EQ(this->factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(this->factory->GetLastErrorText());
        ASSERT_EQ(this->factory->GetSkins().GetCount(), 2u);
        this->factory->currentSkinIndex = 1;
    }
};

using FileDropperRig = FileDropperRigOn<ControlLibraryRig>;

}  // namespace ControlLibraryTest
