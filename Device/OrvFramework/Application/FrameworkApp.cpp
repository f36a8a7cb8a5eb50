/*
 * Implements the framework application's shared behaviour: the start-up order, the exit request,
 * skin switching, idle passes and the guarded message loop. Every walk over the root windows runs
 * over a counted copy, because modal loops, notifications and skin changes can add or remove
 * windows while the walk is in progress.
 */
#include "Application/FrameworkApp.h"

#include <exception>
#include <vector>

#include "Application/ControlCreators.h"
#include "Application/CurrentApplication.h"
#include "Application/ModalOperationScope.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "ControlBase/WindowOSServices.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationIdTexts.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "System/ClipBoard.h"
#include "System/GlobalHotKeyManager.h"
#include "System/IPraxen.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {

namespace {

// The flags ShowMessageBox gets for the start-up failure box.
constexpr uint32_t kIconError = 0x10;  // MB_ICONERROR

// Each entry holds its own reference, so a window that leaves the list during a walk stays alive
// until the walk ends.
std::vector<RCPtr<LRootWindow>> CopyOf(const RCPtrArray<LRootWindow>& windows)
{
    std::vector<RCPtr<LRootWindow>> copy;
    copy.reserve(windows.GetCount());
    for (uint32_t index = 0; index < windows.GetCount(); ++index) {
        copy.push_back(windows.GetData()[index]);
    }
    return copy;
}

// Gives an empty text when the table is null or lacks the id.
WideString Entry(const RCPtr<LStringTable>& table, const char16_t* id)
{
    WideString text;
    if (!table || !table->GetString(id, text)) {
        return WideString();
    }
    return text;
}

}  // namespace

LFrameworkApp::LFrameworkApp(const RCPtr<LControlFactory>& factory,
                             const RCPtr<LStringTable>& frameworkStrings,
                             const NarrowString& commandLine)
    : controlFactory(factory), commandLine(commandLine), frameworkStrings(frameworkStrings)
{
    // Creates the manager before the application center is looked up below; without a center there
    // is no hot-key manager.
    GetNotificationCenterManager();
    SetCurrentApplication(this);
    // The lambda calls GetMeasurementRenderer only when a renderer is asked for, so the call
    // reaches the derived override rather than the one that applies during construction.
    SetMeasurementRendererProvider([this] { return GetMeasurementRenderer(); });
    if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter()) {
        hotKeyManager = LGlobalHotKeyManager::Create(center->GetPostingReceiver());
    }
    clipboard = LClipboard::Create();
    if (controlFactory) {
        applicationStrings = controlFactory->GetApplicationStringTable();
    }
}

LFrameworkApp::~LFrameworkApp()
{
    // Drops the registrations first, so no notification reaches this object while it is being
    // taken apart.
    UnregisterAll();
    // An empty provider replaces the lambda that captured this, so later measurements no longer
    // call into the destroyed object.
    SetMeasurementRendererProvider(MeasurementRendererProvider());
    // Its target is a receiver of a center the manager below takes down.
    hotKeyManager = nullptr;
    // Its registrations are with the "application" center, which goes with the manager.
    clipboard = nullptr;
    ReleaseNotificationCenterManager();
    EnableNotificationPooling(false);
    ClearCurrentApplication(this);
    applicationFont = nullptr;
    applicationStrings = nullptr;
    frameworkStrings = nullptr;
    rootWindows.SetCount(0);
    controlFactory = nullptr;
}

int LFrameworkApp::OnNotification(const RCPtr<LNotificationDistributor>&,
                                  const RCPtr<LNotification>& notification)
{
    // Ids are compared after interning.
    if (notification && notification->id == InternNotificationId(NID_APP_EXIT_REQ)) {
        OnExitRequest();
    }
    return 0;
}

void LFrameworkApp::OnExitRequest()
{
    exitRequested = true;
    // A modal loop that ends may delete its window and so change the list: walk a copy.
    const std::vector<RCPtr<LRootWindow>> windows = CopyOf(rootWindows);
    // Stops before index 0, so the first window never leaves its loop; with three windows, index 2
    // ends first, then index 1.
    for (size_t index = windows.size(); index > 1; --index) {
        if (windows[index - 1]) {
            windows[index - 1]->EndModal(0);
        }
    }
}

int32_t LFrameworkApp::ParseCommandLine(const WideString&)
{
    return 0;
}

int32_t LFrameworkApp::ExecuteCommandLine(const WideString&)
{
    return 0;
}

int32_t LFrameworkApp::OnRemoteCommandLine(const WideString&)
{
    return 0;
}

bool LFrameworkApp::Run()
{
    // Invalidates the first window so it paints fully on the loop's first turn.
    if (const RCPtr<LRootWindow> first = GetRootWindow(0)) {
        first->InvalidateAll();
    }
    OnMessageLoopStarting();
    OnIdle(true);
    try {
        RunMessageLoop();
    } catch (...) {
        ShowMessageBox(Entry(frameworkStrings, u"STARTUP_ERROR"),
                       Entry(frameworkStrings, u"STARTUP_ERROR_CAPTION"), kIconError);
        if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter()) {
            center->PostNotification(CreateNotification(NID_APP_EXIT_REQ));
        }
    }
    return OnIdle(true);
}

bool LFrameworkApp::GetFrameworkText(const char16_t* id, WideString& text) const
{
    return frameworkStrings && frameworkStrings->GetString(id, text);
}

