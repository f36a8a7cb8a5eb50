// The control-tree vocabulary of a skin: Skin, SubControl with its layout and font attributes,
// fonts per locale and create parameters.

#include <algorithm>
#include <iterator>

#include "ControlBase/ControlFactory.h"
#include "ObjectBase/Exception.h"

namespace Orv {

namespace {

// The class name of the root descriptor that OnSkin makes for a top-level Skin. OnSubControl
// compares a parent's class with it to recognise a child of that root.
const char16_t kApplicationClass[] = u"Application";

// Maps a position keyword to its constant. Any other text names a control, and only then is name
// written: "OKButton" gives kPositionToNamed with name "OKButton", while "Screen" gives
// kPositionToParent and leaves name as it was.
int32_t PositionReferenceOf(const WideString& text, WideString& name)
{
    if (text == u"Parent" || text == u"Screen") {
        return kPositionToParent;
    }
    if (text == u"Client" || text == u"Active Window") {
        return kPositionToClient;
    }
    name = text;
    return kPositionToNamed;
}

// Works like PositionReferenceOf, with "Self" as one more keyword.
int32_t SizeReferenceOf(const WideString& text, WideString& name)
{
    if (text == u"Parent" || text == u"Screen") {
        return kSizeToParent;
    }
    if (text == u"Client" || text == u"Active Window") {
        return kSizeToClient;
    }
    if (text == u"Self") {
        return kSizeToSelf;
    }
    name = text;
    return kSizeToNamed;
}

// Sets only the reference of a position; its Rel, Abs and anchor values come from their own
// attributes.
void ReadPosition(LayoutPosition& position, const WideString& text)
{
    position.toControl = PositionReferenceOf(text, position.toControlName);
}

void ReadSize(LayoutSize& size, const WideString& text)
{
    size.toControl = SizeReferenceOf(text, size.toControlName);
}

// A limit refers to the control itself only for "Self", and then the stored name is left as it
// was. Any other text, including "Parent" and "Client", is stored as the name of a control.
void ReadLimit(LayoutLimit& limit, const WideString& text)
{
    limit.toControl = !(text == u"Self");
    if (limit.toControl) {
        limit.toControlName = text;
    }
}

// Clip, Expand and Wrap give 0, 1 and 2; any other text leaves the type as it was.
void ReadOverflowX(int32_t& type, const WideString& text)
{
    if (text == u"Clip") {
        type = 0;
    } else if (text == u"Expand") {
        type = 1;
    } else if (text == u"Wrap") {
        type = 2;
    }
}

// Only Clip and Expand are read for the vertical overflow; Wrap and unknown text change nothing.
void ReadOverflowY(int32_t& type, const WideString& text)
{
    if (text == u"Clip") {
        type = 0;
    } else if (text == u"Expand") {
        type = 1;
    }
}

// One layout attribute of a SubControl and how its text becomes the field.
struct LayoutAttribute
{
    const char16_t* name;
    // A plain function pointer: the table's lambdas capture nothing, so they convert to it.
    void (*read)(LayoutValues& layout, const WideString& text);
    bool skippedAtTopLevel;  // ignored for the children of a top-level Skin
};

// Each entry writes only its own fields, so the order of the table does not matter. The parser
// differs by field. LayoutOrder uses ParseNumber, which also reads "0x" hexadecimal, while
// Z_Order, TabStop and the Abs values use ParseInteger; so "0x10" gives 16 as a LayoutOrder but 0
// as a Z_Order. Booleans are true only for "True". Only IsVisible and TabStop are skipped at top
// level.
const LayoutAttribute kLayoutAttributes[] = {
    {u"ClipToParent", [](LayoutValues& l, const WideString& t) { l.clipToParent = ParseBool(t); },
     false},
    {u"IsVisible", [](LayoutValues& l, const WideString& t) { l.isVisible = ParseBool(t); }, true},
    {u"XIsDocked", [](LayoutValues& l, const WideString& t) { l.xIsDocked = ParseBool(t); }, false},
    {u"YIsDocked", [](LayoutValues& l, const WideString& t) { l.yIsDocked = ParseBool(t); }, false},
    {u"Z_Order", [](LayoutValues& l, const WideString& t) { l.zOrder = ParseInteger(t); }, false},
    {u"TabStop", [](LayoutValues& l, const WideString& t) { l.tabStop = ParseInteger(t); }, true},
    {u"LayoutOrder", [](LayoutValues& l, const WideString& t) { l.layoutOrder = ParseNumber(t); },
     false},
    {u"XPlacementAnchor",
     [](LayoutValues& l, const WideString& t) { l.xPosition.placementAnchor = ParseFloat(t); },
     false},
    {u"YPlacementAnchor",
     [](LayoutValues& l, const WideString& t) { l.yPosition.placementAnchor = ParseFloat(t); },
     false},
    {u"XPositionToControl",
     [](LayoutValues& l, const WideString& t) { ReadPosition(l.xPosition, t); }, false},
    {u"YPositionToControl",
     [](LayoutValues& l, const WideString& t) { ReadPosition(l.yPosition, t); }, false},
    {u"XSizeToControl", [](LayoutValues& l, const WideString& t) { ReadSize(l.xSize, t); }, false},
    {u"YSizeToControl", [](LayoutValues& l, const WideString& t) { ReadSize(l.ySize, t); }, false},
    {u"XMinSizeToControl", [](LayoutValues& l, const WideString& t) { ReadLimit(l.xMinSize, t); },
     false},
    {u"YMinSizeToControl", [](LayoutValues& l, const WideString& t) { ReadLimit(l.yMinSize, t); },
     false},
    {u"XMaxSizeToControl", [](LayoutValues& l, const WideString& t) { ReadLimit(l.xMaxSize, t); },
     false},
    {u"YMaxSizeToControl", [](LayoutValues& l, const WideString& t) { ReadLimit(l.yMaxSize, t); },
     false},
    {u"XPositionRel", [](LayoutValues& l, const WideString& t) { l.xPosition.rel = ParseFloat(t); },
     false},
    {u"YPositionRel", [](LayoutValues& l, const WideString& t) { l.yPosition.rel = ParseFloat(t); },
     false},
    {u"XSizeRel", [](LayoutValues& l, const WideString& t) { l.xSize.rel = ParseFloat(t); }, false},
    {u"YSizeRel", [](LayoutValues& l, const WideString& t) { l.ySize.rel = ParseFloat(t); }, false},
    {u"XMinSizeRel", [](LayoutValues& l, const WideString& t) { l.xMinSize.rel = ParseFloat(t); },
     false},
    {u"YMinSizeRel", [](LayoutValues& l, const WideString& t) { l.yMinSize.rel = ParseFloat(t); },
     false},
    {u"XMaxSizeRel", [](LayoutValues& l, const WideString& t) { l.xMaxSize.rel = ParseFloat(t); },
     false},
    {u"YMaxSizeRel", [](LayoutValues& l, const WideString& t) { l.yMaxSize.rel = ParseFloat(t); },
     false},
    {u"XPositionAbs",
     [](LayoutValues& l, const WideString& t) { l.xPosition.abs = ParseInteger(t); }, false},
    {u"YPositionAbs",
     [](LayoutValues& l, const WideString& t) { l.yPosition.abs = ParseInteger(t); }, false},
    {u"XSizeAbs", [](LayoutValues& l, const WideString& t) { l.xSize.abs = ParseInteger(t); },
     false},
    {u"YSizeAbs", [](LayoutValues& l, const WideString& t) { l.ySize.abs = ParseInteger(t); },
     false},
    {u"XMinSizeAbs", [](LayoutValues& l, const WideString& t) { l.xMinSize.abs = ParseInteger(t); },
     false},
    {u"YMinSizeAbs", [](LayoutValues& l, const WideString& t) { l.yMinSize.abs = ParseInteger(t); },
     false},
    {u"XMaxSizeAbs", [](LayoutValues& l, const WideString& t) { l.xMaxSize.abs = ParseInteger(t); },
     false},
    {u"YMaxSizeAbs", [](LayoutValues& l, const WideString& t) { l.yMaxSize.abs = ParseInteger(t); },
     false},
    {u"TextDecoration", [](LayoutValues& l, const WideString& t) { l.textDecoration = t; }, false},
    {u"TextOverflowXType",
     [](LayoutValues& l, const WideString& t) { ReadOverflowX(l.textOverflowXType, t); }, false},
    {u"TextOverflowYType",
     [](LayoutValues& l, const WideString& t) { ReadOverflowY(l.textOverflowYType, t); }, false},
};

}  // namespace

// Counts the parent links from the descriptor up to the root. The root itself, or null, gives 0,
// and a SubControl under a SubControl under the root gives 2.
int32_t LControlFactory::DepthOf(const LControlDescriptor* descriptor) const
{
    int32_t depth = 0;
    for (; descriptor != nullptr && descriptor->parent != nullptr;
         descriptor = descriptor->parent) {
        ++depth;
    }
    return depth;
}

// A Skin without a Name is ignored entirely. Outside any descriptor, a Skin opens a new top-level
// skin: an Application root named after the application is added to skins and becomes current, the
// font comes from the element's own attributes, and the font translations of the previous
// top-level skin are dropped. Inside a SubControl, the skin belongs to that SubControl and takes
// the font settings its element left in pendingFont. The font name is translated when a FontXLat
// for it came earlier, and the skin also gets the LookList it names.
void LControlFactory::OnSkin(const XmlAttributes& attributes)
{
    WideString name;
    if (!ReadStringAttribute(attributes, u"Name", name)) {
        return;
    }
    RCPtr<LSkinDescriptor> skin(new LSkinDescriptor(name));
    if (!currentControl) {
        RCPtr<LControlDescriptor> root(
            new LControlDescriptor(kApplicationClass, GetApplicationName(), nullptr));
        currentSkinIndex = skins.AddItem(root);
        currentControl = root;
        ReadStringAttribute(attributes, u"FontName", skin->fontName);
        ReadFloatAttribute(attributes, u"FontSize", skin->fontSize);
        ReadIntAttribute(attributes, u"FontStyle", skin->fontStyle);
        fontTranslations.clear();
    } else {
        const auto translation = fontTranslations.find(pendingFont.name);
        skin->fontName =
            translation != fontTranslations.end() ? translation->second : pendingFont.name;
        skin->fontSize = pendingFont.size;
        skin->fontStyle = pendingFont.style;
        skin->fontInheritsFromParent = pendingFont.inheritsFromParent;
        skin->fontSizeIsRelative = pendingFont.sizeIsRelative;
        WideString lookListName;
        if (ReadStringAttribute(attributes, u"LookList", lookListName)) {
            skin->lookList = FindLookList(lookListName);
        }
    }
    currentControl->SetSkin(skin);
}

// Only the end of the top-level Skin, whose root is what GetCurrentSkin returns, clears
// currentControl; a Skin nested in a SubControl leaves that to OnSubControlEnd.
void LControlFactory::OnSkinEnd()
{
    if (currentControl && currentControl == GetCurrentSkin()) {
        currentControl = nullptr;
    }
}

// An absent LCID leaves the previous locale in force; the value may be decimal or "0x"
// hexadecimal.
void LControlFactory::OnFontLocale(const XmlAttributes& attributes)
{
    int32_t lcid = 0;
    if (ReadIntAttribute(attributes, u"LCID", lcid)) {
        fontLocale = lcid;
    }
}

// Keeps a translation only when both names are given and a FontLocale read earlier matches
// currentLanguage. If a name already has a translation, the first one stays in the map. The
// current skin's font is renamed at once, because OnSkin translated only with the entries known
// when it ran.
void LControlFactory::OnFontXLat(const XmlAttributes& attributes)
{
    WideString name;
    WideString translation;
    if (!ReadStringAttribute(attributes, u"Name", name) ||
        !ReadStringAttribute(attributes, u"XLat", translation)) {
        return;
    }
    if (!fontLocale || static_cast<uint32_t>(*fontLocale) != currentLanguage) {
        return;
    }
    fontTranslations.try_emplace(name, translation);
    if (currentControl && currentControl->skin && currentControl->skin->fontName == name) {
        currentControl->skin->fontName = translation;
    }
}

// Adds a descriptor for the SubControl under the current one, with its layout read through the
// table, and makes it current. If the current control is at kMaxSubControlDepth or deeper, it
// throws RuntimeError before anything is made. Every call that does not throw pushes one entry on
// subControlOpened, true only when a descriptor was made.
void LControlFactory::OnSubControl(const XmlAttributes& attributes)
{
    // Class and Name were checked by XMLStartElement.
    if (!currentControl) {
        // Outside any Skin there is nothing to hang it on.
        subControlOpened.push_back(false);
        return;
    }
    if (DepthOf(currentControl.Get()) >= kMaxSubControlDepth) {
        ORV_THROW_DETAIL(RuntimeError, "SubControls nested too deeply");
    }
    RCPtr<LControlDescriptor> control(new LControlDescriptor(
        *attributes.Find(u"Class"), *attributes.Find(u"Name"), currentControl.Get()));
    RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
    // A child of the Application root is a top-level control, and for it IsVisible and TabStop are
    // not read.
    const bool topLevel = currentControl->className == kApplicationClass;
    for (const LayoutAttribute& attribute : kLayoutAttributes) {
        if (topLevel && attribute.skippedAtTopLevel) {
            continue;
        }
        if (const WideString* text = attributes.Find(attribute.name)) {
            attribute.read(*layout, *text);
        }
    }
    control->SetLayout(layout);

    // The font attributes wait in pendingFont for the Skin element that follows inside this
    // SubControl; the reset drops whatever an earlier SubControl left there.
    pendingFont = PendingFont();
    ReadBoolAttribute(attributes, u"FontInheritsFromParent", pendingFont.inheritsFromParent);
    ReadBoolAttribute(attributes, u"FontSizeIsRelative", pendingFont.sizeIsRelative);
    ReadStringAttribute(attributes, u"FontName", pendingFont.name);
    // Without a FontSize there is no factor to apply, so FontSizeIsRelative="True" is turned back
    // to false.
    if (!ReadFloatAttribute(attributes, u"FontSize", pendingFont.size)) {
        pendingFont.sizeIsRelative = false;
    }
    ReadIntAttribute(attributes, u"FontStyle", pendingFont.style);

    // The child becomes current, so nested SubControl and Skin elements attach to it until
    // OnSubControlEnd moves back to its parent.
    currentControl->AddSubControl(control);
    currentControl = control;
    subControlOpened.push_back(true);
}

// Closes what OnSubControl opened, popping one entry per end; a SubControl that made no descriptor
// moves nothing. The children are sorted here, once all of them have been read, and then the
// parent becomes current again.
void LControlFactory::OnSubControlEnd()
{
    if (subControlOpened.empty()) {
        return;
    }
    const bool opened = subControlOpened.back();
    subControlOpened.pop_back();
    // A LookLists inside the SubControl may have left no current descriptor.
    if (!opened || !currentControl) {
        return;
    }
    RCPtr<LControlDescriptor>* children = currentControl->subControls.GetData();
    // Stable: sub-controls of equal LayoutOrder (most skins give none) keep their document order,
    // so that one placed against an earlier sibling is made after it. An unstable sort scattered
    // long runs, and every sibling placed before the one it names was moved again later, the
    // work growing with the square of the run.
    std::stable_sort(children, children + currentControl->subControls.GetCount(),
                     [](const RCPtr<LControlDescriptor>& a, const RCPtr<LControlDescriptor>& b) {
                         return a->layout->layoutOrder < b->layout->layoutOrder;
                     });
    currentControl = currentControl->parent;
}

// Each list gets a fresh table, and the CreateParam elements that follow fill it.
void LControlFactory::OnCreateParamList(const XmlAttributes&)
{
    currentCreateParams = RCPtr<LStringTable>(new LStringTable());
}

// A CreateParam without an ID is ignored. Otherwise the text of any parameter still being
// collected is stored first, and then collection starts for this ID. The target is the table
// current at this point, so a later list cannot receive the text.
void LControlFactory::OnCreateParam(const XmlAttributes& attributes)
{
    WideString id;
    if (!ReadStringAttribute(attributes, u"ID", id)) {
        return;
    }
    StopCollectingCreateParam();
    collectingCreateParam = true;
    createParamId = id;
    createParamTarget = currentCreateParams;
    createParamText.clear();
}

// Stores the collected text under its ID only when collection is on, there is a table and the ID
// is not empty. It then resets every field, so a second call does nothing.
void LControlFactory::StopCollectingCreateParam()
{
    if (collectingCreateParam && createParamTarget && !createParamId.IsEmpty()) {
        // The whole text of the element, however expat split it; a repeated ID replaces.
        createParamTarget->SetString(createParamId, WideString(createParamText.c_str()));
    }
    collectingCreateParam = false;
    createParamTarget = nullptr;
    createParamId.Clear();
    createParamText.clear();
}

}  // namespace Orv
