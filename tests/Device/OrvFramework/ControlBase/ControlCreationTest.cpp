// Creation from small skins: deferred sub-controls, create parameters, sub-controls that cannot
// be built, what Initialize takes from the string table, looks per slot, fonts, and the slots'
// order.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ControlBase/StringTable.h"
#include "ControlTestSupport.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Graphics/Font.h"

namespace {

using ControlTest::ControlFixture;
using ControlTest::DebugCapture;
using ControlTest::Narrow;
using Orv::LControl;
using Orv::LControlDescriptor;
using Orv::RCPtr;
using Orv::WideString;

// Wraps a body in the XML declaration and Document root that both ParseXml and LoadStringTables
// read.
std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Document>\n" + body + "\n</Document>\n";
}

// One SubControl element; params are CreateParam pairs.
std::string SubControl(const std::string& name, const std::string& attributes,
                       const std::vector<std::pair<std::string, std::string>>& params = {},
                       const std::string& inside = "", const std::string& className = "Test.Base")
{
    // Built by plain concatenation with no escaping, so names, attributes and parameter texts must
    // already be valid XML. The class defaults to Test.Base, which SetUp registers.
    std::string element =
        "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" " + attributes + ">";
    // The CreateParamList element is written only when there are parameters.
    if (!params.empty()) {
        element += "<CreateParamList>";
        for (const auto& [id, text] : params) {
            element += "<CreateParam ID=\"" + id + "\">" + text + "</CreateParam>";
        }
        element += "</CreateParamList>";
    }
    // inside follows the parameters; a nested Skin for the control's children goes here.
    return element + inside + "</SubControl>";
}

std::string Skin(const std::string& name, const std::string& attributes, const std::string& inside)
{
    return "<Skin Name=\"" + name + "\" " + attributes + ">" + inside + "</Skin>";
}

class ControlCreation : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        RegisterBase(u"Test.Base");
    }

    // Reads the skin document.
    void ParseSkins(const std::string& skins)
    {
        const std::string document = Document(skins);
        // EXPECT rather than ASSERT: a parse error is reported with the factory's error text and
        // the test goes on, failing later on a missing control.
        EXPECT_EQ(factory->ParseXml(document.data(), document.size()), 0)
            << Narrow(factory->GetLastErrorText());
    }

    // The document's skin, the top-level control "top" built from it.
    RCPtr<LControl> BuildTop(const std::string& skins)
    {
        ParseSkins(skins);
        // Only the control named top is built; its children come from the nested skin also named
        // top.
        return factory->CreateControlByName(u"top", nullptr);
    }

    static std::string TopWith(const std::string& children, const std::string& topAttributes)
    {
        // One Default skin holding top's SubControl, whose own skin holds the children;
        // topAttributes go on top's element.
        return "<Skins>" +
               Skin("Default", "",
                    SubControl("top", topAttributes, {}, Skin("top", "", children))) +
               "</Skins>";
    }

    // A top with the given children.
    RCPtr<LControl> BuildTopWith(const std::string& children, const std::string& topAttributes = "")
    {
        return BuildTop(TopWith(children, topAttributes));
    }

    // Reads a string-table document for language 0x0009.
    void LoadStrings(const std::string& body)
    {
        // The process id keeps concurrent test processes from sharing the file, which is removed
        // once loaded. The second path names no file, and the load must still answer 0.
        const std::string path = "/tmp/orv-control-strings-" + std::to_string(getpid());
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string document =
            Document("<Application Name=\"Quorvel\">" + body + "</Application>");
        std::fwrite(document.data(), 1, document.size(), file);
        std::fclose(file);
        ASSERT_EQ(factory->LoadStringTables(WideString(path.c_str()),
                                            WideString((path + "-none").c_str()), 0x0009),
                  0);
        std::remove(path.c_str());
    }
};

struct DeferCase
{
    // created is whether the deferred child exists right after the top is built.
    const char* name;
    const char* text;
    bool created;
};

class DeferCreate : public ControlCreation, public testing::WithParamInterface<DeferCase>
{
};

// DEFER_CREATE defers only when its text, trimmed of spaces, tabs, CR and LF and lower-cased, is
// true. Other texts (yes, 1, false, truey) build the child now. The siblings before and after show
// that a deferred child does not stop the rest.
TEST_P(DeferCreate, OnlyTrueAfterTrimmingAndLowerCasingDefers)
{
    RCPtr<LControl> top =
        BuildTopWith(SubControl("before", "") +
                     SubControl("maybe", "LayoutOrder=\"1\"", {{"DEFER_CREATE", GetParam().text}}) +
                     SubControl("after", "LayoutOrder=\"2\""));
    ASSERT_TRUE(top);
    // bool() of the returned RCPtr is whether FindChild found the child.
    EXPECT_EQ(bool(top->FindChild(u"maybe")), GetParam().created);
    EXPECT_TRUE(top->FindChild(u"before"));
    EXPECT_TRUE(top->FindChild(u"after"));
}

