// The driver-properties panel on the simulated device: the device's values reaching the two
// panels and the clock-source combo box in any order, malformed values ignored, clock status and
// latencies, and the user's choices written to the device through the main control.
#include <stdexcept>

#include "ControlPanelCreators.h"
#include "PanelsRig.h"

namespace {

using Orv::ParamDescriptor;
using PanelTest::Dbl;
using PanelTest::Int;
using PanelTest::Latencies;
using PanelTest::List;
using PanelTest::PanelsRig;
using PanelTest::Range;
using PanelTest::Rows;
using PanelTest::Shown;
using PanelTest::Variant;

constexpr uint32_t kSpdif = 0x73706466;      // 'spdf'
constexpr uint32_t kWordClock = 0x76697274;  // 'virt'
constexpr uint32_t kAdat = 0x6164746F;       // 'adto'

Variant Sources(std::initializer_list<uint32_t> types)
{
    std::vector<Variant> items;
    for (const uint32_t type : types) {
        items.push_back(List({Int(static_cast<int32_t>(type))}));
    }
    return List(items);
}

class DriverPropertiesPanelTest : public PanelsRig
{
protected:
    // The panel without a device: values arrive only as the test applies them.
    void OpenWithoutDevice()
    {
        StartApplication();
        Open();
        FindPanels();
    }

    void ConnectAndFind()
    {
        ConnectDevice();
        FindPanels();
    }
};

TEST_F(DriverPropertiesPanelTest, TheControlPanelClassesAreRegisteredInTableOrder)
{
    std::vector<std::string> names;
    for (const Orv::ControlCreatorRow& row : GetControlPanelControlCreators()) {
        names.push_back(PanelTest::Narrow(Orv::WideString(row.className)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ControlPanel.MainControl", "ControlPanel.Panel.DriverStandardProperties",
                         "ControlPanel.View.Device", "ControlPanel.Panel.SampleRate",
                         "ControlPanel.Panel.BufferSize"}));
}

TEST_F(DriverPropertiesPanelTest, TheSimulatedDevicesValuesReachThePanels)
{
    ConnectAndFind();
    EXPECT_EQ(View()->GetDriverStandardProperties().Get(),
              static_cast<IDriverStandardProperties*>(properties.Get()));
    EXPECT_EQ(properties->GetFirstParamID(), ParamIds::kAsioPreferredBufferSize);
    // The device offers 64..4096 in steps of 32 and runs at 256: the slider, at entry 6.
    ASSERT_TRUE(IdleUntil([this] { return bufferPanel->GetList().linear; }));
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 6u);
    EXPECT_EQ(PartText(bufferPanel, u"labelValue"), "256");
    EXPECT_EQ(TextOf(ratePanel->GetComboBox()), "44100");
    EXPECT_EQ(Rows(clockCombo), std::vector<std::string>{"Own internal"});
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 0);
    EXPECT_EQ(TextOf(clockCombo), "Own internal");
    EXPECT_TRUE(properties->IsDeviceAttached());
    EXPECT_TRUE(clockCombo->IsEnabled(false));
    // Latencies of 32 and 48 samples: kept current although the skin's labels stay hidden.
    EXPECT_EQ(PartText(properties, u"labelInputLatency"), "32");
    EXPECT_EQ(PartText(properties, u"labelOutputLatency"), "48");
    EXPECT_EQ(PartText(properties, u"labelRoundTripLatency"), "80");
    for (const char16_t* name :
         {u"labelInputLatencyLabel", u"labelInputLatency", u"labelOutputLatencyLabel",
          u"labelOutputLatency", u"labelRoundTripLatencyLabel", u"labelRoundTripLatency"}) {
        EXPECT_FALSE(Shown(Part(properties, name)));
    }
    EXPECT_TRUE(Shown(Part(properties, u"labelBufferInfo")));
    // The device's clock source came before its list of sources; applied with the list, it is
    // the one value written back.
    EXPECT_EQ(Writes(), 1u);
    Variant clock;
    ASSERT_TRUE(world.GetDeviceValue("Desk", ParamIds::kClockSource, clock));
    EXPECT_EQ(clock.GetInt32(), 0);
}

