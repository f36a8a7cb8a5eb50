// The program's own skins built into trees of base controls: every class of the skin document
// creates a plain LControl through the creation sequence, and the tree must be the document's
// (names, nesting, children in ascending LayoutOrder, one look per look-list slot), with the
// labels of the control string tables and the skin's font. The document is read here on its own,
// with expat, so that the tree is not compared with what the skin reader made of it.

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ControlBase/DocumentBytes.h"
#include "ControlBase/LayoutEngine.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "ProductSkinPaintSupport.h"
#include "Renderer/Gdi/GDIRenderContextInfo.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "RootWindowSupport.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Win32Test/HeadlessWindow.h"
#include "cairo.h"

namespace {

using ControlTest::ControlFixture;
using ControlTest::ExpectNothingAlive;
using ControlTest::Narrow;
using Orv::LControl;
using Orv::RCPtr;
using ChildList = LControl::ChildControlList;

// One SubControl as the document writes it.
struct DocumentControl
{
    std::string name;
    std::string className;
    // Stays 0 when the SubControl has no LayoutOrder attribute, because Start parses "0" followed
    // by the attribute: a missing one gives "0", while "12" gives "012", which std::stoi reads as
    // 12.
    int layoutOrder = 0;
    std::string lookList;  // of its nested Skin; empty when it names none
    std::vector<DocumentControl> children;
};

// What the tests need from the skin document. DocumentReader fills it while expat parses, and it
// is only read afterwards.
struct SkinDocument
{
    std::vector<std::vector<DocumentControl>> skins;  // the top-level SubControls of each Skin
    // A later LookList with the same Name overwrites the earlier count.
    std::map<std::string, int> lookListSlots;         // NumLooks by LookList name
    // Each Class attribute of any SubControl in either skin, held once. SetUp registers every one
    // before anything is built.
    std::set<std::string> classNames;
};

// Turns expat's start and end callbacks into a SkinDocument. A stack of open SubControls mirrors
// the nesting. Each SubControl is attached to its parent, or to the current top-level Skin, only
// when its end tag closes it, so it already carries all its children.
class DocumentReader
{
public:
    explicit DocumentReader(SkinDocument& document) : document(document) {}

    // Static entry points with expat's callback signatures. The user pointer is the DocumentReader
    // given to XML_SetUserData, so the reader must outlive the parse.
    static void OnStart(void* user, const char* element, const char** attributes)
    {
        static_cast<DocumentReader*>(user)->Start(element, attributes);
    }
    static void OnEnd(void* user, const char* element)
    {
        static_cast<DocumentReader*>(user)->End(element);
    }

private:
    // expat passes attributes as a null-terminated array of alternating name and value pointers,
    // so the walk steps by two. Returns the first match, or an empty string when the name is
    // absent.
    static std::string Attribute(const char** attributes, const char* name)
    {
        for (int index = 0; attributes[index] != nullptr; index += 2) {
            if (std::strcmp(attributes[index], name) == 0) {
                return attributes[index + 1];
            }
        }
        return std::string();
    }

    // A Skin with no SubControl open starts a new top-level skin. A Skin nested inside a
    // SubControl only records its LookList on the innermost open SubControl.
    void Start(const std::string& element, const char** attributes)
    {
        if (element == "Skin") {
            if (open.empty()) {
                document.skins.emplace_back();
            } else {
                // If one SubControl holds several nested Skins, the LookList of the last one wins.
                open.back().lookList = Attribute(attributes, "LookList");
            }
        } else if (element == "SubControl") {
            DocumentControl control;
            control.name = Attribute(attributes, "Name");
            control.className = Attribute(attributes, "Class");
            control.layoutOrder = std::stoi("0" + Attribute(attributes, "LayoutOrder"));
            document.classNames.insert(control.className);
            // Only pushed here; End moves it to its parent once all its children are in.
            open.push_back(control);
        } else if (element == "LookList") {
            // NumLooks must be a number here: std::stoi throws when the attribute is missing or
            // not numeric.
            document.lookListSlots[Attribute(attributes, "Name")] =
                std::stoi(Attribute(attributes, "NumLooks"));
        }
    }

    // Only SubControl ends pop the stack, matching Start, which pushes only for SubControl.
    void End(const std::string& element)
    {
        if (element != "SubControl") {
            return;
        }
        // Moved out before the pop, so the children gathered while it was open go with it.
        DocumentControl closed = std::move(open.back());
        open.pop_back();
        // A SubControl with no enclosing SubControl belongs to the last top-level Skin started.
        // This requires that such a Skin was opened before it.
        if (open.empty()) {
            document.skins.back().push_back(std::move(closed));
        } else {
            open.back().children.push_back(std::move(closed));
        }
    }