INSTANTIATE_TEST_SUITE_P(Rows, DeferCreate,
                         testing::Values(DeferCase{"BlankTrueLineBreak", " TRUE\n", false},
                                         DeferCase{"TabsAndCarriageReturn", "\ttrue\r", false},
                                         DeferCase{"MixedCase", "True", false},
                                         DeferCase{"Yes", "yes", true}, DeferCase{"One", "1", true},
                                         DeferCase{"False", "false", true},
                                         DeferCase{"TrueWithinText", "truey", true}),
                         [](const testing::TestParamInfo<DeferCase>& info) {
                             // The row's name becomes the test name's suffix, so it may hold only
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(ControlCreation, ADeferredSubControlIsBuiltLaterByName)
{
    // later sits in the Default skin beside top, not under it, so building top leaves it out.
    RCPtr<LControl> top = BuildTop(
        "<Skins>" +
        Skin("Default", "",
             SubControl("top", "", {}, Skin("top", "", "")) +
                 SubControl("later", "", {{"DEFER_CREATE", "True"}}, Skin("later", "", ""))) +
        "</Skins>");
    // CreateControlByName finds the deferred control by name and runs its full creation; an
    // unknown name gives null.
    RCPtr<LControl> later = factory->CreateControlByName(u"later", nullptr);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->IsCreated());
    EXPECT_FALSE(factory->CreateControlByName(u"nobody", nullptr));
}

struct ParamsCase
{
    const char* name;
    const char* attributes;
    std::vector<std::pair<std::string, std::string>> params;
    double value;
    bool notFocusable;
    bool wantsTab;
    bool useParentToolTip;
};

class CreateParams : public ControlCreation, public testing::WithParamInterface<ParamsCase>
{
};

TEST_P(CreateParams, AreReadByTheBase)
{
    // INITIAL_VALUE 2.5 is clamped to 1. abc and nan fall back to 0, and " 0.25xyz" keeps its
    // leading 0.25. TabStop -1 alone makes the child not focusable, but an explicit NOT_FOCUSABLE
    // of " false " wins over it.
    const ParamsCase& row = GetParam();
    RCPtr<LControl> top = BuildTopWith(SubControl("child", row.attributes, row.params));
    ASSERT_TRUE(top);
    RCPtr<LControl> child = top->FindChild(u"child");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->GetValuePosition(), row.value);
    EXPECT_EQ(child->IsNotFocusable(), row.notFocusable);
    EXPECT_EQ(child->WantsTab(), row.wantsTab);
    EXPECT_EQ(child->UsesParentToolTip(), row.useParentToolTip);
}

