#pragma once
// What a control needs of the pop-up that shows its context menu: the control base opens the
// skin's "contextMenu" through this, and the control library's menu class implements it.

#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"

namespace Orv {

class LMenuDescriptor;

class IPopupMenu
{
public:
    // E_INVALIDARG for null; otherwise the pop-up shows a copy of the menu (the caller's may
    // change or go). A failure is below 0.
    virtual ORVRESULT SetMenuDescriptor(const RCPtr<LMenuDescriptor>& menu) = 0;
    // Shows the pop-up at the pointer, inside the window, and gives it the keyboard.
    virtual ORVRESULT Open() = 0;
    // The menu shown; null before SetMenuDescriptor.
    virtual const RCPtr<LMenuDescriptor>& GetMenuDescriptor() const = 0;

protected:
    IPopupMenu() = default;
    ~IPopupMenu() = default;
};

}  // namespace Orv
