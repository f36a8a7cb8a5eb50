// The skin reader's control tree: layout attributes as a table of one-SubControl documents, the
// order of children, fonts, create parameters, and the errors that end a parse.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "ControlBase/ControlFactory.h"
#include "SkinTestSupport.h"
#include "StorageMoves.h"

namespace {

using Orv::LayoutValues;
using Orv::LControlDescriptor;
using Orv::LControlFactory;
using Orv::RCPtr;
using Orv::WideString;
using SkinTest::Child;
using SkinTest::Narrow;
using SkinTest::ParseSkin;

// One SubControl "probe" one level below "holder" (or directly under the top-level Skin).
struct LayoutCase
{
    // Used both as the test's name suffix and by PrintTo.
    const char* name;
    // Pasted into the probe's start tag as they stand.
    const char* attributes;
    // When set, the probe sits directly under the top-level Skin instead of inside "holder".
    bool topLevel;
    std::function<void(const LayoutValues&)> check;
};

// For a nested row the probe reads `<Skins><Skin Name="s"><SubControl Class="Framework.Panel"
// Name="holder"><Skin Name="h"><SubControl ... Name="probe" attributes><Skin
// Name="p"/></SubControl></Skin></SubControl></Skin></Skins>`; the probe carries its own Skin
// child.
std::string ProbeDocument(const LayoutCase& row)
{
    const std::string probe = std::string("<SubControl Class=\"Framework.Label\" Name=\"probe\" ") +
                              row.attributes + "><Skin Name=\"p\"/></SubControl>";
    if (row.topLevel) {
        return "<Skins><Skin Name=\"s\">" + probe + "</Skin></Skins>";
    }
    return "<Skins><Skin Name=\"s\"><SubControl Class=\"Framework.Panel\" Name=\"holder\">"
           "<Skin Name=\"h\">" +
           probe + "</Skin></SubControl></Skin></Skins>";
}

// LayoutOrder reads hex after 0x but only four digits of it, so 0x10FFF gives 0x10FF, while
// Z_Order reads 0x10 as 0. Absolute values keep only their integer part (12.7 gives 12).
// ClipToParent="true" in lower case reads as false.
const LayoutCase kLayoutCases[] = {
    {"Defaults", "", false, [](const LayoutValues& l) { EXPECT_EQ(l, LayoutValues()); }},
    {"LayoutOrderHex", "LayoutOrder=\"0x10\"", false,
     [](const LayoutValues& l) { EXPECT_EQ(l.layoutOrder, 16); }},
    {"LayoutOrderFifthHexDigitIgnored", "LayoutOrder=\"0x10FFF\"", false,
     [](const LayoutValues& l) { EXPECT_EQ(l.layoutOrder, 0x10FF); }},
    {"LayoutOrderDecimal", "LayoutOrder=\"12\"", false,
     [](const LayoutValues& l) { EXPECT_EQ(l.layoutOrder, 12); }},
    {"ZOrderHasNoHexForm", "Z_Order=\"0x10\"", false,
     [](const LayoutValues& l) { EXPECT_EQ(l.zOrder, 0); }},
    {"AbsoluteIsAnInteger", "XPositionAbs=\"12.7\" YSizeAbs=\"-3\"", false,
     [](const LayoutValues& l) {
         // 12.7 is truncated to 12, and -3 keeps its sign.
         EXPECT_EQ(l.xPosition.abs, 12.0);
         EXPECT_EQ(l.ySize.abs, -3.0);
     }},
    {"HiddenBelowTheTop", "IsVisible=\"False\" TabStop=\"3\"", false,
     [](const LayoutValues& l) {
         EXPECT_FALSE(l.isVisible);
         EXPECT_EQ(l.tabStop, 3);
     }},
    {"TopLevelIgnoresVisibilityAndTabStop", "IsVisible=\"False\" TabStop=\"3\"", true,
     [](const LayoutValues& l) {
         // At the top level IsVisible and TabStop are not read, so the defaults stay.
         EXPECT_TRUE(l.isVisible);
         EXPECT_EQ(l.tabStop, 0);
     }},
    {"ClipToParentLowerCaseIsFalse", "ClipToParent=\"true\"", false,
     [](const LayoutValues& l) { EXPECT_FALSE(l.clipToParent); }},
    {"PositionSelfIsAControlName", "XPositionToControl=\"Self\" YPositionToControl=\"Screen\"",
     false,
     [](const LayoutValues& l) {
         // For positions, "Self" is taken as a control name, and "Screen" means the parent.
         EXPECT_EQ(l.xPosition.toControl, Orv::kPositionToNamed);
         EXPECT_EQ(l.xPosition.toControlName, u"Self");
         EXPECT_EQ(l.yPosition.toControl, Orv::kPositionToParent);
     }},
    {"SizeSelfAndScreen", "XSizeToControl=\"Self\" YSizeToControl=\"Screen\"", false,
     [](const LayoutValues& l) {
         // For sizes, "Self" is its own kind with no name, and "Screen" again means the parent.
         EXPECT_EQ(l.xSize.toControl, Orv::kSizeToSelf);
         EXPECT_TRUE(l.xSize.toControlName.IsEmpty());
         EXPECT_EQ(l.ySize.toControl, Orv::kSizeToParent);
     }},
    {"SizeToSiblingAndActiveWindow",
     "XSizeToControl=\"labelValue\" YPositionToControl=\"Active Window\"", false,
     [](const LayoutValues& l) {
         EXPECT_EQ(l.xSize.toControl, Orv::kSizeToNamed);
         EXPECT_EQ(l.xSize.toControlName, u"labelValue");
         // "Active Window" for a position means the client.
         EXPECT_EQ(l.yPosition.toControl, Orv::kPositionToClient);
     }},
    {"Limits", "XMinSizeToControl=\"Self\" YMaxSizeToControl=\"Children\" YMaxSizeRel=\"0.5\"",
     false,
     [](const LayoutValues& l) {
         // For limits, "Self" leaves the flag false while "Children" sets it and keeps the name.
         EXPECT_FALSE(l.xMinSize.toControl);
         EXPECT_TRUE(l.yMaxSize.toControl);
         EXPECT_EQ(l.yMaxSize.toControlName, u"Children");
         EXPECT_FLOAT_EQ(l.yMaxSize.rel, 0.5f);
     }},
    {"OverflowKeywords", "TextOverflowXType=\"Wrap\" TextOverflowYType=\"Wrap\"", false,
     [](const LayoutValues& l) {
         // "Wrap" gives 2 for X but 0 for Y, whereas "Expand" gives 1 on both axes.
         EXPECT_EQ(l.textOverflowXType, 2);
         EXPECT_EQ(l.textOverflowYType, 0);
     }},
    {"OverflowExpand", "TextOverflowXType=\"Expand\" TextOverflowYType=\"Expand\"", false,
     [](const LayoutValues& l) {
         EXPECT_EQ(l.textOverflowXType, 1);
         EXPECT_EQ(l.textOverflowYType, 1);
     }},
    {"FloatsAndDocking",
     "XPlacementAnchor=\"0.5\" YPositionRel=\"1\" XIsDocked=\"True\" TextDecoration=\"u\"", false,
     [](const LayoutValues& l) {
         EXPECT_FLOAT_EQ(l.xPosition.placementAnchor, 0.5f);
         EXPECT_FLOAT_EQ(l.yPosition.rel, 1.0f);
         EXPECT_TRUE(l.xIsDocked);
         EXPECT_EQ(l.textDecoration, u"u");
     }},
};

// gtest finds PrintTo through the argument's namespace, so a failure shows the row's name instead
// of the bytes of the std::function.
void PrintTo(const LayoutCase& row, std::ostream* out)
{
    *out << row.name;
}

class SkinLayoutAttributes : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(SkinLayoutAttributes, AreReadIntoTheLayout)
{
    const LayoutCase& row = GetParam();
    LControlFactory factory(u"Quorvel");
    // On failure the factory's last error text is printed with the message.
    ASSERT_EQ(ParseSkin(factory, ProbeDocument(row)), S_OK) << Narrow(factory.GetLastErrorText());
    ASSERT_EQ(factory.GetSkins().GetCount(), 1u);
    const LControlDescriptor* root = factory.GetSkins().GetData()[0].Get();
    // The probe is found along the same path ProbeDocument built.
    const LControlDescriptor* probe =
        row.topLevel ? Child(root, u"probe") : Child(Child(root, u"holder"), u"probe");
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(probe->layout);
    row.check(*probe->layout);
}

// Row names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Documents, SkinLayoutAttributes, testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkinReader, TheDocumentElementIsIgnoredWhateverItsName)
{
    LControlFactory factory(u"Quorvel");
    const std::string document = "<Skin Name=\"outer\"><Skin Name=\"inner\"/></Skin>";
    // Length 0 here still parses the whole string up to its terminator, since the inner skin is
    // read; the outer Skin is taken as the document element and ignored.
    ASSERT_EQ(factory.ParseXml(document.c_str(), 0), S_OK);
    ASSERT_EQ(factory.GetSkins().GetCount(), 1u);
    EXPECT_EQ(factory.GetSkins().GetData()[0]->skin->name, u"inner");
}

TEST(SkinReader, ChildrenAreSortedByLayoutOrderButTopLevelKeepsDocumentOrder)
{
    LControlFactory factory(u"Quorvel");
    // Top-level children keep document order, z (5) before y (1); inside z the order becomes a
    // (1), b (2), c (0x3 = 3). The Application element supplies the root's class and name.
    ASSERT_EQ(ParseSkin(factory, R"(<Application Name="Tester"/><Skins><Skin Name="s">
        <SubControl Class="C" Name="z" LayoutOrder="5"><Skin Name="k">
          <SubControl Class="C" Name="c" LayoutOrder="0x3"/>
          <SubControl Class="C" Name="a" LayoutOrder="1"/>
          <SubControl Class="C" Name="b" LayoutOrder="2"/>
        </Skin></SubControl>
        <SubControl Class="C" Name="y" LayoutOrder="1"/>
      </Skin></Skins>)"),
              S_OK);
    const LControlDescriptor* root = factory.GetSkins().GetData()[0].Get();
    EXPECT_EQ(root->className, u"Application");
    EXPECT_EQ(root->name, u"Tester");
    ASSERT_EQ(root->subControls.GetCount(), 2u);
    EXPECT_EQ(root->subControls.GetData()[0]->name, u"z");
    EXPECT_EQ(root->subControls.GetData()[1]->name, u"y");
    const LControlDescriptor* z = root->subControls.GetData()[0].Get();
    ASSERT_EQ(z->subControls.GetCount(), 3u);
    EXPECT_EQ(z->subControls.GetData()[0]->name, u"a");
    EXPECT_EQ(z->subControls.GetData()[1]->name, u"b");
    EXPECT_EQ(z->subControls.GetData()[2]->name, u"c");
    // Parent links point at the descriptor the child was read into.
    EXPECT_EQ(z->subControls.GetData()[0]->parent, z);
    EXPECT_EQ(z->parent, root);
}

// A skin sets how many SubControls one control has and how many Skins a factory holds: each
// joins its list in a step that does not carry the ones already there every time.
TEST(SkinReader, SubControlsJoinTheirParentWithoutCarryingTheOthersEachTime)
{
    StorageMoves::ExpectLinearGrowth([](uint32_t count) {
        // A new parent for each count, so each run starts empty.
        RCPtr<LControlDescriptor> parent(new LControlDescriptor(u"C", u"parent", nullptr));
        const uint64_t carried = StorageMoves::CarriedWhileGrowing(
            count,
            [&](uint32_t index) {
                RCPtr<LControlDescriptor> child(
                    new LControlDescriptor(u"C", WideString::Format(u"c%u", index), parent.Get()));
                EXPECT_EQ(parent->AddSubControl(child), static_cast<int32_t>(index));
            },
            [&] { return static_cast<const void*>(&parent->subControls.GetAt(0)); });
        EXPECT_EQ(parent->subControls.GetCount(), count);
        EXPECT_EQ(parent->subControls.GetData()[count - 1]->name,
                  WideString::Format(u"c%u", count - 1));
        return carried;
    });
}

// Children go with their parent from the first to the last.
TEST(SkinReader, SubControlsAreReleasedFirstToLastWithTheirParent)
{
    struct Logged : LControlDescriptor
    {
        Logged(const char16_t* name, std::string& log)
            : LControlDescriptor(u"C", name, nullptr), log(log)
        {
        }
        // Appends the name on destruction, so `log` shows the order of release.
        ~Logged() override { log += Narrow(name); }
        std::string& log;
    };
    // Declared outside the block so it outlives the parent and its children.
    std::string log;
    {
        RCPtr<LControlDescriptor> parent(new LControlDescriptor(u"C", u"parent", nullptr));
        for (const char16_t* name : {u"a", u"b", u"c", u"d"}) {
            parent->AddSubControl(RCPtr<LControlDescriptor>(new Logged(name, log)));
        }
        // Nothing is released while the parent holds the children.
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(log, "abcd");
}

TEST(SkinReader, SkinsReadOneByOneDoNotCarryTheEarlierOnesEachTime)
{
    StorageMoves::ExpectLinearGrowth([](uint32_t count) {
        LControlFactory factory(u"Quorvel");
        const uint64_t carried = StorageMoves::CarriedWhileGrowing(
            count,
            [&](uint32_t index) {
                // Each parse on the same factory adds one skin to its list.
                EXPECT_EQ(ParseSkin(factory, "<Skins><Skin Name=\"s" + std::to_string(index) +
                                                 "\"/></Skins>"),
                          S_OK);
            },
            [&] { return static_cast<const void*>(factory.GetSkins().GetData()); });
        EXPECT_EQ(factory.GetSkins().GetCount(), count);
        EXPECT_EQ(factory.GetSkins().GetData()[count - 1]->skin->name,
                  WideString::Format(u"s%u", count - 1));
        return carried;
    });
}

TEST(SkinReader, FontsOfTopLevelAndNestedSkins)
{
    LControlFactory factory(u"Quorvel");
    // FontStyle reads hex as well ("0x3" gives 3). LookList="L" resolves to the list declared
    // above, and "none" leaves no list.
    ASSERT_EQ(ParseSkin(factory, R"(<LookLists><LookList Name="L" NumLooks="1"/></LookLists>
      <Skins><Skin Name="top" FontName="Arial" FontSize="9" FontStyle="0">
        <SubControl Class="C" Name="a" FontName="Tahoma" FontSize="1.5" FontSizeIsRelative="True"
                    FontInheritsFromParent="True" FontStyle="0x3">
          <Skin Name="sa" LookList="L"/></SubControl>
        <SubControl Class="C" Name="b" FontSizeIsRelative="True"><Skin Name="sb" LookList="none"/>
        </SubControl>
      </Skin></Skins>)"),
              S_OK);
    const LControlDescriptor* root = factory.GetSkins().GetData()[0].Get();
    EXPECT_EQ(root->skin->fontName, u"Arial");
    EXPECT_EQ(root->skin->fontSize, 9.0f);
    EXPECT_EQ(root->skin->fontStyle, 0);
    const Orv::LSkinDescriptor& a = *Child(root, u"a")->skin;
    EXPECT_EQ(a.fontName, u"Tahoma");
    EXPECT_FLOAT_EQ(a.fontSize, 1.5f);
    EXPECT_TRUE(a.fontSizeIsRelative);
    EXPECT_TRUE(a.fontInheritsFromParent);
    EXPECT_EQ(a.fontStyle, 3);
    EXPECT_EQ(a.lookList, factory.FindLookList(u"L"));
    const Orv::LSkinDescriptor& b = *Child(root, u"b")->skin;
    // Without a size the size is not relative either.
    EXPECT_FALSE(b.fontSizeIsRelative);
    EXPECT_TRUE(b.fontName.IsEmpty());
    EXPECT_EQ(b.fontStyle, -1);
    EXPECT_FALSE(b.lookList);
}

TEST(SkinReader, FontTranslationsApplyOnlyForTheCurrentLanguage)
{
    LControlFactory factory(u"Quorvel");
    // A new factory reads for English until string tables are loaded.
    ASSERT_EQ(factory.GetCurrentLanguage(), 9u);
    // Only mappings after a FontLocale that matches the current language count. "Before" precedes
    // any locale, and the 0x0011 block is for another language. Within the matching block the
    // first mapping for Arial wins over "Second". Both the skin and its child name Arial and both
    // get Verdana.
    ASSERT_EQ(ParseSkin(factory, R"(<Skins>
      <FontXLat Name="Arial" XLat="Before"/>
      <Skin Name="top" FontName="Arial">
        <FontLocale LCID="0x0011"/><FontXLat Name="Arial" XLat="MS Gothic"/>
        <FontLocale LCID="9"/><FontXLat Name="Arial" XLat="Verdana"/>
        <FontXLat Name="Arial" XLat="Second"/>
        <SubControl Class="C" Name="a" FontName="Arial"><Skin Name="sa"/></SubControl>
      </Skin></Skins>)"),
              S_OK);
    const LControlDescriptor* root = factory.GetSkins().GetData()[0].Get();
    EXPECT_EQ(root->skin->fontName, u"Verdana");
    EXPECT_EQ(Child(root, u"a")->skin->fontName, u"Verdana");
}

TEST(SkinReader, CreateParamsKeepTheirWholeText)
{
    LControlFactory factory(u"Quorvel");
    // The first value keeps its newline and decodes &amp;. The second "twice" replaces the first
    // in place. Entries with an empty or missing ID are dropped, leaving two.
    ASSERT_EQ(ParseSkin(factory,
                        "<Skins><Skin Name=\"s\"><SubControl Class=\"C\" Name=\"a\">"
                        "<CreateParamList>"
                        "<CreateParam ID=\"split\">first\nsecond &amp; third</CreateParam>"
                        "<CreateParam ID=\"twice\">old</CreateParam>"
                        "<CreateParam ID=\"twice\">new</CreateParam>"
                        "<CreateParam ID=\"\">nothing</CreateParam>"
                        "<CreateParam>no id</CreateParam>"
                        "</CreateParamList><Skin Name=\"k\"/></SubControl></Skin></Skins>"),
              S_OK);
    const LControlDescriptor* a = Child(factory.GetSkins().GetData()[0].Get(), u"a");
    ASSERT_TRUE(a->createParams);
    Orv::Array<Orv::Pair<WideString, WideString>> all;
    a->createParams->GetAllStrings(all);
    ASSERT_EQ(all.GetCount(), 2u);
    EXPECT_EQ(all.GetData()[0].first, u"split");
    EXPECT_EQ(Narrow(all.GetData()[0].second), "first\nsecond & third");
    EXPECT_EQ(all.GetData()[1].first, u"twice");
    EXPECT_EQ(all.GetData()[1].second, u"new");
}

TEST(SkinReader, BadSubControlFailsAndKeepsTheEnclosingDescriptors)
{
    // One form lacks Class and the other lacks Name; both sit inside "inner".
    for (const char* bad : {"<SubControl Name=\"noClass\"/>", "<SubControl Class=\"C\"/>"}) {
        LControlFactory factory(u"Quorvel");
        const std::string body = std::string(
                                     "<Skins><Skin Name=\"s\">"
                                     "<SubControl Class=\"C\" Name=\"outer\"><Skin "
                                     "Name=\"k\"><SubControl Class=\"C\" Name=\"inner\">") +
                                 bad + "</SubControl></Skin></SubControl></Skin></Skins>";
        EXPECT_EQ(ParseSkin(factory, body), E_FAIL) << bad;
        // The handler's error is not expat's.
        EXPECT_TRUE(factory.GetLastErrorText().IsEmpty());
        // Descriptors built before the fault stay in the factory: the skin, "outer" and "inner".
        ASSERT_EQ(factory.GetSkins().GetCount(), 1u);
        const LControlDescriptor* outer = Child(factory.GetSkins().GetData()[0].Get(), u"outer");
        ASSERT_NE(outer, nullptr);
        EXPECT_NE(Child(outer, u"inner"), nullptr);
    }
}

TEST(SkinReader, BadSubControlTextNamesTheReader)
{
    LControlFactory factory(u"Quorvel");
    try {
        factory.XMLStartElement(u"SubControl", Orv::XmlAttributes());
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // rfind with position 0 matches only at the start, so the check accepts any line number
        // after the fixed prefix.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Runtime Error : Bad Subcontrol Element : "
                             "Orv::LControlFactory::XMLStartElement : "
                             "ControlBase\\ControlFactory : Line ",
                             0),
                  0u)
            << error.what();
    }
}

