// The device view on the simulated device: indicators as labels or as disabled buttons, the
// driver package's version from the registry (views, missing and mistyped values), the support
// link, the status view that is not there.
#include "Application/FrameworkGlobals.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Notification/Notification.h"
#include "ObjectBase/Exception.h"
#include "PanelRig.h"
#include "ParamIds.h"
#include "UI/StatusView.h"
#include "Win32Test/ShellRecorder.h"
#include "Win32Test/Wow64.h"

namespace {

using Orv::ParamDescriptor;
using Orv::Variant;
using PanelTest::DriverKeyLines;
using PanelTest::PanelRig;

// The .reg section header of the package's uninstall entry in the Wow6432Node view; per the cases
// below, the version is read from here only when the panel is not under WOW64.
constexpr const char* kUninstall32 =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{QUORVEL-PACKAGE}]\n";
// The same entry in the native view, which the cases expect to be read only when the panel runs
// under WOW64.
constexpr const char* kUninstall64 =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{QUORVEL-PACKAGE}]\n";
// The driver key's ProductCode line, whose text matches the braced key name in both headers above.
constexpr const char* kCode = "\"ProductCode\"=\"{QUORVEL-PACKAGE}\"";

// A registry value holding one serialised item of the value's type (how the registry carries a
// value that is not text): the .reg line's data.
std::string ItemBytes(const Variant& value)
{
    // Wrapping the value in a one-item list makes GetData return the list's serialised bytes, so
    // the registry value carries the value's type as well as its data.
    Variant list;
    list.SetList(&value, 1);
    int32_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(list.GetData(size));
    std::string hex = "hex:";
    char digits[4];
    // Each byte becomes two lowercase hex digits, comma-separated after the first: bytes 0x01 and
    // 0xab give "hex:01,ab", and an empty buffer gives plain "hex:".
    for (int32_t index = 0; index < size; ++index) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[index]);
        hex += (index == 0 ? "" : ",") + std::string(digits);
    }
    return hex;
}

// Fixture that undoes the two process-wide test hooks set by these tests before the base rig tears
// down.
class DeviceViewTest : public PanelRig
{
protected:
    void TearDown() override
    {
        Win32Test::SetUnderWow64(false);
        // The recorder is a local of the test body, so the hook is cleared here; otherwise a later
        // test would reach a destroyed object.
        Win32Test::SetShellRecorder(nullptr);
        PanelRig::TearDown();
    }
};

TEST_F(DeviceViewTest, IndicatorsShowTheStateAsLabelsOrAsDisabledButtons)
{
    // Both skins run in one test, so each pass tears down and resets the world at its end before
    // connecting again.
    for (const char16_t* name : {u"mainControl", u"mainWithButtons"}) {
        SCOPED_TRACE(PanelTest::Narrow(Orv::WideString(name)));
        ConnectDevice("Desk", name);
        const auto attached = View()->GetAttachedStateControl();
        const auto streaming = View()->GetStreamingStatusControl();
        ASSERT_TRUE(attached);
        ASSERT_TRUE(streaming);
        // Only the "mainWithButtons" skin is expected to build the attached indicator as a button.
        const bool buttons = name == std::u16string(u"mainWithButtons");
        EXPECT_EQ(dynamic_cast<Orv::LButton*>(attached.Get()) != nullptr, buttons);
        EXPECT_FALSE(attached->IsEnabled(false));
        EXPECT_FALSE(streaming->IsEnabled(false));
        // The device is connected, so the indicator starts at full position before being set to
        // detached.
        EXPECT_EQ(attached->GetValuePosition(), 1.0);
        View()->SetAttachedState(false);
        EXPECT_EQ(TextOf(attached), "Not attached");
        EXPECT_EQ(attached->GetValuePosition(), 0.0);
        // The streaming status reaches the view as a child value; 0 means it was taken.
        EXPECT_EQ(View()->SetParamValueChild(ParamDescriptor{ParamIds::kStreamingStatus, {}},
                                             Variant().SetBool(true)),
                  0);
        EXPECT_EQ(TextOf(streaming), "Streams");
        EXPECT_EQ(streaming->GetValuePosition(), 1.0);
        // Dropping the client, application and factory and resetting the world lets the next pass
        // start from nothing.
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
        world->Reset();
    }
}