    SkinDocument& document;
    // SubControls whose end tag has not been seen yet, innermost last.
    std::vector<DocumentControl> open;
};

// Reads the application's skin document and parses it in a single XML_Parse call with isFinal set.
// EXPECT rather than ASSERT still returns whatever was read, and SetUp's skin count check then
// reports the failure.
SkinDocument ReadProductSkins()
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Orv::ReadDocumentBytes(u"::APP_SKINS", bytes), Orv::DocumentRead::Done);
    SkinDocument document;
    DocumentReader reader(document);
    // XML_ParserFree is the deleter, so the parser is freed on every return path.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                        &XML_ParserFree);
    // The reader lives on this frame and the parse finishes before the return, so the user pointer
    // stays valid for every callback.
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &DocumentReader::OnStart, &DocumentReader::OnEnd);
    EXPECT_EQ(XML_Parse(parser.get(), reinterpret_cast<const char*>(bytes.data()),
                        static_cast<int>(bytes.size()), XML_TRUE),
              XML_STATUS_OK);
    return document;
}

// Linear search through one skin's top-level SubControls. at() throws for a skin index past the
// document, and null is returned when no control has the name.
const DocumentControl* FindTopLevel(const SkinDocument& document, size_t skin,
                                    const std::string& name)
{
    const DocumentControl* found = nullptr;
    for (const DocumentControl& control : document.skins.at(skin)) {
        if (control.name == name) {
            found = &control;  // the last of equal names, as the factory looks them up
        }
    }
    return found;
}

// The control against the document: name, looks, and children as a set of names in ascending
// LayoutOrder. Counts the controls compared.
void ExpectSameTree(const SkinDocument& document, const LControl& control,
                    const DocumentControl& expected, const std::string& path, int& compared)
{
    // Every call counts its control once, so after the top call the counter equals the number of
    // controls in the compared tree.
    ++compared;
    EXPECT_EQ(Narrow(control.GetName()), expected.name) << path;
    // A control whose lookList matches no LookList entry expects zero looks and zero weights.
    const auto slots = document.lookListSlots.find(expected.lookList);
    const uint32_t lookCount =
        slots == document.lookListSlots.end() ? 0u : static_cast<uint32_t>(slots->second);
    EXPECT_EQ(control.GetLooks().GetCount(), lookCount) << path;
    EXPECT_EQ(control.GetLookWeights().GetCount(), lookCount) << path;
    // Every look slot must hold a look, and only slot 0 starts with full weight. For example, a
    // LookList with NumLooks 3 expects weights 1, 0 and 0.
    for (uint32_t slot = 0; slot < control.GetLooks().GetCount(); ++slot) {
        EXPECT_TRUE(control.GetLooks().GetData()[slot]) << path << " look " << slot;
        EXPECT_EQ(control.GetLookWeights().GetAt(slot), slot == 0 ? 1.0f : 0.0f) << path;
    }

    const ChildList& children = control.GetChildren();
    // ASSERT leaves only this call, so a count mismatch skips this subtree while the caller goes
    // on with its other children.
    ASSERT_EQ(children.GetCount(), expected.children.size()) << path;
    // Multisets keep repeated names, so two document children sharing a name must both be built.
    std::multiset<std::string> expectedNames;
    for (const DocumentControl& child : expected.children) {
        expectedNames.insert(child.name);
    }
    std::multiset<std::string> builtNames;
    int previousOrder = INT32_MIN;
    // Children are walked in insertion order, and their document LayoutOrders must not decrease.
    // Orders 0, 5, 5, 10 pass, while 5 followed by 0 fails.
    for (uint32_t index = 0; index < children.GetCount(); ++index) {
        const LControl& child = *children.GetAt(index, ChildList::kInsertionOrder);
        builtNames.insert(Narrow(child.GetName()));
        EXPECT_EQ(child.GetParent().Get(), &control) << path;
        // Among children of equal name the last one matches, as in FindTopLevel.
        const DocumentControl* match = nullptr;
        for (const DocumentControl& candidate : expected.children) {
            if (candidate.name == Narrow(child.GetName())) {
                match = &candidate;
            }
        }
        ASSERT_NE(match, nullptr) << path << "/" << Narrow(child.GetName());
        EXPECT_GE(match->layoutOrder, previousOrder) << path << ": children out of LayoutOrder";
        previousOrder = match->layoutOrder;
        // The path grows by one name per level, e.g. "mainControl/viewDevice/labelVersionNumber",
        // so a failure names the control it concerns.
        ExpectSameTree(document, child, *match, path + "/" + match->name, compared);
    }
    // Equal counts and a match for every built name can still differ. For example, built names a,
    // a against document names a, b pass the loop but fail here.
    EXPECT_EQ(builtNames, expectedNames) << path;
}

