/*
 * Keeps the control panel's table of skin class names and creators. The table is handed out either
 * as a span or by registering every row, in table order, with a control factory.
 */
#include "ControlPanelCreators.h"

#include "Application/ControlCreateFunction.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"

namespace {

// Each row pairs a skin class name with the creator instantiated for its class. Row order is
// registration order.
const Orv::ControlCreatorRow kControlPanelRows[] = {
    {u"ControlPanel.MainControl", &Orv::ControlCreateFunction<Orv::LMainControl>},
    {u"ControlPanel.Panel.DriverStandardProperties",
     &Orv::ControlCreateFunction<Orv::LDriverStandardPropertiesPanel>},
    {u"ControlPanel.View.Device", &Orv::ControlCreateFunction<Orv::LDeviceView>},
    {u"ControlPanel.Panel.SampleRate", &Orv::ControlCreateFunction<Orv::LSampleRatePanel>},
    {u"ControlPanel.Panel.BufferSize", &Orv::ControlCreateFunction<Orv::LBufferSizePanel>},
};

}  // namespace

std::span<const Orv::ControlCreatorRow> GetControlPanelControlCreators()
{
    // The array has static storage, so the span covers every row and stays valid for the whole
    // run.
    return kControlPanelRows;
}

void RegisterControlPanelCreators(Orv::LControlFactory& factory)
{
    for (const Orv::ControlCreatorRow& row : kControlPanelRows) {
        // Each name is turned into a WideString at registration, and whatever the factory returns
        // is ignored.
        factory.RegisterControlCreateFunction(Orv::WideString(row.className), row.create);
    }
}
