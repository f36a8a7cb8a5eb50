#include "ControlPanelCreators.h"

#include "Application/ControlCreateFunction.h"
#include "UI/Common/MainControl.h"
#include "UI/DeviceView.h"

namespace {

// The driver-properties, sample-rate and buffer-size panels take their places (second, fourth
// and fifth) when their classes are built.
const Orv::ControlCreatorRow kControlPanelRows[] = {
    {u"ControlPanel.MainControl", &Orv::ControlCreateFunction<Orv::LMainControl>},
    {u"ControlPanel.View.Device", &Orv::ControlCreateFunction<Orv::LDeviceView>},
};

}  // namespace

std::span<const Orv::ControlCreatorRow> GetControlPanelControlCreators()
{
    return kControlPanelRows;
}

void RegisterControlPanelCreators(Orv::LControlFactory& factory)
{
    for (const Orv::ControlCreatorRow& row : kControlPanelRows) {
        factory.RegisterControlCreateFunction(Orv::WideString(row.className), row.create);
    }
}