// Buffer sizes and ranges in either order; a size before the first range waits for it, once.
TEST_F(DriverPropertiesPanelTest, ABufferSizeBeforeTheRangeWaitsForItOnce)
{
    OpenWithoutDevice();
    const auto combo = bufferPanel->GetComboBox();
    Apply(ParamIds::kAsioPreferredBufferSize, Int(-5));  // no size: ignored
    EXPECT_EQ(properties->GetPendingBufferSize(), 0);
    Apply(ParamIds::kAsioPreferredBufferSize, Int(256));
    EXPECT_EQ(properties->GetPendingBufferSize(), 256);
    Apply(ParamIds::kAsioBufferSizes, Range(64, 4, -1));  // refused: still waiting
    EXPECT_FALSE(properties->IsBufferRangeReceived());
    Apply(ParamIds::kAsioBufferSizes, Range(64, 4096, -1));
    EXPECT_TRUE(properties->IsBufferRangeReceived());
    EXPECT_EQ(TextOf(combo), "256");
    // Later sizes show at once; a later range maps the size shown and does not bring back 256.
    Apply(ParamIds::kAsioPreferredBufferSize, Int(1024));
    EXPECT_EQ(TextOf(combo), "1024");
    Apply(ParamIds::kAsioBufferSizes, Range(128, 8192, -1));
    EXPECT_EQ(TextOf(combo), "1024");
    Apply(ParamIds::kAsioPreferredBufferSize, Int(512));
    EXPECT_EQ(TextOf(combo), "512");
    EXPECT_TRUE(sizes->values.empty());
}

