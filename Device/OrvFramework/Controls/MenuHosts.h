#pragma once
// What a pop-up menu asks of the controls built around it: the button of a menu bar that a drag
// out of a menu can move to, and the menu bar that gives the focus back before a command goes
// out. The menu knows them only through these interfaces, so it stands below the classes that
// implement them (the combo menu, the main menu). UI thread only.

#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class IMenuBarButton
{
public:
    // A left-button drag that left a menu lies over this button, at that point of the window: the
    // button takes the pointer capture for the left button and so opens its own menu.
    virtual void TakeMenuDrag(const PointL& windowPoint) = 0;

protected:
    IMenuBarButton() = default;
    ~IMenuBarButton() = default;
};

class IMenuBar
{
public:
    // One of the bar's menus is done with (an item chosen, or left by Escape): the focus goes back
    // to the control that held it before the bar took it, when that control is still in a window.
    virtual void ReturnFocusFromMenus() = 0;

protected:
    IMenuBar() = default;
    ~IMenuBar() = default;
};

}  // namespace Orv