// The flag texts are trimmed the same way as DEFER_CREATE, so a leading line break before true
// still sets USE_PARENT_TOOLTIP.
INSTANTIATE_TEST_SUITE_P(
    Rows, CreateParams,
    testing::Values(
        ParamsCase{"NoneTabStopZeroIsFocusable", "TabStop=\"0\"", {}, 0, false, false, false},
        ParamsCase{"NoneTabStopNegativeIsNot", "TabStop=\"-1\"", {}, 0, true, false, false},
        ParamsCase{"InitialValueClamped", "", {{"INITIAL_VALUE", "2.5"}}, 1, false, false, false},
        ParamsCase{"InitialValueText", "", {{"INITIAL_VALUE", "abc"}}, 0, false, false, false},
        ParamsCase{"InitialValueLeadingNumber",
                   "",
                   {{"INITIAL_VALUE", " 0.25xyz"}},
                   0.25,
                   false,
                   false,
                   false},
        ParamsCase{"InitialValueNaN", "", {{"INITIAL_VALUE", "nan"}}, 0, false, false, false},
        ParamsCase{"NotFocusableOverridesTabStop",
                   "TabStop=\"-1\"",
                   {{"NOT_FOCUSABLE", " false "}},
                   0,
                   false,
                   false,
                   false},
        ParamsCase{"NotFocusableTrue", "", {{"NOT_FOCUSABLE", "TRUE"}}, 0, true, false, false},
        ParamsCase{"Flags",
                   "",
                   {{"WANTS_TAB", "true"}, {"USE_PARENT_TOOLTIP", "\ntrue"}},
                   0,
                   false,
                   true,
                   true}),
    [](const testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

// A class whose creation fails after the control joined its parent.
RCPtr<LControl>& CreateThenFail(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                const RCPtr<LControlDescriptor>& descriptor)
{
    // Constructed with the parent, so it has already joined the parent when the throw comes;
    // result is never set.
    RCPtr<LControl> control(new LControl(parent, descriptor->name));
    control->ApplyDescriptor(descriptor);
    // The throw comes after ApplyDescriptor, so the factory has to take a control back out of its
    // parent; this message is checked in the debug output.
    ORV_THROW_NULL_POINTER("Test.Failing has no part");
    return result;
}

RCPtr<LControl>& CreateNothing(RCPtr<LControl>& result, const RCPtr<LControl>&,
                               const RCPtr<LControlDescriptor>&)
{
    // Answers with no control; the factory must treat a null result as a child that failed.
    result = nullptr;
    return result;
}

// Between two good children sit an unregistered class, a throwing create function and one that
// returns null. Only first and last remain, and each bad child's quoted name is written to the
// debug output.
TEST_F(ControlCreation, ASubControlThatFailsIsNamedAndItsSiblingsAreStillBuilt)
{
    factory->RegisterControlCreateFunction(u"Test.Failing", &CreateThenFail);
    factory->RegisterControlCreateFunction(u"Test.Nothing", &CreateNothing);
    DebugCapture debug;
    RCPtr<LControl> top =
        BuildTopWith(SubControl("first", "") +
                     SubControl("unknown", "LayoutOrder=\"1\"", {}, "", "Test.Unregistered") +
                     SubControl("failing", "LayoutOrder=\"2\"", {}, "", "Test.Failing") +
                     SubControl("nothing", "LayoutOrder=\"3\"", {}, "", "Test.Nothing") +
                     SubControl("last", "LayoutOrder=\"4\""));
    ASSERT_TRUE(top);
    ASSERT_EQ(top->GetChildren().GetCount(), 2u);
    EXPECT_TRUE(top->FindChild(u"first"));
    EXPECT_TRUE(top->FindChild(u"last"));
    // The half-built control went again.
    EXPECT_FALSE(top->FindChild(u"failing"));
    // top, first and last: the half-built control was released, not kept alive somewhere.
    EXPECT_EQ(LControl::GetLiveCount(), 3);
    const std::string said = debug.Text();
    for (const char* named : {"\"unknown\"", "\"failing\"", "\"nothing\""}) {
        EXPECT_NE(said.find(named), std::string::npos) << named << " in: " << said;
    }
    EXPECT_NE(said.find("Test.Failing has no part"), std::string::npos) << said;
}

// Of two children with the same name, the first (TabStop 3) stays. The second is dropped even
// though it has a LayoutOrder, and the name is reported.
TEST_F(ControlCreation, ADuplicateSubControlNameIsSaidAndTheFirstStays)
{
    DebugCapture debug;
    RCPtr<LControl> top = BuildTopWith(SubControl("twin", "TabStop=\"3\"") +
                                       SubControl("twin", "TabStop=\"4\" LayoutOrder=\"1\""));
    ASSERT_TRUE(top);
    ASSERT_EQ(top->GetChildren().GetCount(), 1u);
    EXPECT_EQ(top->FindChild(u"twin")->GetLayout()->tabStop, 3);
    EXPECT_NE(debug.Text().find("\"twin\""), std::string::npos) << debug.Text();
}

TEST_F(ControlCreation, InitializeTakesToolTipAndLocalHotKeysAndListensToItsParent)
{
    // Tables are keyed by class and control name joined with a bar. keyed gets Tip as its tooltip
    // and a local hot key from the LHK. string. plain takes its LABEL as text, and a missing ID
    // reads as empty.
    ParseSkins(TopWith(SubControl("keyed", "") + SubControl("plain", "LayoutOrder=\"1\""), ""));
    // After the skins: a string document leaves the reader in its string mode.
    LoadStrings(
        "<StringTable ID=\"Test.Base|keyed\">"
        "<String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">Tip</Locale></String>"
        "<String ID=\"LHK.NID_TEST_ACTION\"><Locale LCID=\"0x0009\">Ctrl+VKEY_A</Locale>"
        "</String></StringTable>"
        "<StringTable ID=\"Test.Base|plain\">"
        "<String ID=\"LABEL\"><Locale LCID=\"0x0009\">Plain</Locale></String>"
        "</StringTable>");
    RCPtr<LControl> top = factory->CreateControlByName(u"top", nullptr);
    ASSERT_TRUE(top);
    RCPtr<LControl> keyed = top->FindChild(u"keyed");
    RCPtr<LControl> plain = top->FindChild(u"plain");
    ASSERT_TRUE(keyed && plain);
    EXPECT_EQ(Narrow(keyed->GetToolTipText()), "Tip");
    EXPECT_EQ(Narrow(keyed->GetLocalizedString(u"TOOLTIP")), "Tip");
    EXPECT_TRUE(keyed->HasLocalHotKeys(u"NID_TEST_ACTION"));
    EXPECT_EQ(Narrow(plain->GetText()), "Plain");
    EXPECT_EQ(Narrow(plain->GetLocalizedString(u"MISSING")), "");
    // keyed, which has a local hot key, is registered with top and handles NID_SIBLING_KEY both
    // from top and directly; plain, with only a label, is not registered.
    EXPECT_TRUE(top->IsClientRegistered(RCPtr<Orv::LNotificationClient>(keyed)));
    EXPECT_FALSE(top->IsClientRegistered(RCPtr<Orv::LNotificationClient>(plain)));
    const auto& handler = keyed->GetNotificationHandler();
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->HasHandler(RCPtr<Orv::LNotificationDistributor>(top), u"NID_SIBLING_KEY"));
    EXPECT_TRUE(handler->HasHandler(nullptr, u"NID_SIBLING_KEY"));
    EXPECT_TRUE(keyed->GetNotificationCenter());
    // A control without a table (the top has no parent class) is no error.
    EXPECT_EQ(Narrow(top->GetToolTipText()), "");
}

// One solid colorizer, one 4x4 part and one look; the list gaps has four slots but fills only 0
// and 2.
constexpr const char* kLooks = R"(
  <Colorizers><Colorizer Name="c" ColorType="SolidFill" Color="FF102030"/></Colorizers>
  <Parts><Part Name="p" ColorizerName="c" Width="4" Height="4" ResizeType="Stretch"/></Parts>
  <Looks>
    <Look Name="plain"><ClientPart Name="p" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
        OffsetBottom="0"/></Look>
  </Looks>
  <LookLists>
    <LookList Name="gaps" NumLooks="4"><Look Name="plain" Index="0"/>
      <Look Name="plain" Index="2"/></LookList>
  </LookLists>)";

