#pragma once
// LStatusView: the place a remote-device scan state and a device name would be shown. No skin
// class builds one and the shipped skins have no "viewStatus" part, so the main control and the
// device view find none and skip those hand-overs.

#include "Controls/Panel.h"

namespace Orv {

class LStatusView : public LPanel
{
public:
    using LPanel::LPanel;
};

}  // namespace Orv