// One FindChild per name, starting from root. An empty path returns root itself, and any missing
// step returns null. The result is a raw pointer, so the caller must keep the tree alive while
// using it.
const LControl* FindByPath(const LControl& root, const std::vector<const char16_t*>& path)
{
    const LControl* at = &root;
    for (const char16_t* name : path) {
        RCPtr<LControl> child = at->FindChild(name);
        if (!child) {
            return nullptr;
        }
        at = child.Get();
    }
    return at;
}

// Depth first in insertion order: every control must have a font with this name and size. The
// ASSERT stops at a control without a font and skips its subtree.
void ExpectEveryFont(const LControl& control, const char* name, float size)
{
    ASSERT_TRUE(control.GetFont()) << Narrow(control.GetName());
    EXPECT_EQ(Narrow(control.GetFont()->GetName()), name) << Narrow(control.GetName());
    EXPECT_EQ(control.GetFont()->GetSize(), size) << Narrow(control.GetName());
    for (uint32_t index = 0; index < control.GetChildren().GetCount(); ++index) {
        ExpectEveryFont(*control.GetChildren().GetAt(index, ChildList::kInsertionOrder), name,
                        size);
    }
}

// Loads the skins and control strings into the fixture's factory, reads the document
// independently, and registers every class it names. Build can only create a tree after that
// registration.
class ProductSkinTree : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        document = ReadProductSkins();
        // Exactly two top-level Skin elements are expected; the tests build skins 0 and 1.
        ASSERT_EQ(document.skins.size(), 2u);
        for (const std::string& className : document.classNames) {
            RegisterBase(Orv::WideString(className.c_str()).GetText());
        }
    }

    // Selects the skin by setting the factory's current index and creates mainControl with no
    // parent. The index stays set for any later creation through the factory.
    RCPtr<LControl> Build(int32_t skin)
    {
        factory->currentSkinIndex = skin;
        return factory->CreateControlByName(u"mainControl", nullptr);
    }

    SkinDocument document;
};

TEST_F(ProductSkinTree, BothSkinsBuildTheDocumentsTree)
{
    for (int32_t skin = 0; skin < 2; ++skin) {
        SCOPED_TRACE("skin " + std::to_string(skin));
        RCPtr<LControl> root = Build(skin);
        ASSERT_TRUE(root);
        const DocumentControl* expected =
            FindTopLevel(document, static_cast<size_t>(skin), "mainControl");
        ASSERT_NE(expected, nullptr);
        int compared = 0;
        ExpectSameTree(document, *root, *expected, "mainControl", compared);
        // A tree of 20 or fewer compared controls fails, so a nearly empty document read cannot
        // pass.
        EXPECT_GT(compared, 20);
        // Every live LControl must be one of the compared controls, so the build made no control
        // outside the tree.
        EXPECT_EQ(LControl::GetLiveCount(), compared);
        EXPECT_TRUE(root->IsCreated());
        EXPECT_FALSE(root->GetParent());
        // Dropping the only reference to the root must release the whole tree, which
        // ExpectNothingAlive checks.
        root = nullptr;
        ExpectNothingAlive();
    }
}

TEST_F(ProductSkinTree, LabelsComeFromTheControlsStringTablesAndFontsFromTheSkin)
{
    RCPtr<LControl> root = Build(0);
    ASSERT_TRUE(root);
    const LControl* version = FindByPath(*root, {u"viewDevice", u"labelVersionNumber"});
    const LControl* attached = FindByPath(*root, {u"viewDevice", u"labelAttachedState"});
    ASSERT_NE(version, nullptr);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(Narrow(version->GetText()), "N/A");
    EXPECT_EQ(Narrow(attached->GetText()), "Hardware Not Connected");
    // The label reaches the looks that show text.
    const RCPtr<Orv::LLook>& look = version->GetLooks().GetData()[0];
    ASSERT_TRUE(look && look->GetTextBlock());
    ExpectEveryFont(*root, "Arial", 9.0f);
}

