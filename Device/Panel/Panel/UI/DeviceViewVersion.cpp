// The installed driver package's version: the driver key names the package's product code, whose
// uninstall entry holds "DisplayVersion".
#include <windows.h>

#include "Application/FrameworkGlobals.h"
#include "Controls/Label.h"
#include "System/RegistryKey.h"
#include "UI/Common/LenientUtf8.h"
#include "UI/DeviceView.h"
#include "Utilities/Storage/VariantEx.h"

namespace Orv {

namespace {

constexpr char16_t kDriverKey[] =
    u"Software\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);

// A 32-bit program on 64-bit Windows finds the uninstall entries of 64-bit installers in the
// native view only.
bool RunsUnderWow64()
{
    HMODULE kernel = GetModuleHandleW(u"kernel32");
    const auto isWow64 =
        kernel != nullptr
            ? reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel, "IsWow64Process"))
            : nullptr;
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) != FALSE && wow64 != FALSE;
}

}  // namespace

ORVRESULT LDeviceView::ReadDriverPackageVersion()
{
    VariantEx productCode;
    const RCPtr<LRegistryKey> driver =
        LRegistryKey::Create(LRegistryKey::kLocalMachine, WideString(kDriverKey), 0);
    if (driver->GetValue(WideString(u"ProductCode"), productCode) < 0) {
        return E_FAIL;
    }
    // Without a code text the path would name the uninstall key itself, whose values are no
    // package's: the label keeps its text.
    if (productCode.GetType() != kVariantString) {
        return E_FAIL;
    }
    const WideString entry =
        WideString(kUninstallKey) + WideFromUtf8Lenient(productCode.GetString());
    VariantEx displayVersion;
    const RCPtr<LRegistryKey> uninstall =
        LRegistryKey::Create(LRegistryKey::kLocalMachine, entry, RunsUnderWow64() ? 1 : 0);
    if (uninstall->GetValue(DisplayVersionValueName(), displayVersion) >= 0 &&
        displayVersion.GetType() == kVariantString && versionNumber) {
        versionNumber->SetText(WideFromUtf8Lenient(displayVersion.GetString()));
    }
    return S_OK;
}

}  // namespace Orv