TEST_F(ControlCreation, OneLookPerSlotWithNullForAnEmptySlotAndTheFirstSelected)
{
    RCPtr<LControl> top = BuildTop(
        std::string(kLooks) + "<Skins>" +
        Skin("Default", "", SubControl("top", "", {}, Skin("top", "LookList=\"gaps\"", ""))) +
        "</Skins>");
    ASSERT_TRUE(top);
    const auto& looks = top->GetLooks();
    ASSERT_EQ(looks.GetCount(), 4u);
    EXPECT_TRUE(looks.GetData()[0]);
    EXPECT_FALSE(looks.GetData()[1]);
    EXPECT_TRUE(looks.GetData()[2]);
    EXPECT_FALSE(looks.GetData()[3]);
    ASSERT_EQ(top->GetLookWeights().GetCount(), 4u);
    EXPECT_EQ(top->GetLookWeights().GetAt(0), 1.0f);
    EXPECT_EQ(top->SelectLook(2), 0);
    EXPECT_EQ(top->GetLookWeights().GetAt(0), 0.0f);
    EXPECT_EQ(top->GetLookWeights().GetAt(2), 1.0f);
    EXPECT_EQ(top->SetLookWeight(4, 1.0f, false), E_INVALIDARG);
    EXPECT_EQ(top->SetLookWeight(1, 1.5f, false), 0);
    EXPECT_EQ(top->GetLookWeights().GetAt(1), 0.0f) << "a weight above 1 is ignored";
    EXPECT_EQ(top->SetLookWeight(1, 0.5f, false), 0);
    EXPECT_EQ(top->GetLookWeights().GetAt(1), 0.5f);
    EXPECT_EQ(top->GetLookWeights().GetAt(2), 1.0f);
    // AddLook grows the weights with 0.
    EXPECT_EQ(top->AddLook(RCPtr<Orv::LLook>()), 4);
    EXPECT_EQ(top->GetLookWeights().GetCount(), 5u);
    EXPECT_EQ(top->GetLookWeights().GetAt(4), 0.0f);
}

struct FontCase
{
    const char* name;
    // Attribute text for top's and the child's SubControl; the expected fields describe the
    // child's resulting font.
    const char* topFont;  // font attributes of the SubControls
    const char* childFont;
    const char* expectedName;
    float expectedSize;
    int32_t expectedStyle;
};

class Fonts : public ControlCreation, public testing::WithParamInterface<FontCase>
{
};

// The Default skin's attributes make Arial 9 style 0 the application font that a control without
// its own or an inherited font gets.
TEST_P(Fonts, InheritanceAndRelativeSizes)
{
    const FontCase& row = GetParam();
    RCPtr<LControl> top = BuildTop(
        "<Skins>" +
        Skin("Default", "FontName=\"Arial\" FontSize=\"9\" FontStyle=\"0\"",
             SubControl(
                 "top", row.topFont, {},
                 Skin("top", "", SubControl("child", row.childFont, {}, Skin("child", "", ""))))) +
        "</Skins>");
    ASSERT_TRUE(top);
    RCPtr<LControl> child = top->FindChild(u"child");
    ASSERT_TRUE(child && child->GetFont());
    EXPECT_EQ(Narrow(child->GetFont()->GetName()), row.expectedName);
    EXPECT_EQ(child->GetFont()->GetSize(), row.expectedSize);
    EXPECT_EQ(child->GetFont()->GetStyle(), row.expectedStyle);
}

