#pragma once
// The whole-number text of a control's value: "%0.0f" through the framework's own formatting,
// shared by the numeric up-down and the combo slider so that both show the same number for the
// same value.
//
// Ties round half away from zero, the framework formatter's rule for every conversion: 62.5
// gives "63", 63.5 gives "64", -2.5 gives "-3". A value that rounds to zero gives "0", never
// "-0"; a NaN gives "0" (there is no number to show, and "nan" would read back as NaN).
// Infinities give "inf" and "-inf".

#include "ObjectBase/StringT.h"

namespace Orv {

WideString FormatWholeNumber(double value);

}  // namespace Orv
