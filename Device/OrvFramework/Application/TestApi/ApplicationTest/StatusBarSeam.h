#pragma once
// The process-wide status bar, which nothing in the product fills: a test puts a bar of its own
// there to see the application's status texts arrive, and empties it again (null) before the bar's
// tree goes, since the slot holds the bar counted.

#include "Application/ProcessStatusBar.h"
#include "ObjectBase/RCPtr.h"

namespace Orv {

class LStatusBar;

namespace Test {

inline void SetProcessStatusBar(const RCPtr<LStatusBar>& bar)
{
    Orv::SetProcessStatusBar(bar);
}

}  // namespace Test

}  // namespace Orv