TEST_F(ProductSkinTree, ReleasingTheRootLeavesNothingAfterASecondBuildAndAfterAChildLeaves)
{
    // Each of the two rounds must create looks, visual parts and cached bitmaps, and leave nothing
    // alive once the root goes. A second build therefore starts from nothing as well.
    for (int round = 0; round < 2; ++round) {
        RCPtr<LControl> root = Build(0);
        ASSERT_TRUE(root);
        EXPECT_GT(Orv::LLook::GetLiveCount(), 0);
        EXPECT_GT(Orv::LVisualPart::GetLiveCount(), 0);
        EXPECT_GT(Orv::GetBitmapCacheCount(), 0);
        root = nullptr;
        ExpectNothingAlive();
    }

    RCPtr<LControl> root = Build(1);
    RCPtr<LControl> view = root->FindChild(u"viewDevice");
    ASSERT_TRUE(view);
    // Detaching with a null parent returns 0 and removes the view from the root's children, so the
    // view's own reference alone keeps its subtree alive.
    EXPECT_EQ(view->SetParent(RCPtr<LControl>()), 0);
    EXPECT_FALSE(root->FindChild(u"viewDevice"));
    root = nullptr;
    EXPECT_GT(LControl::GetLiveCount(), 0) << "the view is still held";
    view = nullptr;
    ExpectNothingAlive();
}

// --- The tree laid out and painted into a window

using ProductSkinPaintTest::kWindowHeight;
using ProductSkinPaintTest::kWindowWidth;
using ProductSkinPaintTest::WindowOrigin;

// The control's window origin with its own width and height.
Orv::RectD WindowBox(const LControl& control)
{
    const Orv::PointD origin = WindowOrigin(control);
    return {origin.x, origin.y, control.GetRect().width, control.GetRect().height};
}

bool Contains(const Orv::RectD& box, double x, double y)
{
    // Half open: a box at x 10 with width 5 contains 14.5 but not 15, so adjacent boxes never
    // share a point.
    return x >= box.x && y >= box.y && x < box.Right() && y < box.Bottom();
}

// Compares each of the four bytes separately, alpha included. 0xFF102030 against 0xFF112031
// differs by at most 1 per byte and passes a tolerance of 2; a byte differing by 3 fails.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int difference =
            static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(difference) > tolerance) {
            return false;
        }
    }
    return true;
}

// The text box of the control's current look in window coordinates; empty without text.
Orv::RectD TextBox(const LControl& control)
{
    // -1 asks for the current look; text boxes are only compared for that look.
    const RCPtr<Orv::LLook> look = control.GetLook(-1);
    if (!look || !look->GetTextBlock() || control.GetText().IsEmpty()) {
        return {};
    }
    const Orv::PointD origin = WindowOrigin(control);
    // The text position is relative to the control, so it is shifted by the control's window
    // origin.
    const Orv::PointT<Orv::LongCoord> position = look->GetTextPosition();
    return {origin.x + position.x, origin.y + position.y,
            static_cast<double>(look->GetTextBlock()->GetBoxWidth()),
            static_cast<double>(look->GetTextBlock()->GetBoxHeight())};
}

// The visible controls in the order they paint, each with the window area it may paint in.
struct Painted
{
    const LControl* control;
    Orv::RectD area;
};

// Depth first in paint order, so later entries paint over earlier ones. A hidden control is left
// out together with its subtree. Each area is the window box clipped to the given clip. Children
// are clipped to the client area, except those docked on both axes, which get the parent's whole
// area.
void CollectPainted(const LControl& control, const Orv::RectD& clip, std::vector<Painted>& tree,
                    std::vector<const LControl*>& overlays)
{
    if (!control.IsVisible(false)) {
        return;
    }
    Orv::RectD area;
    // With no overlap the area is empty. The control stays in the list but owns no sampled pixel.
    if (!Orv::RectD::Intersect(area, WindowBox(control), clip)) {
        area = {};
    }
    tree.push_back({&control, area});
    const Orv::RectD client = control.GetClientRect(-1);
    const Orv::PointD origin = WindowOrigin(control);
    Orv::RectD clientArea{origin.x + client.x, origin.y + client.y, client.width, client.height};
    Orv::RectD::Intersect(clientArea, clientArea, area);
    const ChildList& children = control.GetChildren();
    for (uint32_t index = 0; index < children.GetCount(); ++index) {
        const LControl& child = *children.GetAt(index, ChildList::kPaintOrder);
        // A child with no layout counts as clipped to its parent. Visible children that do not
        // clip are set aside as overlays and collected later against the whole window.
        if (!child.GetLayout() || child.GetLayout()->clipToParent) {
            const bool docked =
                child.GetLayout() && child.GetLayout()->xIsDocked && child.GetLayout()->yIsDocked;
            CollectPainted(child, docked ? area : clientArea, tree, overlays);
        } else if (child.IsVisible(false)) {
            overlays.push_back(&child);
        }
    }
}

