#pragma once
// The process-wide status bar the application's status texts go to. Nothing in the product fills
// it; whoever puts a bar there empties it again (null) before the bar's tree goes, since the slot
// holds the bar counted.
//
// UI thread only.

#include "ObjectBase/RCPtr.h"

namespace Orv {

class LStatusBar;

RCPtr<LStatusBar> GetProcessStatusBar();
void SetProcessStatusBar(const RCPtr<LStatusBar>& bar);

}  // namespace Orv