TEST_F(DriverPropertiesPanelTest, SampleRateListsChooseTheirIndexAndMalformedOnesAreIgnored)
{
    OpenWithoutDevice();
    const auto combo = ratePanel->GetComboBox();
    struct Row
    {
        const char* name;
        Variant list;
        std::vector<std::string> rows;
        int32_t selected;
        bool enabled;
    };
    const Row rows[] = {
        {"no locked rate: the preferred index, choice enabled",
         List({Int(0), Int(-1), Dbl(44100.0), Dbl(48000.0)}),
         {"44100", "48000"},
         0,
         true},
        {"a locked rate: its index, choice disabled",
         List({Int(1), Int(0), Dbl(44100.0), Dbl(48000.0)}),
         {"44100", "48000"},
         0,
         false},
        {"a locked index past the rates: the preferred one",
         List({Int(0), Int(5), Dbl(44100.0)}),
         {"44100"},
         0,
         true},
        {"two items: nothing", List({Int(0), Int(-1)}), {"44100"}, 0, true},
        {"a rate that is no number",
         List({Int(0), Int(-1), Dbl(std::nan("")), Dbl(48000.0)}),
         {"44100"},
         0,
         true},
        {"a rate of 0", List({Int(0), Int(-1), Dbl(0.0)}), {"44100"}, 0, true},
        {"a negative rate", List({Int(0), Int(-1), Dbl(-96000.0)}), {"44100"}, 0, true},
        {"an item shorter than its header",
         PanelTest::WithShortItem(List({Int(0), Int(-1), Dbl(48000.0)})),
         {"44100"},
         0,
         true},
        {"the preferred index past the rates",
         List({Int(3), Int(-1), Dbl(96000.0)}),
         {"44100"},
         0,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Apply(ParamIds::kSampleRatesAvailable, row.list);
        EXPECT_EQ(Rows(combo), row.rows);
        EXPECT_EQ(ratePanel->GetSelectedIndex(), row.selected);
        EXPECT_EQ(combo->IsEnabled(false), row.enabled);
    }

    // Reported rates: shown under the (initially external) clock and announced; values that are
    // no rate are ignored.
    const Orv::RCPtr<PanelTest::SendRecorder> changed(new PanelTest::SendRecorder());
    ASSERT_NE(changed->Register(Orv::RCPtr<Orv::LNotificationDistributor>(properties.Get()),
                                u"NID_SAMPLE_RATE_CHANGED", 0),
              nullptr);
    for (const double rate : {48000.0, std::nan(""), HUGE_VAL, 0.0, -44100.0}) {
        Apply(ParamIds::kSampleRate, Dbl(rate));
    }
    EXPECT_EQ(ratePanel->GetSampleRate(), 48000.0);
    EXPECT_EQ(TextOf(combo), "48000");
    EXPECT_EQ(changed->values, std::vector<double>{48000.0});
    changed->UnregisterAll();
    EXPECT_TRUE(rates->values.empty());
}

TEST_F(DriverPropertiesPanelTest, ClockSourcesNameTheirEntriesAndExternalOnesLockTheRate)
{
    ConnectAndFind();
    const uint64_t writesBefore = Writes();
    Apply(ParamIds::kClockSourcesAvailable, Sources({0, kSpdif}));
    EXPECT_EQ(Rows(clockCombo), (std::vector<std::string>{"Own internal", "Own coax"}));
    Apply(ParamIds::kClockSource, Int(1));
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    EXPECT_TRUE(ratePanel->IsExternalClock());
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    // The device's own clock source is not written back to it.
    EXPECT_EQ(Writes(), writesBefore);
    Apply(ParamIds::kClockSource, Int(0));
    EXPECT_FALSE(ratePanel->IsExternalClock());
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    // Detached, the internal clock does not enable the rate choice; attached again, it does.
    View()->SetAttachedState(false);
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    EXPECT_FALSE(clockCombo->IsEnabled(false));
    View()->SetAttachedState(true);
    EXPECT_TRUE(ratePanel->IsEnabled(false));

    // The texts: the panel's own table, the application's, then English.
    Apply(ParamIds::kClockSourcesAvailable, Sources({kWordClock, kAdat, 0x61736275}));
    EXPECT_EQ(Rows(clockCombo), (std::vector<std::string>{"App word clock", "ADAT", "AES"}));

    // A list stopping at an unknown type: entries after it stay empty and have no type; picking
    // such an entry leaves the rate panel as it was.
    Apply(ParamIds::kClockSource, Int(1));  // ADAT: external
    ASSERT_TRUE(ratePanel->IsExternalClock());
    Apply(ParamIds::kClockSourcesAvailable, Sources({0, 0x12345678, kSpdif}));
    EXPECT_EQ(Rows(clockCombo), (std::vector<std::string>{"Own internal", "", ""}));
    EXPECT_EQ(properties->GetClockTypes().GetCount(), 1u);
    Apply(ParamIds::kClockSource, Int(2));
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 2);
    EXPECT_TRUE(ratePanel->IsExternalClock());
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    // A list with an item shorter than its header is refused whole.
    Apply(ParamIds::kClockSourcesAvailable, PanelTest::WithShortItem(Sources({0})));
    EXPECT_EQ(Rows(clockCombo).size(), 3u);
}

TEST_F(DriverPropertiesPanelTest, AClockSourceBeforeTheListWaitsAndIsWrittenBackWhenApplied)
{
    ConnectAndFind();
    // A fresh panel on a device whose list of sources it cannot take: no list received.
    const Variant unknown = Sources({0, 0x12345678});
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kClockSourcesAvailable, unknown));
    ASSERT_TRUE(IdleUntil([&] {
        Variant held;
        return application->GetRootModuleEngine()->GetParamValue(
                   ParamDescriptor{ParamIds::kClockSourcesAvailable, {}}, held) >= 0 &&
               held == unknown;
    }));
    CloseWindow();
    sizes->UnregisterAll();
    rates->UnregisterAll();
    Open();
    FindPanels();
    ASSERT_FALSE(properties->IsClockListReceived());
    EXPECT_EQ(properties->GetPendingClockSource(), 0);  // the device's, held by the engine
    Apply(ParamIds::kClockSource, Int(1));
    EXPECT_EQ(properties->GetPendingClockSource(), 1);
    Apply(ParamIds::kClockSourcesAvailable, Sources({0, 0x12345678}));  // refused
    EXPECT_FALSE(properties->IsClockListReceived());
    EXPECT_EQ(clockCombo->GetSelectedIndex(), -1);
    const uint64_t writesBefore = Writes();
    Apply(ParamIds::kClockSourcesAvailable, Sources({0, kSpdif}));
    EXPECT_TRUE(properties->IsClockListReceived());
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    // Applied while the list, not the source, is applied: the pending source goes to the
    // device (which offers only its internal clock and refuses it).
    EXPECT_EQ(Writes(), writesBefore + 1);
    // Later lists do not apply it again.
    Apply(ParamIds::kClockSourcesAvailable, Sources({0, kSpdif, kAdat}));
    EXPECT_EQ(Writes(), writesBefore + 1);
}

