// The window's title follows the text of the control at the top of its tree: set when the control
// takes the window, again when its text changes, never by a control inside the tree, and skipped
// for a window without a host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RootWindowSupport.h"

namespace {

using namespace RootWindowTest;
using Orv::WideString;

class TitleServices : public RecordingServices
{
public:
    Orv::ORVRESULT SetTitle(const WideString& text) override
    {
        titles.push_back(ControlTest::Narrow(text));
        return S_OK;
    }
    std::vector<std::string> titles;
};

using Titles = std::vector<std::string>;

class RootWindowTitle : public testing::Test
{
protected:
    void SetUp() override { app = RCPtr<TestApp>(new TestApp()); }

    void TearDown() override
    {
        for (RCPtr<Orv::LRootWindow>& window : windows) {
            window->DropBackReferences();
            window = nullptr;
        }
        app = nullptr;
        EXPECT_EQ(LControl::GetLiveCount(), 0);
    }

    static RCPtr<LControl> Control(const RCPtr<LControl>& parent, const char16_t* name,
                                   const char16_t* text)
    {
        RCPtr<LControl> made(new LControl(parent, WideString(name)));
        made->SetText(WideString(text));
        return made;
    }

    RCPtr<Orv::LRootWindow> Window(Orv::IWindowOSServices* services)
    {
        windows.push_back(MakeWindow(RCPtr<Orv::LRenderer>(), services));
        return windows.back();
    }

    TitleServices services;
    RCPtr<TestApp> app;
    std::vector<RCPtr<Orv::LRootWindow>> windows;
};

TEST_F(RootWindowTitle, TheRootControlsTextIsTheTitleFromTheStartAndAfterEachChange)
{
    const RCPtr<Orv::LRootWindow> window = Window(&services);
    const RCPtr<LControl> root = Control(nullptr, u"root", u"Tervolt");
    const RCPtr<LControl> child = Control(root, u"child", u"a label");
    EXPECT_TRUE(services.titles.empty()) << "no window yet";
    ASSERT_EQ(window->SetRootControl(root), S_OK);
    EXPECT_EQ(services.titles, (Titles{"Tervolt"}));

    EXPECT_EQ(root->SetText(WideString(u"Quorvel \u00e9\u2713")), S_OK);
    EXPECT_EQ(services.titles.back(), "Quorvel \xc3\xa9\xe2\x9c\x93");
    const size_t count = services.titles.size();
    EXPECT_EQ(root->SetText(WideString(u"Quorvel \u00e9\u2713")), 1) << "no change";
    EXPECT_EQ(child->SetText(WideString(u"another label")), S_OK);
    EXPECT_EQ(services.titles.size(), count) << "neither an equal text nor a child retitles";

    // A control about to take the window over (as the factory links it before the window installs
    // it) hands its text to the current root control, and the title shows it.
    const RCPtr<LControl> next = Control(nullptr, u"next", u"Next");
    ASSERT_EQ(next->SetRootWindow(window), S_OK);
    EXPECT_EQ(root->GetText(), WideString(u"Next"));
    EXPECT_EQ(services.titles.back(), "Next");
    ASSERT_EQ(window->SetRootControl(next), S_OK);
    EXPECT_EQ(services.titles.back(), "Next");
    EXPECT_EQ(next->SetText(WideString(u"")), S_OK);
    EXPECT_EQ(services.titles.back(), "");
}

TEST_F(RootWindowTitle, AWindowWithoutHostHasNoTitleToSet)
{
    const RCPtr<Orv::LRootWindow> window = Window(nullptr);
    const RCPtr<LControl> root = Control(nullptr, u"root", u"Tervolt");
    ASSERT_EQ(window->SetRootControl(root), S_OK);
    EXPECT_EQ(root->SetText(WideString(u"changed")), S_OK);
    EXPECT_EQ(root->GetRootWindowRef().Get(), window.Get());
}

}  // namespace
