#pragma once
// Control trees described in code for the benchmarks: a control's descriptor at a place, an
// opaque one-colour look, numbered names, and the application with a factory of the classes a
// benchmark names.

#include <initializer_list>
#include <string>
#include <utility>

#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/DockedPart.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/SkinDescriptor.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "gdiplus.h"

namespace BenchSupport {

// A control of the class at (x, y) with the size given; docked on both axes when asked.
inline Orv::RCPtr<Orv::LControlDescriptor> Describe(const char16_t* className,
                                                    const Orv::WideString& name, double x, double y,
                                                    double width, double height,
                                                    bool docked = false)
{
    Orv::RCPtr<Orv::LControlDescriptor> descriptor(
        new Orv::LControlDescriptor(className, name, nullptr));
    Orv::RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
    layout->xPosition.abs = x;
    layout->yPosition.abs = y;
    layout->xSize.abs = width;
    layout->ySize.abs = height;
    layout->xIsDocked = docked;
    layout->yIsDocked = docked;
    descriptor->SetLayout(layout);
    return descriptor;
}

// An opaque look over the whole control: the control paints, shows its children through it, and
// the pointer finds it.
inline Orv::RCPtr<Orv::LSkinDescriptor> FilledSkin(const Orv::ColorT& color)
{
    const Orv::RCPtr<Orv::LColorizer> colorizer(
        new Orv::LColorizer(u"fill", Orv::LColorizer::kSolid, color, color, 0, 0, 0, 0));
    const Orv::RCPtr<Orv::LVisualPartDescriptor> part(new Orv::LVisualPartDescriptor(
        u"fill", Orv::ImageReference{}, Orv::LVisualPartDescriptor::kStretch, colorizer, 4, 4, 1.0f,
        Orv::ImageReference{}));
    Orv::DockedPlacement placement;
    placement.offsetMask = Orv::kAllOffsetsGiven;
    const Orv::RCPtr<Orv::LLookDescriptor> look(new Orv::LLookDescriptor(u"filled"));
    look->SetClientPart(Orv::RCPtr<Orv::LDockedPart>(new Orv::LDockedPart(part, placement)));
    Orv::RCPtr<Orv::LSkinDescriptor> skin(new Orv::LSkinDescriptor(u"filled"));
    skin->lookList = Orv::RCPtr<Orv::LookList>(new Orv::LookList());
    skin->lookList->AddItem(look);
    return skin;
}

// "row12" from u"row" and 12.
inline Orv::WideString NumberedName(const char16_t* prefix, int number)
{
    std::u16string name = prefix;
    for (const char digit : std::to_string(number)) {
        name.push_back(static_cast<char16_t>(digit));
    }
    return Orv::WideString(name.c_str());
}

// The application and the factory the trees are made by, with the classes given.
class Framework
{
public:
    using Creator = std::pair<const char16_t*, Orv::ControlCreateFunctionPointer>;

    explicit Framework(std::initializer_list<Creator> creators)
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        application = Orv::RCPtr<Orv::LFrameworkApp>(new Orv::Test::FrameworkTestApp());
        factory = Orv::RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        application->SetControlFactory(factory);
        for (const Creator& creator : creators) {
            factory->RegisterControlCreateFunction(creator.first, creator.second);
        }
    }
    ~Framework()
    {
        application->SetControlFactory(nullptr);
        factory = nullptr;
        application = nullptr;
        Gdiplus::GdiplusShutdown(token);
    }
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    Orv::RCPtr<Orv::LControlFactory> factory;

private:
    ULONG_PTR token = 0;
    Orv::RCPtr<Orv::LFrameworkApp> application;
};

}  // namespace BenchSupport
