/*
 * Builds a real control tree from the application's skin document for benchmarks to lay out and
 * walk. The constructor starts GDI+, creates the test application and its factory, and loads skins
 * and strings. It then registers every class named in the skin document as a plain control,
 * creates skin 0's mainControl, sizes it to the client and gathers its descendants. Any failing
 * step returns early and leaves root empty, so callers must check root before calling LayOut. The
 * destructor releases everything in reverse order.
 */
#pragma once
// The program's control tree for benchmarks: GDI+, the application, its factory with every class
// of the skin document as a base control, and the tree of skin 0, its root made to fill the
// window's client area, laid out as the root window lays out its root.

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ApplicationTest/FrameworkTestApp.h"
#include "Application/ControlCreateFunction.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/DocumentBytes.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/LayoutEngine.h"
#include "gdiplus.h"

namespace BenchSupport {

using Orv::LControl;
using Orv::PointD;
using Orv::RCPtr;
using Orv::RectD;

class ProductTree
{
public:
    ProductTree()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        application = RCPtr<Orv::LFrameworkApp>(new Orv::Test::FrameworkTestApp());
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        application->SetControlFactory(factory);
        // A non-zero result ends construction here, before any class is registered or root is
        // created.
        if (factory->LoadSkinsAndStrings(u"::", 0x0409) != 0) {
            return;
        }
        std::vector<uint8_t> bytes;
        if (Orv::ReadDocumentBytes(u"::APP_SKINS", bytes) != Orv::DocumentRead::Done) {
            return;
        }
        const std::string document(bytes.begin(), bytes.end());
        // The captured group is the attribute's value. The set drops duplicates, so three
        // Class="Panel" attributes give one registration.
        const std::regex classAttribute("Class=\"([^\"]+)\"");
        std::set<std::string> classes;
        for (std::sregex_iterator it(document.begin(), document.end(), classAttribute), end;
             it != end; ++it) {
            classes.insert((*it)[1].str());
        }
        for (const std::string& className : classes) {
            // Every class name gets the base control's create function, so each node of the tree
            // is built as a plain LControl with the skin's structure and layout.
            factory->RegisterControlCreateFunction(Orv::WideString(className.c_str()).GetText(),
                                                   &Orv::ControlCreateFunction<LControl>);
        }
        factory->currentSkinIndex = 0;
        root = factory->CreateControlByName(u"mainControl", nullptr);
        if (!root) {
            return;
        }
        // The default position and a client-relative size of 1.0 on both axes make the root span
        // the whole client area.
        Orv::AxisPositionSpec position;
        Orv::AxisSizeSpec size;
        size.reference = Orv::kSizeToClient;
        size.rel = 1.0f;
        root->SetLayoutPlacement(position, size, position, size);
        Collect(*root);
    }

    ~ProductTree()
    {
        // The raw pointers go first, and the tree is released before the factory is detached and
        // dropped. GDI+ is shut down last, after everything that could still draw.
        controls.clear();
        root = nullptr;
        application->SetControlFactory(nullptr);
        factory = nullptr;
        application = nullptr;
        Gdiplus::GdiplusShutdown(token);
    }

    ProductTree(const ProductTree&) = delete;
    ProductTree& operator=(const ProductTree&) = delete;

    // The root window's pass for a client size.
    void LayOut(double width, double height)
    {
        RectD resolved;
        // The layout is resolved against a fixed 1920 x 1040 area and the given client size, then
        // clamped to min and max sizes and snapped to pixels before it is applied. Root must be
        // non-null.
        Orv::ResolveLayout(root->GetLayout().Get(), nullptr, RectD{0, 0, 1920, 1040},
                           PointD{width, height}, PointD{}, resolved);
        PointD at{resolved.x, resolved.y};
        PointD extent{resolved.width, resolved.height};
        Orv::ApplyLayoutMinSize(*root, at, extent);
        Orv::ApplyLayoutMaxSize(*root, at, extent);
        RectD snapped{at.x, at.y, extent.x, extent.y};
        snapped.SnapToPixels();
        root->SetRect(PointD{snapped.x, snapped.y}, PointD{snapped.width, snapped.height});
    }

    RCPtr<LControl> root;
    std::vector<LControl*> controls;  // every control but the root, in tree order

private:
    void Collect(LControl& control)
    {
        // Pre-order and depth-first: each child is pushed before its own children, in insertion
        // order. The pointers don't own the controls and stay valid only while root holds the
        // tree.
        for (uint32_t index = 0; index < control.GetChildren().GetCount(); ++index) {
            LControl* child = control.GetChildren()
                                  .GetAt(index, LControl::ChildControlList::kInsertionOrder)
                                  .Get();
            controls.push_back(child);
            Collect(*child);
        }
    }

    ULONG_PTR token = 0;
    RCPtr<Orv::LFrameworkApp> application;
    RCPtr<Orv::LControlFactory> factory;
};

}  // namespace BenchSupport