TEST(SkinReader, TruncatedDocumentKeepsExpatsErrorAndLine)
{
    LControlFactory factory(u"Quorvel");
    const std::string document = "<Document>\n<Skins>\n<Skin Name=\"s\">\n<SubControl Class";
    EXPECT_EQ(factory.ParseXml(document.data(), document.size()), E_FAIL);
    EXPECT_EQ(Narrow(factory.GetLastErrorText()), "unclosed token");
    EXPECT_EQ(factory.GetLastErrorLine(), 4);
    // What was read before the fault stays.
    EXPECT_EQ(factory.GetSkins().GetCount(), 1u);

    // An empty document gives expat's own "no element found".
    EXPECT_EQ(factory.ParseXml("", 0), E_FAIL);
    EXPECT_EQ(Narrow(factory.GetLastErrorText()), "no element found");
}

std::string Nested(int depth)
{
    // Nested(2) gives two SubControls one inside the other, all named "n", under skin "s".
    std::string body = "<Skins><Skin Name=\"s\">";
    for (int level = 0; level < depth; ++level) {
        body += "<SubControl Class=\"C\" Name=\"n\">";
    }
    for (int level = 0; level < depth; ++level) {
        body += "</SubControl>";
    }
    return body + "</Skin></Skins>";
}

TEST(SkinReader, NestingIsLimited)
{
    LControlFactory deepest(u"Quorvel");
    // Exactly the limit parses; one more level fails, and so does a depth far beyond it.
    EXPECT_EQ(ParseSkin(deepest, Nested(LControlFactory::kMaxSubControlDepth)), S_OK);
    LControlFactory tooDeep(u"Quorvel");
    EXPECT_EQ(ParseSkin(tooDeep, Nested(LControlFactory::kMaxSubControlDepth + 1)), E_FAIL);
    LControlFactory farTooDeep(u"Quorvel");
    EXPECT_EQ(ParseSkin(farTooDeep, Nested(100000)), E_FAIL);
}

