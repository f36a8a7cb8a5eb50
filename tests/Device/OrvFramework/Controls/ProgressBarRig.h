#pragma once
// The progress bar's tests over the control library's rig (headless, or in pixel mode): its
// fixture skin (tests/fixtures/skins/progressbar-skin.xml) read after the rig's and made current,
// and an application whose framework string table is the program's built-in one
// ("::FRAMEWORK_STRINGS") in the language a test chooses. The application clock starts at 0 with
// that application and runs on the virtual clock.

#include <cmath>
#include <string>

#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/StringTable.h"
#include "ControlLibraryRig.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "Controls/ProgressBar.h"
#include "win32/Sleep.h"

namespace ControlLibraryTest {

constexpr uint32_t kEnglish = 0x0009;
constexpr uint32_t kGerman = 0x0007;
constexpr uint32_t kJapanese = 0x0011;

template <class Rig>
class ProgressBarRigOf : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        this->factory->RegisterControlCreateFunction(u"Framework.Panel",
                                                     &Orv::ControlCreateFunction<Orv::LPanel>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/progressbar-skin.xml";
        ASSERT_EQ(this->factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(this->factory->GetLastErrorText());
        // The document's skin is a root of its own, after the rig's.
        this->factory->currentSkinIndex =
            static_cast<int32_t>(this->factory->GetSkins().GetCount()) - 1;
        UseFrameworkStrings(kEnglish);
    }

    // The built-in framework table read as the program reads it for that language: without an
    // application document the language stands, and the framework document is read for it.
    static RCPtr<Orv::LStringTable> ReadFrameworkStrings(uint32_t language)
    {
        RCPtr<Orv::LControlFactory> reader(new Orv::LControlFactory(u"Quorvel"));
        EXPECT_EQ(reader->LoadStringTables(u"::NO_APP_STRINGS", u"::FRAMEWORK_STRINGS", language),
                  S_OK);
        return reader->GetFrameworkStringTable();
    }

    // A new application holding that language's framework table (before a window is opened).
    void UseFrameworkStrings(uint32_t language)
    {
        const RCPtr<Orv::LStringTable> strings = ReadFrameworkStrings(language);
        ASSERT_TRUE(strings);
        this->application->SetControlFactory(nullptr);
        this->application = nullptr;
        this->application = RCPtr<Orv::LFrameworkApp>(
            new Orv::Test::FrameworkTestApp(RCPtr<Orv::LControlFactory>(), strings));
        this->application->SetControlFactory(this->factory);
        ASSERT_EQ(this->application->GetTimeSeconds(), 0.0);
    }

    // The virtual clock moves on until the application clock reads that many seconds.
    void AdvanceTo(double seconds)
    {
        const double now = this->application->GetTimeSeconds();
        ASSERT_GE(seconds, now);
        Sleep(static_cast<uint32_t>(std::lround((seconds - now) * 1000.0)));
        ASSERT_DOUBLE_EQ(this->application->GetTimeSeconds(), seconds);
    }

    RCPtr<Orv::LProgressBar> Bar(const std::string& path = "bar") const
    {
        return this->template Find<Orv::LProgressBar>(path);
    }

    static std::string TimeText(const RCPtr<Orv::LProgressBar>& bar)
    {
        return bar->GetTimeLabel() ? Narrow(bar->GetTimeLabel()->GetText()) : "(no label)";
    }

    static bool IsShown(const RCPtr<LControl>& control)
    {
        return control->GetLayout() && control->GetLayout()->isVisible;
    }
};

}  // namespace ControlLibraryTest