// The renderer keeps the bitmaps it drew cached until it goes; the fixture checks them then.
void ExpectNoControlAlive()
{
    // Unlike ExpectNothingAlive, it leaves the bitmap cache count out.
    EXPECT_EQ(LControl::GetLiveCount(), 0);
    EXPECT_EQ(Orv::LLook::GetLiveCount(), 0);
    EXPECT_EQ(Orv::LVisualPart::GetLiveCount(), 0);
}

// The tree fixture plus a paint surface. The surface opens after the skins are loaded and closes
// before the tree fixture tears down, in reverse order.
class ProductSkinPaint : public ProductSkinTree, protected ProductSkinPaintTest::PaintSurface
{
protected:
    void SetUp() override
    {
        ProductSkinTree::SetUp();
        OpenSurface();
    }

    void TearDown() override
    {
        CloseSurface();
        ProductSkinTree::TearDown();
    }
};

// Pre-order search in insertion order that includes the control itself; it returns the first
// control with the name.
const LControl* FindNamed(const LControl& control, const char* name)
{
    if (Narrow(control.GetName()) == name) {
        return &control;
    }
    for (uint32_t index = 0; index < control.GetChildren().GetCount(); ++index) {
        if (const LControl* found =
                FindNamed(*control.GetChildren().GetAt(index, ChildList::kInsertionOrder), name)) {
            return found;
        }
    }
    return nullptr;
}

// Shrinks the area by one pixel on each side: 10, 10, 20 x 5 becomes 11, 11, 18 x 3. An area
// narrower than 2 pixels gets a negative width and then contains no point.
Orv::RectD Inner(const Orv::RectD& area)
{
    return {area.x + 1, area.y + 1, area.width - 2, area.height - 2};
}

// Converts a window pixel to the control's coordinates and asks the current look (-1) for its
// colour there. The call is made on a non-const control.
uint32_t LookColourAt(const LControl& control, int x, int y)
{
    const Orv::PointD origin = WindowOrigin(control);
    return const_cast<LControl&>(control).GetLookColorAt(
        {static_cast<Orv::LongCoord>(x - origin.x), static_cast<Orv::LongCoord>(y - origin.y)}, -1);
}