// The version label: the uninstall entry the driver key's product code names, in the native view
// exactly when the 32-bit panel runs on 64-bit Windows; anything missing or of another type
// leaves the skin's "N/A".
TEST_F(DeviceViewTest, TheVersionLabelShowsTheInstalledPackagesDisplayVersion)
{
    struct Case
    {
        const char* name;
        std::string registry;
        bool wow64;
        const char* shown;
    };
    const std::string version = "\"DisplayVersion\"=\"2.4.1\"\n";
    // Each case pairs registry contents with the WOW64 flag; every case except the two matching
    // views expects the skin's default text.
    const Case cases[] = {
        {"no driver key", "", false, "N/A"},
        {"no product code", DriverKeyLines("\"SoftwarePath\"=\"C:\\\\\""), false, "N/A"},
        {"32-bit entry", DriverKeyLines(kCode) + kUninstall32 + version, false, "2.4.1"},
        {"64-bit entry, not under WOW64", DriverKeyLines(kCode) + kUninstall64 + version, false,
         "N/A"},
        {"64-bit entry under WOW64", DriverKeyLines(kCode) + kUninstall64 + version, true, "2.4.1"},
        {"32-bit entry under WOW64", DriverKeyLines(kCode) + kUninstall32 + version, true, "N/A"},
        {"product code a number",
         DriverKeyLines("\"ProductCode\"=" + ItemBytes(Variant().SetInt32(7))) +
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\"
             "Uninstall]\n" +
             version,
         false, "N/A"},
        {"display version a number",
         DriverKeyLines(kCode) + kUninstall32 +
             "\"DisplayVersion\"=" + ItemBytes(Variant().SetInt32(2)) + "\n",
         false, "N/A"},
        {"display version a dword",
         DriverKeyLines(kCode) + kUninstall32 + "\"DisplayVersion\"=dword:00000002\n", false,
         "N/A"},
    };
    // Each case writes its registry before starting the application, because the version label is
    // filled when the window opens.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WriteRegistry(test.registry);
        Win32Test::SetUnderWow64(test.wow64);
        StartApplication();
        Open();
        const auto label = View()->GetVersionNumberLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(TextOf(label), test.shown);
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
    }
}

TEST_F(DeviceViewTest, TheSupportButtonOpensTheSupportPageAndOtherSendersDoNot)
{
    Win32Test::ShellRecorder shell;
    Win32Test::SetShellRecorder(&shell);
    StartApplication();
    Open();
    const auto support = View()->GetSupportButton();
    ASSERT_TRUE(support);
    // The support button shows the system hand cursor.
    EXPECT_EQ(support->GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    support->SendNotification(Orv::CreateNotification(u"NID_LEFT_CLICK"));
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].verb, u"open");
    EXPECT_EQ(shell.calls[0].file, u"https://support.example/quorvel");

    const Orv::RCPtr<Orv::LControl> other = View()->FindChild(Orv::WideString(u"labelProductName"));
    ASSERT_TRUE(other);
    // A click from any sender other than the support button returns 1 and opens nothing, so the
    // recorded call count stays at one.
    EXPECT_EQ(View()->OnSupportClick(Orv::RCPtr<Orv::LNotificationDistributor>(other.Get()),
                                     Orv::CreateNotification(u"NID_LEFT_CLICK")),
              1);
    EXPECT_EQ(shell.calls.size(), 1u);
    // A shell without a handler is no error of the panel's.
    shell.answer = 31;
    // The call is still recorded even when the shell returns this answer.
    support->SendNotification(Orv::CreateNotification(u"NID_LEFT_CLICK"));
    EXPECT_EQ(shell.calls.size(), 2u);
}

TEST_F(DeviceViewTest, APartMissingEndsTheLookupsAndThePartsFoundSoFarStay)
{
    StartApplication();
    // Opens a skin whose status part is a plain panel, so the lookups after it find nothing.
    Open(u"mainWithStatus");
    ASSERT_TRUE(View());
    // "viewStatus" is a plain panel: no status view.
    EXPECT_FALSE(View()->GetStatusView());
    EXPECT_FALSE(View()->GetStreamingStatusControl());
    EXPECT_FALSE(View()->GetAttachedStateControl());
    EXPECT_FALSE(View()->GetSupportButton());
    // The module children are there all the same, and values for them are taken.
    EXPECT_TRUE(View()->GetVersions());
    EXPECT_TRUE(View()->GetAudioStatus());
    // The driver-properties panel is also absent in this skin.
    EXPECT_FALSE(View()->GetDriverStandardProperties());
    View()->SetAttachedState(true);
    // A streaming status still returns 0 through the main control even though there is no
    // streaming indicator to show it.
    EXPECT_EQ(main->ApplyDeviceValue(ParamDescriptor{ParamIds::kStreamingStatus, {}},
                                     Variant().SetBool(true)),
              0);
}

TEST_F(DeviceViewTest, ValuesOfOtherModulesAreALogicError)
{
    StartApplication();
    Open();
    // Values that belong to other modules of the view are accepted and return 0.
    for (const int32_t id :
         {ParamIds::kDriverVersion, ParamIds::kFirmwareVersion, ParamIds::kAc3Status}) {
        EXPECT_EQ(View()->SetParamValueChild(ParamDescriptor{id, {}}, Variant().SetBool(true)), 0);
    }
    // Any other id, including arbitrary numbers such as 11 and -2, must throw a logic_error with
    // exactly this message.
    for (const int32_t id : {ParamIds::kAsioPreferredBufferSize, ParamIds::kClockValid, 11, -2}) {
        SCOPED_TRACE(id);
        try {
            View()->SetParamValueChild(ParamDescriptor{id, {}}, Variant().SetBool(true));
            ADD_FAILURE() << "no logic error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(),
                         "Logic Error : Orv::LDeviceView::SetParamValueChild : UI\\DeviceView : "
                         "Line 174");
        }
    }
}

}  // namespace
