#pragma once
// The one table of the skin class names a skin can use and the control class each one builds,
// in registration order: the framework's rows (registered by the framework start-up) and the
// control panel's rows (registered by the product's application object). Several names may
// share a class and then share its create function. A row joins the table, at its place, when
// its class is built; a name without a row is refused by the factory when a skin asks for it.

#include <cstddef>
#include <span>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"

namespace Orv {

struct ControlCreatorRow
{
    const char16_t* className;            // the SubControl "Class" text, case-sensitive
    ControlCreateFunctionPointer create;  // ControlCreateFunction<class of the row>
};

// The rows whose names begin "Framework.", in registration order.
std::span<const ControlCreatorRow> GetFrameworkControlCreators();
// The rows whose names begin "ControlPanel.", in registration order.
std::span<const ControlCreatorRow> GetControlPanelControlCreators();

}  // namespace Orv