// Every sampled pixel shows the look colour of the last control that paints there, unless the
// look is not opaque there or the point lies in a text box; a hidden control owns no pixel.
void ExpectLookColoursEverywhere(const std::vector<uint32_t>& pixels, const LControl& root,
                                 std::map<std::string, int>& comparedByControl)
{
    std::vector<Painted> tree;
    std::vector<const LControl*> overlays;
    CollectPainted(root, Orv::RectD{0, 0, kWindowWidth, kWindowHeight}, tree, overlays);
    // Overlays are collected after the whole tree, so they come last and count as painting over
    // what they overlap.
    for (const LControl* overlay : overlays) {
        CollectPainted(*overlay, Orv::RectD{0, 0, kWindowWidth, kWindowHeight}, tree, overlays);
    }
    std::vector<Orv::RectD> textBoxes;
    for (const Painted& painted : tree) {
        const Orv::RectD box = TextBox(*painted.control);
        if (box.width > 0) {
            textBoxes.push_back(box);
        }
    }
    int mismatches = 0;
    // Samples every third pixel from 1 on both axes; a width of 1024 gives x = 1, 4, …, 1021.
    for (int y = 1; y < kWindowHeight; y += 3) {
        for (int x = 1; x < kWindowWidth; x += 3) {
            // Tests the pixel's centre, so a box edge at a whole coordinate never splits a sample.
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            bool onEdge = false;
            for (const Painted& painted : tree) {
                // Only pixels away from every edge, where rounding cannot change the owner.
                onEdge = onEdge ||
                         (Contains(painted.area, cx, cy) && !Contains(Inner(painted.area), cx, cy));
            }
            if (onEdge ||
                std::any_of(textBoxes.begin(), textBoxes.end(),
                            [&](const Orv::RectD& box) { return Contains(box, cx, cy); })) {
                continue;
            }
            // The last control painted there whose look is not clear there shows; a look partly
            // clear there blends, which is not compared.
            const Painted* owner = nullptr;
            uint32_t expected = 0;
            // Searches from the last painted entry backwards. A look that is fully clear there
            // (alpha 0) passes the point on to the control beneath.
            for (auto at = tree.rbegin(); at != tree.rend(); ++at) {
                if (!Contains(Inner(at->area), cx, cy)) {
                    continue;
                }
                expected = LookColourAt(*at->control, x, y);
                if ((expected >> 24) != 0) {
                    owner = &*at;
                    break;
                }
            }
            // Skips a point with no owner, and a point where the owner's alpha is between 1 and
            // 254 and so blends with what lies beneath.
            if (owner == nullptr || (expected >> 24) != 0xFF) {
                continue;
            }
            // Where an image changes colour within a pixel, stretching may pick either side.
            bool flat = true;
            // The owner's look must have one colour over the 3 x 3 neighbourhood, or the point is
            // not compared.
            for (int dy = -1; dy <= 1 && flat; ++dy) {
                for (int dx = -1; dx <= 1 && flat; ++dx) {
                    flat = LookColourAt(*owner->control, x + dx, y + dy) == expected;
                }
            }
            if (!flat) {
                continue;
            }
            // The pixels are row-major with kWindowWidth per row.
            const uint32_t shown = pixels[static_cast<size_t>(y) * kWindowWidth + x];
            const std::string name = Narrow(owner->control->GetName());
            ++comparedByControl[name];
            // Each mismatch is counted, but only the first 10 are reported, to keep failure output
            // short.
            if (!Near(shown, expected, 2) && ++mismatches <= 10) {
                ADD_FAILURE() << name << " at (" << x << ", " << y << "): shows " << std::hex
                              << shown << ", its look " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ProductSkinPaint, BothSkinsPaintTheirLooksTextsAndNothingHidden)
{
    for (int32_t skin = 0; skin < 2; ++skin) {
        SCOPED_TRACE("skin " + std::to_string(skin));
        RCPtr<LControl> root = Build(skin);
        ASSERT_TRUE(root);
        LayOut(*root, kWindowWidth, kWindowHeight);
        // The sampling treats window coordinates as surface pixels, so the root must sit at the
        // surface origin.
        ASSERT_EQ(root->GetRect().x, 0);
        ASSERT_EQ(root->GetRect().y, 0);
        PaintAll(*root);
        const std::vector<uint32_t> pixels = Pixels();
        WritePng(pixels, "product-skin-" + std::to_string(skin) + ".png");

        std::map<std::string, int> compared;
        ExpectLookColoursEverywhere(pixels, *root, compared);
        // Each of these controls must own at least one compared pixel, so the check cannot pass by
        // skipping them all.
        for (const char* name :
             {"viewDevice", "buttonSupport", "comboBoxBuffer", "comboBoxSampleRate"}) {
            EXPECT_GT(compared[name], 0) << name;
        }
        // The clock source's closed look is clear: what lies beneath shows through it.
        const LControl* clockSource = FindNamed(*root, "comboBoxClockSource");
        ASSERT_NE(clockSource, nullptr);
        // (10, 10) is in the control's own coordinates.
        EXPECT_TRUE(const_cast<LControl*>(clockSource)->IsTransparentAt(10, 10));
        EXPECT_EQ(compared.count("comboBoxClockSource"), 0u);
        // A hidden control must be invisible and own no compared pixel.
        for (const char* name : {"listBox", "labelBufferSizePow2", "labelInputLatency"}) {
            const LControl* hidden = FindNamed(*root, name);
            ASSERT_NE(hidden, nullptr);
            EXPECT_FALSE(hidden->IsVisible(true)) << name;
            EXPECT_EQ(compared.count(name), 0u) << name;
        }

        // Each visible label's text shows in its text colour inside its text box.
        std::vector<Painted> tree;
        std::vector<const LControl*> overlays;
        CollectPainted(*root, Orv::RectD{0, 0, kWindowWidth, kWindowHeight}, tree, overlays);
        int labels = 0;
        for (const Painted& painted : tree) {
            const LControl& control = *painted.control;
            const Orv::RectD box = TextBox(control);
            const RCPtr<Orv::LLook> look = control.GetLook(-1);
            // Skips controls without text, hidden ones, and those whose text foreground is not a
            // flat colour fill.
            if (box.width <= 0 || !control.IsVisible(true) || !look->GetTextForegroundPart() ||
                !look->GetTextForegroundPart()->IsColorFill()) {
                continue;
            }
            Orv::RectD visible;
            if (!Orv::RectD::Intersect(visible, box, painted.area)) {
                continue;
            }
            // Reads the flat fill at (0, 0) as the ink colour of the whole text.
            const uint32_t ink =
                look->GetTextForegroundPart()->GetColorAtPoint(Orv::PointT<Orv::LongCoord>{0, 0});
            int inked = 0;
            for (int y = static_cast<int>(visible.y); y < static_cast<int>(visible.Bottom()); ++y) {
                for (int x = static_cast<int>(visible.x); x < static_cast<int>(visible.Right());
                     ++x) {
                    // Tolerance 24 per byte allows for antialiased glyph edges; each matching
                    // pixel adds 1 through the bool.
                    inked += Near(pixels[static_cast<size_t>(y) * kWindowWidth + x], ink, 24);
                }
            }
            EXPECT_GT(inked, 0) << Narrow(control.GetName()) << " " << Narrow(control.GetText());
            ++labels;
        }
        // At least four labels must have had their ink found, so the check cannot pass on an empty
        // list.
        EXPECT_GE(labels, 4);
        root = nullptr;
        ExpectNoControlAlive();
    }
}

TEST_F(ProductSkinPaint, APaintOfOneLabelsBoxChangesNothingElse)
{
    RCPtr<LControl> root = Build(0);
    ASSERT_TRUE(root);
    LayOut(*root, kWindowWidth, kWindowHeight);
    PaintAll(*root);
    const std::vector<uint32_t> before = Pixels();

    LControl* label = const_cast<LControl*>(FindNamed(*root, "labelVersionNumber"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->IsVisible(true));
    EXPECT_TRUE(label->ChangeText(u"WWWWWWWW", false));
    Orv::RectD box = WindowBox(*label);
    // The box is rounded to whole pixels. The dirty region is that rounded box, and the change
    // count below tests against the same box.
    box.RoundEdges();
    const Orv::RectT<Orv::LongCoord> whole = box.ToLong();
    Orv::RectRegion dirty;
    // AddRect takes edges (left, top, right, bottom), so the width and height are added to the
    // origin.
    dirty.AddRect(whole.x, whole.y, whole.x + whole.width, whole.y + whole.height);
    // Repaints only the dirty region; every pixel outside it must keep its first paint.
    Paint(*root, dirty);
    const std::vector<uint32_t> after = Pixels();

    int changedInside = 0;
    int changedOutside = 0;
    for (int y = 0; y < kWindowHeight; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * kWindowWidth + x;
            if (before[at] == after[at]) {
                continue;
            }
            if (Contains(box, x + 0.5, y + 0.5)) {
                ++changedInside;
            } else {
                ++changedOutside;
            }
        }
    }
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);
    root = nullptr;
    ExpectNoControlAlive();
}

// The skin painted through a root window against the off-screen paint above, pixel for pixel
// over the whole surface, each on a surface of its own. The root window makes its root control
// fill the client area, so the off-screen tree is laid out the same way: with the document's own
// placement where the host's client area is the skin's size (the pixels the first paint test
// writes), filled to the window where a window without host keeps its 1024 x 768.
TEST_F(ProductSkinPaint, ThroughARootWindowItPaintsTheOffScreenPixels)
{
    // One layout case. client is the size for both paths. hosted chooses whether the root window
    // gets the recording host. fillReference makes the off-screen tree fill the client area.
    struct Case
    {
        const char* name;
        Orv::PointL client;
        bool hosted;
        bool fillReference;
    };
    const Case cases[] = {
        {"hosted at the skin's own 480 x 400", {480, 400}, true, false},
        {"without host, 1024 x 768", {kWindowWidth, kWindowHeight}, false, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh surface for each paint, so pixels left by an earlier paint cannot match by
        // chance.
        ReopenSurface();
        RCPtr<LControl> reference = Build(0);
        ASSERT_TRUE(reference);
        // Without a host, the root control is made to size to the client area at full scale on
        // both axes, with default positions, so it fills the surface as the root window's root
        // does.
        if (row.fillReference) {
            Orv::AxisPositionSpec position;
            Orv::AxisSizeSpec fill;
            fill.reference = Orv::kSizeToClient;
            fill.rel = 1.0f;
            reference->SetLayoutPlacement(position, fill, position, fill);
        }
        LayOut(*reference, row.client.x, row.client.y);
        ASSERT_EQ(reference->GetRect().width, row.client.x);
        ASSERT_EQ(reference->GetRect().height, row.client.y);
        PaintAll(*reference);
        const std::vector<uint32_t> offScreen = Pixels();
        reference = nullptr;

        ReopenSurface();
        RootWindowTest::RecordingServices host;
        host.client = row.client;
        host.focused = false;
        RCPtr<Orv::LRootWindow> rootWindow = Orv::LRootWindow::Create(
            RCPtr<Orv::LRenderer>(renderer.Get()), row.hosted ? &host : nullptr);
        ASSERT_EQ(rootWindow->SetRootControlByName(Orv::WideString(u"mainControl")), S_OK);
        // The root window lays its root control out to this client size, which the next checks
        // confirm.
        rootWindow->OnClientSizeChanged(row.client);
        const LControl* root = rootWindow->GetRootControl().Get();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetRect().width, row.client.x);
        EXPECT_EQ(root->GetRect().height, row.client.y);
        rootWindow->PaintContext(context, Orv::RectL{});
        const std::vector<uint32_t> throughWindow = Pixels();
        WritePng(throughWindow, "product-skin-window-" + std::to_string(row.client.x) + "x" +
                                    std::to_string(row.client.y) + ".png");

        int differing = 0;
        Orv::RectL first{};
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * kWindowWidth + x;
                // differing++ == 0 holds only for the first differing pixel, so first records
                // where the differences start.
                if (offScreen[at] != throughWindow[at] && differing++ == 0) {
                    first = Orv::RectL{x, y, 1, 1};
                }
            }
        }
        EXPECT_EQ(differing, 0) << "first at (" << first.x << ", " << first.y << ")";
        // Back references are dropped before the last reference goes, and only then must no
        // control remain alive.
        EXPECT_EQ(rootWindow->DropBackReferences(), S_OK);
        rootWindow = nullptr;
        ExpectNoControlAlive();
    }
}

