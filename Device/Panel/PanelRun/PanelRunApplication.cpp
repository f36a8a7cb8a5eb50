/*
 * Each idle pass, after the application's own idle work, reads what the panel shows from the
 * control tree and the driver's current values from the engine, then publishes the result as a
 * PanelView for the clicking thread. Describe walks from the main control's device view to its
 * driver-properties panel and its buffer-size and sample-rate panels, stopping early when a part
 * is missing. BoxOf gives each control a root-relative box rounded to whole pixels, and ShownRows
 * lists an open list's visible rows.
 */
#include "PanelRunApplication.h"

#include <cmath>

#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "PanelView.h"
#include "ParamIds.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"

namespace {

using Orv::LControl;
using Orv::RCPtr;

std::string Narrow(const Orv::WideString& text)
{
    return text.ToNarrow().GetText();
}

// Uses the position in root coordinates, not the parent-relative rect origin, so the clicker can
// translate it directly to the screen; lround rounds halves away from zero, so 10.5 becomes 11.
PanelRun::Box BoxOf(LControl& control)
{
    const Orv::PointD origin = control.GetPositionInRoot();
    const Orv::RectD& rect = control.GetRect();
    PanelRun::Box box;
    box.x = static_cast<int>(std::lround(origin.x));
    box.y = static_cast<int>(std::lround(origin.y));
    box.width = static_cast<int>(std::lround(rect.width));
    box.height = static_cast<int>(std::lround(rect.height));
    box.shown = control.IsVisible(true);
    return box;
}

// The rows an open list shows, top to bottom as laid out.
std::vector<PanelRun::Row> ShownRows(const RCPtr<Orv::LListBox>& list)
{
    std::vector<PanelRun::Row> rows;
    // A hidden or absent list yields no rows; the clicker reads an empty vector as a closed list,
    // both when waiting for it to open and in its confirmation checks.
    if (!list || !list->IsVisible(true)) {
        return rows;
    }
    const LControl::ChildControlList& children = list->GetChildren();
    for (uint32_t i = 0; i < children.GetCount(); ++i) {
        LControl& child = children.InsertionAt(i);
        // Non-item children, hidden items and the item named "templateItem" are skipped; the rest
        // keep insertion order.
        if (dynamic_cast<Orv::LListBoxItem*>(&child) == nullptr || !child.IsVisible(true) ||
            child.GetName() == Orv::WideString(u"templateItem")) {
            continue;
        }
        rows.push_back(PanelRun::Row{Narrow(child.GetText()), BoxOf(child)});
    }
    return rows;
}

void Describe(Orv::LMainControl& main, PanelRun::PanelView& view)
{
    const RCPtr<Orv::LDeviceView> device =
        Orv::DynamicRCPtrCast<Orv::LDeviceView>(main.GetDeviceView());
    if (!device) {
        return;
    }
    if (device->GetAttachedStateControl()) {
        view.attached = Narrow(device->GetAttachedStateControl()->GetText());
    }
    if (device->GetStreamingStatusControl()) {
        view.streaming = Narrow(device->GetStreamingStatusControl()->GetText());
    }
    if (device->GetVersionNumberLabel()) {
        view.version = Narrow(device->GetVersionNumberLabel()->GetText());
    }
    const RCPtr<Orv::LDriverStandardPropertiesPanel>& properties =
        device->GetDriverPropertiesPanel();
    // Returning here leaves created unset, so the clicker's start condition keeps waiting.
    if (!properties || !properties->GetBufferSizePanel() || !properties->GetSampleRatePanel()) {
        return;
    }
    const RCPtr<Orv::LComboBox>& buffer = properties->GetBufferSizePanel()->GetComboBox();
    const RCPtr<Orv::LComboBox>& rate = properties->GetSampleRatePanel()->GetComboBox();
    const RCPtr<Orv::LComboBox>& clock = properties->GetClockComboBox();
    if (!buffer || !rate) {
        return;
    }
    view.created = true;
    const RCPtr<Orv::LBufferSizePanel>& sizes = properties->GetBufferSizePanel();
    view.bufferLinear = sizes->GetList().linear;
    view.bufferEntries = sizes->GetList().Count();
    view.rateEntries = properties->GetSampleRatePanel()->GetRates().GetCount();
    view.bufferSize = Narrow(buffer->GetText());
    // With a linear list the shown size is the value label's text, not the combo's, which is what
    // Step compares against the wanted text.
    if (view.bufferLinear && sizes->GetValueLabel()) {
        view.bufferSize = Narrow(sizes->GetValueLabel()->GetText());
    }
    if (sizes->GetIncrementButton()) {
        view.bufferIncrement = BoxOf(static_cast<LControl&>(*sizes->GetIncrementButton()));
    }
    if (sizes->GetDecrementButton()) {
        view.bufferDecrement = BoxOf(static_cast<LControl&>(*sizes->GetDecrementButton()));
    }
    for (int32_t i = 0; i < buffer->GetItemCount(); ++i) {
        const RCPtr<Orv::LTaggableObject>& item = buffer->GetItem(i);
        view.bufferTexts.push_back(item ? Narrow(item->ToString()) : std::string());
    }
    for (int32_t i = 0; i < rate->GetItemCount(); ++i) {
        const RCPtr<Orv::LTaggableObject>& item = rate->GetItem(i);
        view.rateTexts.push_back(item ? Narrow(item->ToString()) : std::string());
    }
    // Clock rows carry only their text with an empty box, because they are only printed and never
    // clicked.
    for (int32_t i = 0; clock && i < clock->GetItemCount(); ++i) {
        const RCPtr<Orv::LTaggableObject>& item = clock->GetItem(i);
        view.clockRows.push_back(
            PanelRun::Row{item ? Narrow(item->ToString()) : std::string(), PanelRun::Box{}});
    }
    view.sampleRate = Narrow(rate->GetText());
    view.clockSource = clock ? Narrow(clock->GetText()) : std::string();
    view.bufferCombo = BoxOf(*buffer);
    view.rateCombo = BoxOf(*rate);
    view.bufferRows = ShownRows(buffer->GetListBox());
    view.rateRows = ShownRows(rate->GetListBox());
}

}  // namespace

bool PanelRunApplication::OnIdle(bool firstPass)
{
    // The base pass runs first, so the view reflects any change it made; its result is returned
    // unchanged.
    const bool more = LApplication::OnIdle(firstPass);
    PanelRun::PanelView view;
    const RCPtr<Orv::LRootWindow> window = GetRootWindow(0);
    if (auto* main =
            dynamic_cast<Orv::LMainControl*>(window ? window->GetRootControl().Get() : nullptr)) {
        Describe(*main, view);
    }
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine()) {
        Orv::Variant size;
        // A failed read or a value of another type leaves the field unset; the clicker's start
        // condition needs both driver values positive.
        if (engine->GetParamValue(Orv::ParamDescriptor{ParamIds::kAsioPreferredBufferSize, {}},
                                  size) >= 0 &&
            size.GetType() == Orv::kVariantInt32) {
            view.driverBufferSize = size.GetInt32();
        }
        Orv::Variant rate;
        if (engine->GetParamValue(Orv::ParamDescriptor{ParamIds::kSampleRate, {}}, rate) >= 0 &&
            rate.GetType() == Orv::kVariantDouble) {
            view.driverSampleRate = rate.GetDouble();
        }
    }
    // The view is published on every pass, even when no main control was found.
    PanelRun::PublishView(view);
    return more;
}
