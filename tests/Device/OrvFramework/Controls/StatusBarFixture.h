#pragma once
// The status bar's fixture on top of a control-library rig: its skin (tests/fixtures/skins/
// statusbar-skin.xml, read after the library's and made the current skin) and strings, and the
// test classes the skin names: a label that records every text it is given, a bar that posts a
// text before its Initialize, and a control whose create function throws.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "ControlLibraryRig.h"
#include "Controls/Label.h"
#include "Controls/StatusBar.h"
#include "ObjectBase/Exception.h"

namespace ControlLibraryTest {

// A label that keeps the texts it is given, in order.
class RecordingLabel : public Orv::LLabel
{
public:
    RecordingLabel(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LLabel(parent, name)
    {
    }

    Orv::ORVRESULT SetText(const Orv::WideString& text) override
    {
        texts.push_back(Narrow(text));
        return LLabel::SetText(text);
    }

    Names texts;
};

// A bar that posts "early" once its children exist, before its own Initialize.
class EarlyPostStatusBar : public Orv::LStatusBar
{
public:
    EarlyPostStatusBar(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LStatusBar(parent, name)
    {
    }

    Orv::ORVRESULT CreateChildren(const RCPtr<Orv::LControlDescriptor>& descriptor) override
    {
        const Orv::ORVRESULT created = LStatusBar::CreateChildren(descriptor);
        earlyPost = PostStatusText(u"early");
        return created;
    }

    Orv::ORVRESULT earlyPost = S_OK;
};

// What the throwing create function throws, and what it saw of the bar built before it.
struct ThrowingSibling
{
    enum class Kind
    {
        kOutOfMemory,  // a standard exception: it leaves the whole tree's creation
        kFramework,    // a framework exception: the parent drops only the failed child
    };
    static inline Kind kind = Kind::kOutOfMemory;
    // The bar "status" under the thrower's parent, or under its sibling "group".
    static inline bool barInitialized = false;
    static inline int32_t barBackReferences = 0;
    static inline int calls = 0;

    static RCPtr<LControl>& Create(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                   const RCPtr<Orv::LControlDescriptor>&)
    {
        ++calls;
        RCPtr<LControl> holder = parent ? parent->FindChild(u"group") : RCPtr<LControl>();
        if (!holder) {
            holder = parent;
        }
        const RCPtr<Orv::LStatusBar> bar =
            holder ? Orv::DynamicRCPtrCast<Orv::LStatusBar>(holder->FindChild(u"status"))
                   : RCPtr<Orv::LStatusBar>();
        barInitialized = bar && bar->GetLabel() && bar->IsCreated();
        barBackReferences = bar ? bar->GetBackReferenceCount() : 0;
        result = nullptr;
        if (kind == Kind::kOutOfMemory) {
            throw std::bad_alloc();
        }
        ORV_THROW_DETAIL(RuntimeError, "the fixture's throwing sibling");
    }
};

// Reads the status bar's skin and strings into the rig's factory and registers its test classes.
template <class Rig>
class WithStatusBarFixture : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        Orv::LControlFactory& factory = *this->factory;
        factory.RegisterControlCreateFunction(u"Test.RecordingLabel",
                                              &Orv::ControlCreateFunction<RecordingLabel>);
        factory.RegisterControlCreateFunction(u"Test.EarlyPostStatusBar",
                                              &Orv::ControlCreateFunction<EarlyPostStatusBar>);
        factory.RegisterControlCreateFunction(u"Test.Throwing", &ThrowingSibling::Create);
        // A skin document of its own: the library's fixture skin stays as it is.
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/statusbar-skin.xml";
        ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory.GetLastErrorText());
        ASSERT_EQ(factory.GetSkins().GetCount(), 2u);
        factory.currentSkinIndex = 1;
        const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/statusbar-strings.xml";
        ASSERT_EQ(factory.LoadStringTables(Orv::WideString(strings.c_str()),
                                           Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
        ThrowingSibling::kind = ThrowingSibling::Kind::kOutOfMemory;
        ThrowingSibling::barInitialized = false;
        ThrowingSibling::barBackReferences = 0;
        ThrowingSibling::calls = 0;
    }
};

}  // namespace ControlLibraryTest
