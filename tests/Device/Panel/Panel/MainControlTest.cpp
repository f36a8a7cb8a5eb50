// The main control on the simulated device: value changes applied in order, the echo of a value
// being applied dropped (and only that), the attached state and the hardware-configuration error,
// skins without a device view, device names that are not UTF-8.
#include <stdexcept>

#include "Controls/Button.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/Notification.h"
#include "ObjectBase/Exception.h"
#include "PanelRig.h"
#include "ParamIds.h"
#include "UI/Common/LenientUtf8.h"

namespace {

using Orv::ParamDescriptor;
using Orv::Variant;
using PanelTest::PanelRig;
using UlvaneTest::Export;

Variant Bool(bool on)
{
    Variant value;
    value.SetBool(on);
    return value;
}

// Posts one state change to the application center, as the engine does.
void PostValues(const std::vector<std::pair<int32_t, Variant>>& values)
{
    Orv::RCPtr<Orv::LRefCountedObject> parameter;
    if (values.size() == 1) {
        parameter = Orv::RCPtr<Orv::LRefCountedObject>(new LRootModuleEngine::ValueChange(
            ParamDescriptor{values[0].first, {}}, values[0].second));
    } else {
        std::vector<Orv::ParamValue> items;
        for (const auto& [id, value] : values) {
            items.push_back(Orv::ParamValue{ParamDescriptor{id, {}}, value});
        }
        Orv::ParamValues list;
        list.SetValues(items.data(), static_cast<uint32_t>(items.size()));
        parameter = Orv::RCPtr<Orv::LRefCountedObject>(new LRootModuleEngine::ValueList(list));
    }
    GetApplicationNotificationCenter()->PostNotification(
        Orv::CreateNotification(u"NID_PARAM_MODULE_STATE_CHANGE", parameter));
}

// Calls back on every value change of one control, as a panel whose control was just updated.
class ValueChangeHook : public Orv::LNotificationClient
{
public:
    explicit ValueChangeHook(std::function<void()> action) : action(std::move(action)) {}
    int OnNotification(const Orv::RCPtr<Orv::LNotificationDistributor>&,
                       const Orv::RCPtr<Orv::LNotification>&) override
    {
        action();
        return 0;
    }
    std::function<void()> action;
};

class MainControlTest : public PanelRig
{
protected:
    void TearDown() override
    {
        if (hook) {
            hook->UnregisterAll();
            hook = nullptr;
        }
        Orv::LApplicationBaseWin::SetExitCode(0);
        PanelRig::TearDown();
    }

    void HookStreamingControl(std::function<void()> action)
    {
        hook = Orv::RCPtr<ValueChangeHook>(new ValueChangeHook(std::move(action)));
        ASSERT_NE(hook->Register(Orv::RCPtr<Orv::LNotificationDistributor>(
                                     View()->GetStreamingStatusControl().Get()),
                                 u"NID_VALUE_CHANGE", 0),
                  nullptr);
    }

    uint64_t Sends() { return world->GetCallCount(Export::SetParamValue); }

    Orv::RCPtr<ValueChangeHook> hook;
};

TEST_F(MainControlTest, AListOfValuesIsAppliedItemByItemInOrder)
{
    StartApplication();
    Open(u"mainWithButtons");
    std::vector<double> seen;
    HookStreamingControl(
        [&] { seen.push_back(View()->GetStreamingStatusControl()->GetValuePosition()); });
    PostValues({{ParamIds::kStreamingStatus, Bool(true)},
                {ParamIds::kStreamingStatus, Bool(false)},
                {ParamIds::kStreamingStatus, Bool(true)}});
    application->OnIdle(false);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(TextOf(View()->GetStreamingStatusControl()), "Streams");
    EXPECT_EQ(main->GetApplyingDescriptor().id, -1);
}

TEST_F(MainControlTest, TheDevicesStreamingReachesTheViewThroughTheEngine)
{
    ConnectDevice();
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kStreamingStatus, Bool(true)));
    EXPECT_TRUE(
        IdleUntil([&] { return TextOf(View()->GetStreamingStatusControl()) == "Streams"; }));
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kStreamingStatus, Bool(false)));
    EXPECT_TRUE(IdleUntil([&] { return TextOf(View()->GetStreamingStatusControl()) == "Silent"; }));
}

TEST_F(MainControlTest, TheEchoOfTheValueBeingAppliedIsDroppedAndOnlyThat)
{
    world.AddDevice("Desk");
    StartApplication();
    Open(u"mainWithButtons");
    ASSERT_TRUE(WaitForConnection());
    Variant otherSubIndex;
    otherSubIndex.SetInt32(1);
    const Variant streaming = Bool(true);
    HookStreamingControl([&] {
        main->SendParamValue(ParamDescriptor{ParamIds::kStreamingStatus, {}}, streaming);
        main->SendParamValue(ParamDescriptor{ParamIds::kStreamingStatus, otherSubIndex}, streaming);
    });
    const uint64_t before = Sends();
    ASSERT_EQ(main->ApplyDeviceValue(ParamDescriptor{ParamIds::kStreamingStatus, {}}, streaming),
              0);
    EXPECT_EQ(Sends(), before + 1) << "only the other sub-index goes out";
    hook->UnregisterAll();
    main->SendParamValue(ParamDescriptor{ParamIds::kStreamingStatus, {}}, streaming);
    EXPECT_EQ(Sends(), before + 2) << "the same value chosen later is sent";
}