TEST_F(DriverPropertiesPanelTest, ClockStatusShowsTheMatchingLabel)
{
    OpenWithoutDevice();
    struct Row
    {
        int32_t status;
        bool absent;
        bool mismatch;
    };
    const Row rows[] = {{0, true, false},  {2, false, true},   {5, false, true},
                        {1, false, false}, {-1, false, false}, {0, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        Apply(ParamIds::kClockValid, Int(row.status));
        EXPECT_EQ(Shown(Part(properties, u"labelClockExternalAbsent")), row.absent);
        EXPECT_EQ(Shown(Part(properties, u"labelClockRateMismatch")), row.mismatch);
    }
}

TEST_F(DriverPropertiesPanelTest, LatenciesComeFromAnEightByteValueWhileAttached)
{
    ConnectAndFind();
    struct Row
    {
        const char* name;
        Variant value;
        bool attached;
        const char* texts[3];
    };
    Variant number;
    number.SetInt32(128);
    const int32_t three[3] = {1, 2, 3};
    Variant longBlob;
    longBlob.SetBlob(three, sizeof three);
    const Row rows[] = {
        {"128 and 256", Latencies(128, 256), true, {"128", "256", "384"}},
        {"negative samples", Latencies(-1, 7), true, {"-1", "7", "6"}},
        {"a blob of 12 bytes", longBlob, true, {"0", "0", "0"}},
        {"a number", number, true, {"0", "0", "0"}},
        {"128 and 256, detached", Latencies(128, 256), false, {"0", "0", "0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(world.PushValue("Desk", ParamIds::kLatencies, row.value));
        ASSERT_TRUE(IdleUntil([&] {
            Variant held;
            return application->GetRootModuleEngine()->GetParamValue(
                       ParamDescriptor{ParamIds::kLatencies, {}}, held) >= 0 &&
                   held == row.value;
        }));
        properties->SetDeviceAttached(row.attached);
        EXPECT_EQ(PartText(properties, u"labelInputLatency"), row.texts[0]);
        EXPECT_EQ(PartText(properties, u"labelOutputLatency"), row.texts[1]);
        EXPECT_EQ(PartText(properties, u"labelRoundTripLatency"), row.texts[2]);
    }
}

TEST_F(DriverPropertiesPanelTest, AnIdBeyondTheSevenIsALogicError)
{
    OpenWithoutDevice();
    for (const int32_t offset : {7, -1}) {
        SCOPED_TRACE(offset);
        try {
            properties->SetParamValueLocal(
                ParamDescriptor{properties->GetFirstParamID() + offset, {}}, Int(1), true);
            ADD_FAILURE() << "no logic error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(),
                         "Logic Error : Orv::LDriverStandardPropertiesPanel::SetParamValueLocal : "
                         "UI\\Common\\DriverStandardPropertiesPanel : Line 320");
        }
    }
}

// The user's picks travel to the device: a buffer size, a sample rate; the device confirms and
// the panels show what it kept. Notifications of another shape write nothing.
TEST_F(DriverPropertiesPanelTest, UserChoicesAreWrittenToTheDeviceAndShownOnceConfirmed)
{
    ConnectAndFind();
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kAsioBufferSizes, Range(64, 4096, -1)));
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kSampleRatesAvailable,
                                List({Int(0), Int(-1), Dbl(44100.0), Dbl(48000.0)})));
    const auto bufferCombo = bufferPanel->GetComboBox();
    const auto rateCombo = ratePanel->GetComboBox();
    ASSERT_TRUE(IdleUntil([&] {
        return Rows(bufferCombo).size() == 7 && Rows(rateCombo).size() == 2 &&
               rateCombo->IsEnabled(false);
    }));

    bufferCombo->SetSelectedIndex(3);  // 512
    rateCombo->SetSelectedIndex(1);    // 48000
    // The combo box's pick moves the hidden slider, whose report sends the size as well.
    EXPECT_EQ(sizes->values, (std::vector<double>{512, 512}));
    EXPECT_EQ(rates->values, std::vector<double>{48000.0});
    ASSERT_TRUE(IdleUntil([&] {
        Variant size;
        Variant rate;
        return world.GetDeviceValue("Desk", ParamIds::kAsioPreferredBufferSize, size) &&
               size.GetInt32() == 512 &&
               world.GetDeviceValue("Desk", ParamIds::kSampleRate, rate) &&
               rate.GetDouble() == 48000.0;
    }));
    ASSERT_TRUE(IdleUntil([&] { return ratePanel->GetSampleRate() == 48000.0; }));
    EXPECT_EQ(TextOf(bufferCombo), "512");
    EXPECT_EQ(TextOf(rateCombo), "48000");

    // Notifications whose parameter is of another type write nothing.
    const uint64_t writesBefore = Writes();
    bufferPanel->SendNotification(Orv::CreateNotification(
        u"NID_BUFFER_SIZE_CHANGE",
        Orv::RCPtr<Orv::LRefCountedObject>(new Orv::LHolder<double>(128.0))));
    ratePanel->SendNotification(Orv::CreateNotification(
        u"NID_SAMPLE_RATE_CHANGE",
        Orv::RCPtr<Orv::LRefCountedObject>(new Orv::LHolder<int32_t>(44100))));
    ratePanel->SendNotification(Orv::CreateNotification(u"NID_SAMPLE_RATE_CHANGE"));
    EXPECT_EQ(Writes(), writesBefore);
}