// Traces: inheriting takes top's Tahoma 10 style 2. Relative 1.5 of top's 10 gives 15, with style
// 0 because top set none. Relative without inheriting scales the application font, 9 × 2 = 18 in
// Arial. A huge relative size ends at 1000.
INSTANTIATE_TEST_SUITE_P(
    Rows, Fonts,
    testing::Values(
        FontCase{"ApplicationDefault", "", "", "Arial", 9, 0},
        FontCase{"OwnFont", "", "FontName=\"Verdana\" FontSize=\"12\" FontStyle=\"1\"", "Verdana",
                 12, 1},
        FontCase{"InheritsFromParent", "FontName=\"Tahoma\" FontSize=\"10\" FontStyle=\"2\"",
                 "FontInheritsFromParent=\"True\"", "Tahoma", 10, 2},
        FontCase{"RelativeSize", "FontName=\"Tahoma\" FontSize=\"10\"",
                 "FontInheritsFromParent=\"True\" FontSizeIsRelative=\"True\" FontSize=\"1.5\"",
                 "Tahoma", 15, 0},
        FontCase{"NoInheritanceMeansTheApplicationsFont", "FontName=\"Tahoma\" FontSize=\"10\"",
                 "FontSizeIsRelative=\"True\" FontSize=\"2\"", "Arial", 18, 0},
        FontCase{"HugeRelativeSizeIsBounded", "FontName=\"Tahoma\" FontSize=\"100000\"",
                 "FontInheritsFromParent=\"True\" FontSizeIsRelative=\"True\" "
                 "FontSize=\"100000000000000000000000000000000000000\"",
                 "Tahoma", 1000, 0}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

TEST_F(ControlCreation, TheApplicationsDefaultFontIsTheSkinsElseArialNine)
{
    ParseSkins("<Skins>" +
               Skin("Default", "FontName=\"Courier New\" FontSize=\"11\" FontStyle=\"2\"",
                    SubControl("top", "", {}, Skin("top", "", ""))) +
               Skin("Plain", "", SubControl("top", "", {}, Skin("top", "", ""))) + "</Skins>");
    // Skin 0 carries font attributes and skin 1 none, so skin 1 falls back to Arial 9 style 0;
    // currentSkinIndex picks the skin CreateControlByName reads.
    for (const auto& [skin, name, size, style] :
         {std::tuple{0, "Courier New", 11.0f, 2}, std::tuple{1, "Arial", 9.0f, 0}}) {
        factory->currentSkinIndex = skin;
        RCPtr<LControl> top = factory->CreateControlByName(u"top", nullptr);
        ASSERT_TRUE(top && top->GetFont());
        EXPECT_EQ(Narrow(top->GetFont()->GetName()), name);
        EXPECT_EQ(top->GetFont()->GetSize(), size);
        EXPECT_EQ(top->GetFont()->GetStyle(), style);
    }
    // One set by the application wins over the skin's.
    application->SetDefaultFont(Orv::GetFont(u"Tahoma", 13.0f, 0));
    RCPtr<LControl> top = factory->CreateControlByName(u"top", nullptr);
    EXPECT_EQ(Narrow(top->GetFont()->GetName()), "Tahoma");
    // Reset so the application's font does not reach later tests.
    application->SetDefaultFont(nullptr);
}

// A ClipToParent False child is counted in top's non-clipping descendants. Applying its own
// descriptor again must not count it twice. Applying a clipping descriptor takes it out of the
// count, which then stays at 0 when it leaves top.
TEST_F(ControlCreation, ApplyingADescriptorAgainCountsAnOverlayOnce)
{
    RCPtr<LControl> top = BuildTopWith(SubControl("overlay", "ClipToParent=\"False\"") +
                                       SubControl("plain", "LayoutOrder=\"1\""));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 1);
    RCPtr<LControl> overlay = top->FindChild(u"overlay");
    const RCPtr<LControlDescriptor> descriptor = overlay->GetDescriptor();
    overlay->ApplyDescriptor(descriptor);
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 1);
    // Now a clipping control: the count goes.
    overlay->ApplyDescriptor(top->FindChild(u"plain")->GetDescriptor());
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 0);
    EXPECT_EQ(overlay->SetParent(nullptr), 0);
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 0);
}

TEST_F(ControlCreation, AFontChangeReachesTheChildrenThatInheritIt)
{
    RCPtr<LControl> top = BuildTopWith(
        SubControl("child",
                   "FontInheritsFromParent=\"True\" FontSizeIsRelative=\"True\" FontSize=\"2\"", {},
                   Skin("child", "", "")),
        "FontName=\"Tahoma\" FontSize=\"10\"");
    ASSERT_TRUE(top);
    RCPtr<LControl> child = top->FindChild(u"child");
    // The child doubles top's size of 10.
    ASSERT_EQ(child->GetFont()->GetSize(), 20.0f);
    // The child follows the change: Verdana, 7 × 2 = 14, style 1.
    EXPECT_EQ(top->SetFont(u"Verdana", 7.0f, 1, false), 0);
    EXPECT_EQ(Narrow(child->GetFont()->GetName()), "Verdana");
    EXPECT_EQ(child->GetFont()->GetSize(), 14.0f);
    EXPECT_EQ(child->GetFont()->GetStyle(), 1);
    EXPECT_EQ(top->SetFont(u"Verdana", 7.0f, 1, false), 1) << "an equal font changes nothing";
    // A null font is refused with E_INVALIDARG.
    EXPECT_EQ(top->ApplyFont(Orv::ConstRCPtr<Orv::LFont>()), E_INVALIDARG);
}