bool LFrameworkApp::IsExitRequested() const
{
    return exitRequested;
}

int32_t LFrameworkApp::GetSavedSkinIndex()
{
    // File 1 is the user settings file; a handle of 0 means it is not open.
    const int32_t handle = GetSettingsFile(1);
    IPraxen* settings = handle != 0 ? GetSettingsManagerAlias() : nullptr;
    if (settings == nullptr) {
        return 0;
    }
    int32_t value = 0;
    // A negative result means the read failed, and the index falls back to 0.
    if (settings->GetIniValueInt(handle, u"CurrentSkinIndex", 0, &value) < 0) {
        return 0;
    }
    return value;
}

ORVRESULT LFrameworkApp::SetSkin(int32_t index)
{
    WideString face;
    float size = 0.0f;
    int32_t style = 0;
    // Throws before anything has changed.
    ORV_THROW_IF_FAILED(GetSystemFont(face, size, style));
    if (!controlFactory) {
        return E_FAIL;
    }
    // The index may come from a settings file or from a start-up without skins: it names one of
    // the skins there are, and with none the skin stays as it is.
    const int32_t count = static_cast<int32_t>(controlFactory->GetSkins().GetCount());
    if (count == 0) {
        return S_OK;
    }
    // Clamps into the skins there are: with 3 skins, 5 becomes 2 and -1 becomes 0.
    if (index < 0) {
        index = 0;
    } else if (index >= count) {
        index = count - 1;
    }
    controlFactory->currentSkinIndex = index;
    // The system font's face, size and style are passed by reference, so the skin's font can
    // adjust them before the application font is made.
    controlFactory->GetSkinFont(face, size, style);
    applicationFont = GetFont(face, size, style);
    {
        // The scope covers only the window loop and ends before the settings write.
        CModalOperationScope scope(WideString(u"Loading Skin..."));
        for (const RCPtr<LRootWindow>& window : CopyOf(rootWindows)) {
            if (!window) {
                continue;
            }
            IWindowOSServices* services = window->GetOSServices();
            const bool active = services != nullptr && services->IsActive();
            // An active window loses focus before the skin is applied and regains it afterwards,
            // so its focus state is rebuilt under the new skin.
            if (active) {
                window->OnWindowFocusLost();
            }
            controlFactory->ApplySkinToControl(window->GetRootControl());
            // The services are fetched again because applying the skin may have changed them.
            services = window->GetOSServices();
            RectL client{0, 0, 0, 0};
            if (services != nullptr && services->GetClientRect(client) >= 0) {
                // Same place and size, asked of the host all the same: the new skin's size
                // limits apply (and reach a window manager) before the next resize.
                window->RefitClientRect();
                window->InvalidateRect(RectL{0, 0, client.width, client.height});
            }
            if (active) {
                window->OnWindowFocusGained();
            }
        }
    }
    // Stores the clamped index, not the one that was asked for.
    const int32_t handle = GetSettingsFile(1);
    if (handle != 0) {
        if (IPraxen* settings = GetSettingsManager()) {
            settings->SetIniValueInt(handle, u"CurrentSkinIndex", index);
        }
    }
    return S_OK;
}

IPraxen* LFrameworkApp::GetSettingsManagerAlias()
{
    return GetSettingsManager();
}

bool LFrameworkApp::OnIdle(bool firstPass)
{
    const auto& manager = GetNotificationCenterManager();
    // Without a manager the pass starts out with no pending work.
    bool pending = manager ? manager->ProcessAllQueues(firstPass) : false;
    // A window's queue may remove windows from the list: walk a counted copy, every window even
    // after one reported more work.
    const std::vector<RCPtr<LRootWindow>> windows = CopyOf(rootWindows);
    for (auto at = windows.rbegin(); at != windows.rend(); ++at) {
        if (*at && (*at)->ProcessNotifications(firstPass)) {
            pending = true;
        }
    }
    return pending;
}

ORVRESULT LFrameworkApp::RunApplicationStartup()
{
    try {
        // Pooling is turned on even when the missing factory ends the start-up at once.
        EnableNotificationPooling(true);
        if (!controlFactory) {
            return E_FAIL;
        }
        for (const ControlCreatorRow& row : GetFrameworkControlCreators()) {
            // The first failed registration throws out of the loop, and the later rows stay
            // unregistered.
            ORV_THROW_IF_FAILED(
                controlFactory->RegisterControlCreateFunction(row.className, row.create));
        }
        if (hotKeyManager && applicationStrings) {
            hotKeyManager->GetHotKeys().LoadFromStringTable(applicationStrings, WideString(u"GHK"));
        }
        if (clipboard) {
            clipboard->Initialize();
        }
        // With 4 skins a saved index of 7 becomes 3. With no skins last is -1, and SetSkin returns
        // at once because it finds none. SetSkin's result is not checked here.
        const int32_t last = static_cast<int32_t>(controlFactory->GetSkins().GetCount()) - 1;
        const int32_t saved = GetSavedSkinIndex();
        SetSkin(saved < last ? saved : last);
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return S_OK;
}

void LFrameworkApp::OnMessageLoopStarting() {}

ORVRESULT LFrameworkApp::Shutdown()
{
    // The root windows and string tables are kept until the destructor.
    controlFactory = nullptr;
    hotKeyManager = nullptr;
    clipboard = nullptr;
    return S_OK;
}

}  // namespace Orv
