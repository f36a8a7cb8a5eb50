#pragma once
// The control panel's skin class names (those beginning "ControlPanel.") and the class each one
// builds, in registration order; the application object registers them after the framework's.
// A row joins the table, at its place, when its class is built.

#include <span>

#include "Application/ControlCreators.h"

std::span<const Orv::ControlCreatorRow> GetControlPanelControlCreators();

// Registers every row with the factory, in order; the results are not examined (a skin that
// names a class the factory refused reports it where it is built).
void RegisterControlPanelCreators(Orv::LControlFactory& factory);