TEST_F(MainControlTest, AValueThatFailsToApplyLeavesNoEchoFilterBehind)
{
    world.AddDevice("Desk");
    StartApplication();
    Open(u"mainWithButtons");
    ASSERT_TRUE(WaitForConnection());
    HookStreamingControl([] { throw Orv::Exception<std::runtime_error>("a panel failed"); });
    EXPECT_THROW(
        main->ApplyDeviceValue(ParamDescriptor{ParamIds::kStreamingStatus, {}}, Bool(true)),
        Orv::Exception<std::runtime_error>);
    EXPECT_EQ(main->GetApplyingDescriptor().id, -1);
    hook->UnregisterAll();
    const uint64_t before = Sends();
    main->SendParamValue(ParamDescriptor{ParamIds::kStreamingStatus, {}}, Bool(true));
    EXPECT_EQ(Sends(), before + 1);
}

TEST_F(MainControlTest, AttachedFalseShowsNotAttachedWithoutAskingForTheDeviceList)
{
    ConnectDevice();
    // The engine's own scans go on meanwhile, so calls are not counted: with the list unreadable,
    // a check by the main control raises the hardware-configuration box. The library says once,
    // with an empty value, that nobody can answer; that check comes first and shows the box.
    world->SetDriverInterfaceMissing(true);
    ASSERT_TRUE(IdleUntil([&] { return !boxes.calls.empty(); }));
    EXPECT_EQ(boxes.calls.size(), 1u);
    boxes.calls.clear();
    PostValues({{ParamIds::kCommunicationState, Bool(false)}});
    application->OnIdle(false);
    EXPECT_EQ(TextOf(View()->GetAttachedStateControl()), "Not attached");
    EXPECT_EQ(View()->GetAttachedStateControl()->GetValuePosition(), 0.0);
    EXPECT_TRUE(boxes.calls.empty());
}

// The engine takes an unplugged device's connection with it and publishes -2 = false; the view
// follows without a device-list check.
TEST_F(MainControlTest, AnUnpluggedDeviceShowsNotAttached)
{
    ConnectDevice();
    ASSERT_TRUE(world->RemoveDevice("Desk"));
    EXPECT_TRUE(
        IdleUntil([&] { return TextOf(View()->GetAttachedStateControl()) == "Not attached"; }));
    EXPECT_TRUE(boxes.calls.empty());
}

// An empty attached value makes the main control read the device list; without the driver
// interface that fails: the box (its texts from the control's table, else the application's,
// else English), exit code 3 and the exit request. The engine sends such a value itself when the
// scan's first poll fails.
TEST_F(MainControlTest, AnUnreadableDeviceListRaisesTheHardwareConfigurationError)
{
    struct Case
    {
        const char16_t* main;
        const char* title;
        const char* message;
        size_t fromTheScan;  // boxes raised by the engine's own value when the control opens
    };
    const Case cases[] = {
        {u"mainControl", "Own title", "Own message", 1},
        {u"mainWithButtons", "Application title",
         "The Quorvel driver service cannot be reached. Please reinstall the Quorvel driver and "
         "restart the computer.",
         0},
    };
    world.AddDevice("Desk");
    // Missing from the start: nothing connects, so the library has no connection to report the
    // loss on, and only the engine and the test send empty values.
    world->SetDriverInterfaceMissing(true);
    StartApplication();
    for (const Case& test : cases) {
        SCOPED_TRACE(PanelTest::Narrow(Orv::WideString(test.main)));
        boxes.calls.clear();
        Open(test.main);
        // The scan's first poll, at the first opening, fails: the engine publishes an empty
        // value of its own, with the same outcome.
        application->OnIdle(false);
        EXPECT_EQ(boxes.calls.size(), test.fromTheScan);
        boxes.calls.clear();
        Orv::LApplicationBaseWin::SetExitCode(0);
        PostValues({{ParamIds::kCommunicationState, Variant()}});
        application->OnIdle(false);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(PanelTest::Narrow(Orv::WideString(boxes.calls[0].caption.c_str())), test.title);
        EXPECT_EQ(PanelTest::Narrow(Orv::WideString(boxes.calls[0].text.c_str())), test.message);
        EXPECT_EQ(boxes.calls[0].type & 0xF0u, 0x10u);
        EXPECT_EQ(Orv::LApplicationBaseWin::GetExitCode(), 3);
        application->OnIdle(false);
        EXPECT_TRUE(application->IsExitRequested());
        CloseWindow();
    }
}

TEST_F(MainControlTest, WithoutADeviceViewNoValueIsEverApplied)
{
    StartApplication();
    Open(u"mainWithoutDevice");
    EXPECT_FALSE(main->GetDeviceView());
    EXPECT_FALSE(main->GetDevice());
    EXPECT_FALSE(main->GetDeviceCommunicationInterface());
    world->SetDriverInterfaceMissing(true);
    PostValues({{ParamIds::kCommunicationState, Variant()}});
    application->OnIdle(false);
    EXPECT_TRUE(boxes.calls.empty()) << "no handler: the empty attached value was not applied";
    EXPECT_TRUE(main->CanExit());
    EXPECT_TRUE(application->CanExit());
}

TEST_F(MainControlTest, DeviceNamesThatAreNotUtf8AreShownWithReplacementCharacters)
{
    struct Case
    {
        const char* bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"Desk", u"Desk"},
        {"Gr\xC3\xBC\xC3\x9F", u"Gr\u00FC\u00DF"},
        {"A\xFF"
         "B",
         u"A\uFFFDB"},
        {"\xC3", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},  // an encoded surrogate
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        EXPECT_EQ(std::u16string(Orv::WideFromUtf8Lenient(test.bytes).GetText()), test.text);
    }
    StartApplication();
    Open();
    Variant name;
    name.SetString("Desk \xFF\xFE");
    EXPECT_EQ(main->ApplyDeviceValue(ParamDescriptor{ParamIds::kDeviceName, {}}, name), 0);
    EXPECT_EQ(main->GetApplyingDescriptor().id, -1);
}

}  // namespace