TEST_F(DriverPropertiesPanelTest, AMissingPartStopsTheLookupsAndNothingIsRegistered)
{
    StartApplication();
    Open(u"mainPartial");
    ASSERT_TRUE(View());
    properties = View()->GetDriverPropertiesPanel();
    ASSERT_TRUE(properties);
    ASSERT_TRUE(properties->GetBufferSizePanel());
    // The lookups stopped at "labelClockRateMismatch": the latency labels were not found, so
    // they keep the skin's visibility; the buffer-size panel's sends reach nobody.
    EXPECT_TRUE(Shown(Part(properties, u"labelInputLatency")));
    const uint64_t writesBefore = Writes();
    properties->GetBufferSizePanel()->SendBufferSizeChange(512);
    EXPECT_EQ(Writes(), writesBefore);
    // Values for the parts it has are applied.
    Apply(ParamIds::kAsioBufferSizes, Range(64, 4096, -1));
    EXPECT_TRUE(properties->IsBufferRangeReceived());
}

}  // namespace

namespace {

// The engine may have the device's values before the main window exists (a driver-interface
// process that answers at once): delivered then, they reach no main control. The main control
// applies what the engine holds when it attaches its tree.
TEST_F(DriverPropertiesPanelTest, ValuesTheEngineHeldBeforeTheWindowOpenedShowInThePanels)
{
    world.AddDevice("Desk");
    StartApplication();
    ASSERT_TRUE(WaitForConnection());
    ASSERT_TRUE(IdleUntil([this] {
        Variant range;
        return application->GetRootModuleEngine()->GetParamValue(
                   ParamDescriptor{ParamIds::kAsioBufferSizes, {}}, range) >= 0 &&
               range.IsList();
    }));
    Open();
    FindPanels();
    EXPECT_TRUE(properties->IsBufferRangeReceived());
    EXPECT_TRUE(bufferPanel->GetList().linear);
    EXPECT_EQ(PartText(bufferPanel, u"labelValue"), "256");
    EXPECT_EQ(TextOf(ratePanel->GetComboBox()), "44100");
    EXPECT_EQ(TextOf(clockCombo), "Own internal");
}

}  // namespace