// The same skin as the root control of a 1024 x 768 window without host: one label's repaint
// stays inside its box, and the window's release takes the tree with it.
TEST_F(ProductSkinPaint, AsARootWindowsTreeItRepaintsOnlyWhatChangedAndGoesWithTheWindow)
{
    // Set before the root window creates mainControl by name, so skin 0 is the one built.
    factory->currentSkinIndex = 0;
    RCPtr<Orv::LRootWindow> rootWindow =
        Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(renderer.Get()), nullptr);
    ASSERT_EQ(rootWindow->SetRootControlByName(Orv::WideString(u"mainControl")), S_OK);
    RCPtr<LControl> root = rootWindow->GetRootControl();
    ASSERT_TRUE(root);
    LayOut(*root, kWindowWidth, kWindowHeight);
    // The whole window is invalidated first, so the first paint covers every pixel.
    rootWindow->InvalidateRect(Orv::RectL{0, 0, kWindowWidth, kWindowHeight});
    rootWindow->PaintContext(context, Orv::RectL{});
    const std::vector<uint32_t> throughWindow = Pixels();

    LControl* label = const_cast<LControl*>(FindNamed(*root, "labelVersionNumber"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->ChangeText(u"WWWWWWWW", false));
    // Invalidates the label's own rectangle in its own coordinates. The next PaintContext then
    // repaints only what that rectangle touches.
    label->InvalidateRect(Orv::RectD{0, 0, label->GetRect().width, label->GetRect().height}, true);
    rootWindow->PaintContext(context, Orv::RectL{});
    const std::vector<uint32_t> after = Pixels();
    Orv::RectD box = WindowBox(*label);
    box.RoundEdges();
    int changedInside = 0;
    int changedOutside = 0;
    for (int y = 0; y < kWindowHeight; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * kWindowWidth + x;
            if (throughWindow[at] != after[at]) {
                // The ternary picks which counter to increment.
                ++(Contains(box, x + 0.5, y + 0.5) ? changedInside : changedOutside);
            }
        }
    }
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);

    // The tree's references held by the test go first and the window's back references are
    // dropped. Releasing the window must then leave no control alive.
    label = nullptr;
    root = nullptr;
    EXPECT_EQ(rootWindow->DropBackReferences(), S_OK);
    rootWindow = nullptr;
    ExpectNoControlAlive();
}

}  // namespace