// A document type whose entities each name the one before: expat expands such a chain one
// nesting level at a time.
std::string EntityChain(int entities)
{
    // EntityChain(3) declares e0 as "x", then e1 as "&e0;" and e2 as "&e1;"; the skin name refers
    // to the last one.
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [\n<!ENTITY e0 \"x\">\n";
    for (int entity = 1; entity < entities; ++entity) {
        document +=
            "<!ENTITY e" + std::to_string(entity) + " \"&e" + std::to_string(entity - 1) + ";\">\n";
    }
    return document + "]>\n<Document><Skins><Skin Name=\"&e" + std::to_string(entities - 1) +
           ";\"/></Skins></Document>\n";
}

TEST(SkinReader, DocumentTypesAreRefusedWithTheirLine)
{
    struct Row
    {
        const char* name;
        std::string document;
        int32_t line;
    };
    const Row rows[] = {
        {"entity-chain", EntityChain(200000), 2},
        {"bare", "<?xml version=\"1.0\"?>\n\n<!DOCTYPE Document>\n<Document><Skins/></Document>",
         3},
        {"external", "<!DOCTYPE Document SYSTEM \"skin.dtd\"><Document/>", 1},
        {"after-comment", "<!-- a skin -->\n<!DOCTYPE D [<!ENTITY a \"b\">]><D/>", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LControlFactory factory(u"Quorvel");
        EXPECT_EQ(factory.ParseXml(row.document.data(), row.document.size()), E_FAIL);
        EXPECT_EQ(Narrow(factory.GetLastErrorText()),
                  "document type declarations are not accepted");
        EXPECT_EQ(factory.GetLastErrorLine(), row.line);
        // Refusal comes before any skin is read.
        EXPECT_EQ(factory.GetSkins().GetCount(), 0u);
    }
}

TEST(SkinReader, PredefinedAndCharacterReferencesStillRead)
{
    LControlFactory factory(u"Quorvel");
    // Only predefined entities and numeric character references appear, and they decode into the
    // name, as the expected value below shows.
    ASSERT_EQ(
        ParseSkin(factory, R"(<Skins><Skin Name="&lt;s&#x3E;&#65;&amp;&quot;&apos;"/></Skins>)"),
        S_OK)
        << Narrow(factory.GetLastErrorText());
    ASSERT_EQ(factory.GetSkins().GetCount(), 1u);
    EXPECT_EQ(Narrow(factory.GetSkins().GetData()[0]->skin->name), "<s>A&\"'");
}

TEST(SkinReader, ElementsWithoutContextAreSkipped)
{
    LControlFactory factory(u"Quorvel");
    // The SubControl outside any Skin is dropped, but its inner Skin becomes a top-level skin. The
    // bare Skin without a name adds none. FontXLat, CreateParam and LookLists found out of place
    // change nothing. The self-closed "lost" leaves "s" with no sub controls.
    ASSERT_EQ(ParseSkin(factory, R"(<SubControl Class="C" Name="outside"><Skin Name="inner"/>
      </SubControl><Skin/><FontXLat Name="a" XLat="b"/><CreateParam ID="x">y</CreateParam>
      <Skin Name="s"><LookLists/><SubControl Class="C" Name="lost"/></Skin>)"),
              S_OK);
    // The Skin inside the SubControl that had no Skin around it is a top-level one.
    ASSERT_EQ(factory.GetSkins().GetCount(), 2u);
    EXPECT_EQ(factory.GetSkins().GetData()[0]->skin->name, u"inner");
    EXPECT_EQ(factory.GetSkins().GetData()[0]->subControls.GetCount(), 0u);
    EXPECT_EQ(factory.GetSkins().GetData()[1]->subControls.GetCount(), 0u);
}

}  // namespace