TEST_F(ControlCreation, TextIsStoredAndHandedToTheLooks)
{
    // The list texts puts a look with a text block in both slots.
    RCPtr<LControl> top = BuildTop(
        std::string(kLooks) +
        R"(<Looks><Look Name="texted"><ClientPart Name="p" OffsetLeft="0" OffsetTop="0"
            OffsetRight="0" OffsetBottom="0"/><TextProperties TextLeftRel="0" TextLeftAbs="0"
            TextRightRel="1" TextRightAbs="0" TextHAlign="0" TextTopRel="0" TextTopAbs="0"
            TextBottomRel="1" TextBottomAbs="0" TextVAlign="0" TextForegroundPart="p"/></Look>
          </Looks><LookLists><LookList Name="texts" NumLooks="2">
            <Look Name="texted" Index="0"/><Look Name="texted" Index="1"/></LookList></LookLists>)"
        "<Skins>" +
        Skin("Default", "", SubControl("top", "", {}, Skin("top", "LookList=\"texts\"", ""))) +
        "</Skins>");
    ASSERT_TRUE(top);
    // 0 for a change, 1 when the text is the same.
    EXPECT_EQ(top->SetText(u"Hello"), 0);
    EXPECT_EQ(top->SetText(u"Hello"), 1);
    EXPECT_EQ(Narrow(top->GetText()), "Hello");
    for (uint32_t index = 0; index < 2; ++index) {
        const RCPtr<Orv::LLook>& look = top->GetLooks().GetData()[index];
        ASSERT_TRUE(look && look->GetTextBlock());
        // Handed over already: the same text again is no change for the look.
        EXPECT_FALSE(look->SetText(u"Hello"));
    }
}

// A drag threshold below 0 is refused and 0 is accepted. CloseChildLater refuses the control
// itself and a control that is not its child. Only a top-level control takes a window.
TEST_F(ControlCreation, SmallAnswersOfTheBase)
{
    RCPtr<LControl> top = BuildTopWith(SubControl("child", ""));
    ASSERT_TRUE(top);
    RCPtr<LControl> child = top->FindChild(u"child");
    EXPECT_EQ(child->SetDragThreshold(-1), E_INVALIDARG);
    EXPECT_EQ(child->SetDragThreshold(0), 0);
    EXPECT_EQ(child->GetDragThreshold(), 0);
    EXPECT_EQ(top->CloseChildLater(top), E_INVALIDARG);
    EXPECT_EQ(child->CloseChildLater(top), E_INVALIDARG);
    EXPECT_EQ(child->GetParent().Get(), top.Get());
    EXPECT_EQ(child->SetRootWindow(nullptr), E_FAIL) << "only a top-level control has a window";
    EXPECT_FALSE(child->GetEditTarget());
    try {
        // The base's PerformEdit throws a logic_error whose full message text is compared.
        child->PerformEdit(2);
        FAIL() << "no fault";
    } catch (const std::logic_error& fault) {
        EXPECT_STREQ(fault.what(),
                     "Logic Error : LControl::PerformEdit must be overridden : "
                     "Orv::LControl::PerformEdit : ControlBase/Control : Line 580");
    }
    Orv::RectD range;
    child->GetScrollRange(range, nullptr);
    // The base's default scroll range, with equal width and height, when no clip rectangle is
    // passed.
    EXPECT_EQ(range, (Orv::RectD{0, 0, 4503599627370496.0, 4503599627370496.0}));
    // The updater is created once and then the same object is returned, bound to its control.
    EXPECT_EQ(child->GetContextMenuUpdater().Get(), child->GetContextMenuUpdater().Get());
    EXPECT_EQ(child->GetContextMenuUpdater()->GetControl().Get(), child.Get());
}

// A control class with a callback of its own in the base's handler table.
class CountingControl : public LControl
{
public:
    using LControl::LControl;

    // Counts the call and answers 1; it is registered in the base's table after a cast to the
    // base-class callback type.
    int Count(const RCPtr<Orv::LNotificationDistributor>&, const RCPtr<Orv::LNotification>&)
    {
        ++calls;
        return 1;
    }

    int calls = 0;
};

