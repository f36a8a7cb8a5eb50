/*
 * Builds values in the shapes the device sends (integers, doubles, lists, ranges, latency blobs, a
 * list with a malformed last item), records what the buffer-size and sample-rate panels notify,
 * and reads combo-box rows and visibility. PanelsRig adds to PanelRig: FindPanels must run once
 * the view exists; it fetches the driver-properties panel and its parts and registers one
 * SendRecorder per panel. TearDown unregisters the recorders and drops every reference before the
 * base teardown runs.
 */
#pragma once
// The driver-properties panel and its two panels in the fixture skin, on the panel rig: values
// as the device sends them, what the panels send, the combo boxes' rows.

#include <cmath>
#include <string>
#include <vector>

#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/Slider.h"
#include "Notification/Notification.h"
#include "ObjectBase/Holder.h"
#include "PanelRig.h"
#include "ParamIds.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/SampleRatePanel.h"

namespace PanelTest {

using Orv::Variant;

inline Variant Int(int32_t value)
{
    Variant item;
    item.SetInt32(value);
    return item;
}

inline Variant Dbl(double value)
{
    Variant item;
    item.SetDouble(value);
    return item;
}

inline Variant List(const std::vector<Variant>& items)
{
    Variant list;
    list.SetList(items.data(), static_cast<uint32_t>(items.size()));
    return list;
}

inline Variant Range(int32_t low, int32_t high, int32_t step)
{
    // Three integers in the order low, high, step; for example Range(64, 4096, 32) gives the list
    // 64, 4096, 32.
    return List({Int(low), Int(high), Int(step)});
}

inline Variant Latencies(int32_t input, int32_t output)
{
    // Two int32 values in one 8-byte blob, input first, then output.
    const int32_t samples[2] = {input, output};
    Variant blob;
    blob.SetBlob(samples, sizeof samples);
    return blob;
}

// A list value whose last item's length field says 4: shorter than an item's header.
inline Variant WithShortItem(const Variant& list)
{
    int32_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(list.GetData(size));
    // The original list's bytes are copied unchanged, so its items stay readable and the extra
    // item follows them.
    std::vector<uint8_t> block(bytes, bytes + size);
    const uint8_t shortItem[12] = {4, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0};
    block.insert(block.end(), shortItem, shortItem + sizeof shortItem);
    Variant out;
    // Set tags the raw block as a list directly, without rebuilding it from items, so the bad
    // length field stays in place.
    out.Set(Orv::kVariantList, block.data(), static_cast<uint32_t>(block.size()));
    return out;
}

// The numbers a panel sends with one notification id, in order.
class SendRecorder : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        const Orv::LRefCountedObject* parameter = notification->parameter.Get();
        // The parameter's holder type decides what is recorded: an int32 holder or a double holder
        // gives its number.
        if (const auto* size = dynamic_cast<const Orv::LHolder<int32_t>*>(parameter)) {
            values.push_back(size->Get());
        } else if (const auto* rate = dynamic_cast<const Orv::LHolder<double>*>(parameter)) {
            values.push_back(rate->Get());
        } else {
            // Any other parameter still adds one entry, as NaN, so the number of sends stays
            // visible; NaN never compares equal, so a check expecting a number fails.
            values.push_back(std::nan(""));
        }
        return 0;
    }
    std::vector<double> values;
};

inline std::vector<std::string> Rows(const RCPtr<Orv::LComboBox>& combo)
{
    std::vector<std::string> rows;
    for (int32_t i = 0; i < combo->GetItemCount(); ++i) {
        const RCPtr<Orv::LTaggableObject>& item = combo->GetItem(i);
        // A null item still takes a row, as "<empty>", so the row count matches GetItemCount.
        rows.push_back(item ? Narrow(item->ToString()) : std::string("<empty>"));
    }
    return rows;
}

inline bool Shown(const RCPtr<LControl>& control)
{
    // False when there is no control or no layout, rather than dereferencing either.
    return control && control->GetLayout() && control->GetLayout()->isVisible;
}

class PanelsRig : public PanelRig
{
protected:
    void TearDown() override
    {
        // Iterates over the members' addresses so that setting them to null reaches the members
        // themselves; a recorder that FindPanels never made is skipped.
        for (RCPtr<SendRecorder>* recorder : {&sizes, &rates}) {
            if (*recorder) {
                (*recorder)->UnregisterAll();
                *recorder = nullptr;
            }
        }
        properties = nullptr;
        bufferPanel = nullptr;
        ratePanel = nullptr;
        clockCombo = nullptr;
        // The base teardown runs last, once this rig holds no references.
        PanelRig::TearDown();
    }

    // The parts of the main control now open, and recorders of what the two panels send.
    void FindPanels()
    {
        // An ASSERT returns from this void method early, so later members stay null for TearDown
        // to skip.
        ASSERT_TRUE(View());
        properties = View()->GetDriverPropertiesPanel();
        ASSERT_TRUE(properties);
        bufferPanel = properties->GetBufferSizePanel();
        ratePanel = properties->GetSampleRatePanel();
        clockCombo = properties->GetClockComboBox();
        ASSERT_TRUE(bufferPanel);
        ASSERT_TRUE(ratePanel);
        sizes = RCPtr<SendRecorder>(new SendRecorder());
        // A null result from Register means the subscription failed.
        ASSERT_NE(sizes->Register(RCPtr<Orv::LNotificationDistributor>(bufferPanel.Get()),
                                  u"NID_BUFFER_SIZE_CHANGE", 0),
                  nullptr);
        rates = RCPtr<SendRecorder>(new SendRecorder());
        ASSERT_NE(rates->Register(RCPtr<Orv::LNotificationDistributor>(ratePanel.Get()),
                                  u"NID_SAMPLE_RATE_CHANGE", 0),
                  nullptr);
    }

    // A value as the main control applies it from the device (id relative to the tree's first).
    void Apply(int32_t id, const Variant& value)
    {
        // The descriptor carries only the id; a non-zero result fails the test.
        ASSERT_EQ(main->ApplyDeviceValue(Orv::ParamDescriptor{id, {}}, value), 0);
    }

    RCPtr<LControl> Part(const RCPtr<LControl>& owner, const char16_t* name) const
    {
        return owner->FindChild(Orv::WideString(name));
    }

    std::string PartText(const RCPtr<LControl>& owner, const char16_t* name) const
    {
        return TextOf(Part(owner, name));
    }

    // Compare counts before and after an action to tell whether a panel wrote a parameter.
    uint64_t Writes() const { return world->GetCallCount(UlvaneTest::Export::SetParamValue); }

    RCPtr<Orv::LDriverStandardPropertiesPanel> properties;
    RCPtr<Orv::LBufferSizePanel> bufferPanel;
    RCPtr<Orv::LSampleRatePanel> ratePanel;
    RCPtr<Orv::LComboBox> clockCombo;
    RCPtr<SendRecorder> sizes;
    RCPtr<SendRecorder> rates;
};

}  // namespace PanelTest
