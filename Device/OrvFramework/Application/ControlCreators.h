#pragma once
// The table of the framework's skin class names and the control class each one builds, in
// registration order (the framework start-up registers them; the control panel's own rows live
// with its program, which registers them after these). Several names may share a class and then
// share its create function. A row joins the table, at its place, when its class is built; a name
// without a row is refused by the factory when a skin asks for it.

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

}  // namespace Orv