TEST_F(ControlCreation, NoNotificationIsHandledBeforeCreationHasCompleted)
{
    // Initialize gives the control its notification handler, but the control is not created yet.
    RCPtr<CountingControl> control(new CountingControl(nullptr, u"counting"));
    control->Initialize();
    ASSERT_TRUE(control->GetNotificationHandler());
    control->GetNotificationHandler()->AddDirectHandler(
        static_cast<Orv::NotificationCallback<LControl>>(&CountingControl::Count),
        u"NID_TEST_PING");
    const RCPtr<Orv::LNotificationReceiver> receiver(control);
    // DeliverNotification answers 0 both before and after SetCreated, so only the counter shows
    // whether the handler ran.
    EXPECT_EQ(Orv::DeliverNotification(receiver, u"NID_TEST_PING"), 0);
    EXPECT_EQ(control->calls, 0);
    control->SetCreated();
    EXPECT_EQ(Orv::DeliverNotification(receiver, u"NID_TEST_PING"), 0);
    EXPECT_EQ(control->calls, 1);
}

// The position of a virtual operation in the class's own table (Itanium C++ ABI: a pointer to a
// virtual member holds 1 plus the entry's byte offset).
template <class Member>
int64_t SlotOf(Member member)
{
    // A member function pointer in the Itanium ABI is two words: a function address or virtual
    // offset, and a this adjustment.
    struct Representation
    {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &member, sizeof(representation));
    // A set low bit marks a virtual member; a non-virtual one would hold a function address.
    EXPECT_EQ(representation.pointer & 1, 1u) << "not virtual";
    // Drop the 1 and divide by the pointer size: a stored 17 with 8-byte pointers is (17 - 1) / 8
    // = slot 2.
    return static_cast<int64_t>((representation.pointer - 1) / sizeof(void*));
}

// The 94 virtuals listed must occupy consecutive slots in exactly this order. Inserting, removing
// or reordering a virtual among them shifts a difference, and the first slot that differs is named
// in the failure.
TEST(ControlSlots, TheNinetyFourOperationsKeepTheirOrder)
{
    using C = LControl;
    const int64_t slots[] = {
        SlotOf(&C::SetText),
        SlotOf(&C::SetValue),
        SlotOf(&C::OnValueChanged),
        SlotOf(&C::SetValueRange),
        SlotOf(&C::CalcClientRect),
        SlotOf(&C::OnClientRectChanged),
        SlotOf(&C::OnScrollOffsetChanged),
        SlotOf(&C::OnChildRectChanged),
        SlotOf(&C::CalcNaturalSize),
        SlotOf(&C::GetMaxSize),
        SlotOf(&C::SetClipToParent),
        SlotOf(&C::SetScrollOffset),
        SlotOf(&C::GetStringTable),
        SlotOf(&C::SupportsEditCommands),
        SlotOf(&C::GetEditTarget),
        SlotOf(&C::CanPerformEdit),
        SlotOf(&C::PerformEdit),
        SlotOf(&C::SetDragMode),
        SlotOf(&C::BeginDragGeometry),
        SlotOf(&C::RebaseDrag),
        SlotOf(&C::DragTo),
        SlotOf(&C::OnDragMoved),
        SlotOf(&C::EndDrag),
        SlotOf(&C::FindDropTarget),
        SlotOf(&C::AcceptsDrop),
        SlotOf(&C::GetDropAutoScrollEdges),
        SlotOf(&C::GetScrollRange),
        SlotOf(&C::GetClientBounds),
        SlotOf(&C::GetDragRange),
        SlotOf(&C::OnDragEnter),
        SlotOf(&C::OnDragOver),
        SlotOf(&C::OnDragLeave),
        SlotOf(&C::OnDrop),
        SlotOf(&C::SetFocus),
        SlotOf(&C::SetNotFocusable),
        SlotOf(&C::CanTakeFocus),
        SlotOf(&C::OnConditionsChanged),
        SlotOf(&C::Close),
        SlotOf(&C::AttachIdleHandler),
        SlotOf(&C::OnWindowAvailable),
        SlotOf(&C::SetVisible),
        SlotOf(&C::IsTransparentAt),
        SlotOf(&C::GetLookColorAt),
        SlotOf(&C::QueryCommandState),
        SlotOf(&C::GetContextMenu),
        SlotOf(&C::OnContextMenuOpening),
        SlotOf(&C::SelectLook),
        SlotOf(&C::AddLook),
        SlotOf(&C::ApplicationHook),
        SlotOf(&C::SetEnabled),
        SlotOf(&C::ApplyDescriptor),
        SlotOf(&C::Draw),
        SlotOf(&C::Invalidate),
        SlotOf(&C::InvalidateRect),
        SlotOf(&C::HitTest),
        SlotOf(&C::OnFontChanged),
        SlotOf(&C::RequestFocusOnClick),
        SlotOf(&C::OnLeftButtonDown),
        SlotOf(&C::OnLeftButtonUp),
        SlotOf(&C::OnMiddleButtonDown),
        SlotOf(&C::OnMiddleButtonUp),
        SlotOf(&C::OnRightButtonDown),
        SlotOf(&C::OnRightButtonUp),
        SlotOf(&C::OnMouseMoveHook),
        SlotOf(&C::OnWheel),
        SlotOf(&C::OnHWheel),
        SlotOf(&C::OnClick),
        SlotOf(&C::OnLeftClick),
        SlotOf(&C::OnMiddleClick),
        SlotOf(&C::OnRightClick),
        SlotOf(&C::OnLeftClickHook),
        SlotOf(&C::OnMiddleClickHook),
        SlotOf(&C::OnRightClickHook),
        SlotOf(&C::ContainsPoint),
        SlotOf(&C::FindNextFocusable),
        SlotOf(&C::OnKeyHook),
        SlotOf(&C::HandleHotKeys),
        SlotOf(&C::RouteUnhandledKey),
        SlotOf(&C::MoveFocus),
        SlotOf(&C::FindHotKeyTarget),
        SlotOf(&C::RefreshInheritedFont),
        SlotOf(&C::OnParentScrolled),
        SlotOf(&C::OnParentRectChanged),
        SlotOf(&C::OnTick),
        SlotOf(&C::DrawContentHook),
        SlotOf(&C::DrawOverlayHook),
        SlotOf(&C::CreateChildren),
        SlotOf(&C::Initialize),
        SlotOf(&C::ReadCreateParams),
        SlotOf(&C::AttachChild),
        SlotOf(&C::OnCreated),
        SlotOf(&C::GetToolTipText),
        SlotOf(&C::ShowToolTip),
        SlotOf(&C::GetVisibleClientRect),
    };
    ASSERT_EQ(std::size(slots), 94u);
    for (size_t slot = 0; slot < std::size(slots); ++slot) {
        // Differences from SetText's slot, so how many entries come before it does not matter.
        EXPECT_EQ(slots[slot] - slots[0], static_cast<int64_t>(slot)) << "slot " << slot;
    }
}

}  // namespace

