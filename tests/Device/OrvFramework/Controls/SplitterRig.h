#pragma once
// The splitters' rig: the control library's rig with the splitter fixture skin read after the
// library's (tests/fixtures/skins/splitter-skin.xml), which becomes the current skin, and drags
// through the window.

#include <string>
#include <vector>

#include "ControlLibraryRig.h"
#include "Controls/Splitter.h"

namespace ControlLibraryTest {

inline constexpr double kNoUpperLimit = 4503599627370496.0;  // 2^52

// Reads the splitter skin into a factory that holds the library's, and makes it the current one
// (a combined fixture may read it beside others and open "splitV" or "splitH" from it).
inline void LoadSplitterSkin(Orv::LControlFactory& factory)
{
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/splitter-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    // Read after the library's skin (and any other), it is the last root: the one the windows
    // open from.
    ASSERT_GE(factory.GetSkins().GetCount(), 2u);
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
}

class SplitterRig : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        LoadSplitterSkin(*factory);
    }

    // "splitV" in a window 604 wide: "left" 0..200, "bar" 200..204, "right" 204..604.
    void OpenVertical(PointL client = PointL{604, 300})
    {
        Open(u"splitV", client);
        bar = Find<Orv::LSplitterBase>("bar");
        ASSERT_TRUE(bar);
    }

    // "splitH" in a window 300 high: "top" 0..100, "hbar" 100..104, "bottom" 104..300.
    void OpenHorizontal(PointL client = PointL{400, 300})
    {
        Open(u"splitH", client);
        bar = Find<Orv::LSplitterBase>("hbar");
        ASSERT_TRUE(bar);
    }

    // Presses at a point and moves through the others, keeping the button down.
    void PressAndMove(PointL at, const std::vector<PointL>& path)
    {
        Press(at);
        for (const PointL& next : path) {
            Move(next);
        }
    }

    // A point of the window on the bar, at that offset from its top-left corner.
    PointL OnBar(int32_t dx, int32_t dy) const
    {
        const Orv::PointD origin = bar->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x) + dx, static_cast<int32_t>(origin.y) + dy};
    }

    double X(const char* path) const { return Find(path)->GetRect().x; }
    double Y(const char* path) const { return Find(path)->GetRect().y; }
    double Width(const char* path) const { return Find(path)->GetRect().width; }
    double Height(const char* path) const { return Find(path)->GetRect().height; }

    // The look the control shows: the first with weight.
    int32_t Look() const { return bar->FirstVisibleLookIndex(); }

    void TearDown() override
    {
        bar = nullptr;
        ControlLibraryRig::TearDown();
    }

    RCPtr<Orv::LSplitterBase> bar;
};

}  // namespace ControlLibraryTest
