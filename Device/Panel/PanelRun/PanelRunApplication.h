#pragma once
// The control panel's application as quorvel-panel-run starts it: LApplication unchanged, and
// after every idle pass what the panel shows is published for the clicking thread (PanelView).

#include "Application.h"

class PanelRunApplication : public LApplication
{
public:
    using LApplication::LApplication;

    bool OnIdle(bool firstPass) override;
};