// Counts the placements that moved or resized a control (each runs CalcClientRect once).
class PlacementCounting : public LControl
{
public:
    using LControl::LControl;

    // Every call is counted, then the base computes the rect.
    Orv::RectD CalcClientRect() override
    {
        ++placements;
        return LControl::CalcClientRect();
    }

    // One counter shared by all instances; the test resets it before each build.
    static inline int64_t placements = 0;
};

// Siblings each placed against the one before, none with a LayoutOrder: they are built in
// document order, so each is placed once against a sibling already in place, and the parent's
// first size moves none of them. Built in any other order (equal LayoutOrders sorted unstably),
// siblings were placed against ones not made yet and the parent's layout then moved them again
// and again, the work growing with the square of the chain: twice the siblings cost four times
// the placements or more.
TEST_F(ControlCreation, ChainedSiblingsWithoutLayoutOrderArePlacedOnceEach)
{
    // Both sizes must stay within three placements per sibling, 1800 and 3600.
    for (const int siblings : {600, 1200}) {
        SCOPED_TRACE(siblings);
        // s0 is 4x4 at the origin. Each following sibling is placed against the one before with
        // XPositionRel 1.
        std::string children =
            SubControl("s0", "XSizeAbs=\"4\" YSizeAbs=\"4\"", {}, "", "Test.Counting");
        for (int index = 1; index < siblings; ++index) {
            children += SubControl("s" + std::to_string(index),
                                   "XPositionToControl=\"s" + std::to_string(index - 1) +
                                       "\" XPositionRel=\"1\" XSizeAbs=\"4\" YSizeAbs=\"4\"",
                                   {}, "", "Test.Counting");
        }
        // A fresh factory per round, with only Test.Base and Test.Counting registered, so nothing
        // from the last round's skin remains.
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        application->SetControlFactory(factory);
        factory->RegisterControlCreateFunction(u"Test.Base", &Orv::ControlCreateFunction<LControl>);
        factory->RegisterControlCreateFunction(u"Test.Counting",
                                               &Orv::ControlCreateFunction<PlacementCounting>);
        PlacementCounting::placements = 0;
        RCPtr<LControl> top = BuildTopWith(children);
        ASSERT_TRUE(top);
        ASSERT_EQ(top->GetChildren().GetCount(), static_cast<uint32_t>(siblings));
        // The parent takes its first size, as a window gives its root control.
        top->SetRect(Orv::PointD{0, 0}, Orv::PointD{1024, 768});

        for (uint32_t index = 0; index < top->GetChildren().GetCount(); ++index) {
            const RCPtr<LControl> child =
                top->GetChildren().GetAt(index, LControl::ChildControlList::kInsertionOrder);
            ASSERT_EQ(Narrow(child->GetName()), "s" + std::to_string(index));
            // Each sibling starts at the right edge of the one before: 4 × index, so s3 sits at
            // 12.
            ASSERT_EQ(child->GetRect().x, 4.0 * index);
        }
        EXPECT_LE(PlacementCounting::placements, 3 * siblings);
        // The round's controls are closed and released before the next round replaces the factory.
        top->Close();
        top = nullptr;
    }
}
