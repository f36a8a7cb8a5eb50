#include "Controls/FormatValue.h"

#include <cmath>

namespace Orv {

WideString FormatWholeNumber(double value)
{
    // Below one half in magnitude the formatter would print "-0" for a negative value.
    if (std::isnan(value) || std::fabs(value) < 0.5) {
        return WideString(u"0");
    }
    return WideString::Format(u"%0.0f", value);
}

}  // namespace Orv
