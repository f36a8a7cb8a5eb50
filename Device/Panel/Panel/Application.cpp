#include "Application.h"

#include <exception>
#include <ostream>

#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "ControlPanelCreators.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"
#include "System/IPraxen.h"
#include "UI/Common/MainControl.h"
#include "Utilities/Debug/DebugOutput.h"

namespace {

// -1 until the first read; the renderer cannot change while the process runs.
int32_t cachedRendererType = -1;

constexpr int kHighResolutionDpi = 160;

// GDI+ and OpenGL draw: Direct3D 9 is a placeholder that draws nothing, so it and any other
// stored value (a hand-edited file, an older version's choice) would leave the window blank or
// fail the start-up.
int32_t DrawableRendererType(int32_t stored)
{
    if (stored == Orv::kRendererGdiPlus || stored == Orv::kRendererOpenGL) {
        return stored;
    }
    *Orv::GetDebugLogTarget().narrowOutput << "RendererType " << stored
                                           << " cannot draw here: GDI+ is used" << std::endl;
    return Orv::kRendererGdiPlus;
}

}  // namespace

LApplication::LApplication(const Orv::RCPtr<Orv::LControlFactory>& factory,
                           const Orv::RCPtr<Orv::LStringTable>& frameworkStrings,
                           const Orv::WideString& commandLine)
    : Orv::LApplicationBase<LApplication>(factory, frameworkStrings, commandLine)
{
    Orv::SetPanelHost(this);
}

LApplication::~LApplication()
{
    Orv::ClearPanelHost(this);
    // Before the Windows layer goes: the engine's threads post to the application's center.
    engine = nullptr;
}

Orv::WideString LApplication::GetSettingsVersion()
{
    return Orv::WideString(u"1_0_0");
}

Orv::WideString LApplication::GetMainControlName()
{
    return Orv::WideString(u"mainControl");
}

int32_t LApplication::GetSettingsFile(int32_t fileId)
{
    if (fileId != 0 && fileId != 1) {
        return 0;
    }
    int32_t& handle = fileId == 0 ? applicationSettings : userSettings;
    if (handle == 0) {
        Orv::IPraxen* settings = GetSettingsManager();
        const Orv::WideString folder = GetFolder(fileId == 0 ? 2 : 3);
        if (settings == nullptr || folder.GetLength() == 0) {
            return 0;
        }
        const Orv::WideString path =
            folder + Orv::WideString(fileId == 0 ? u"\\AppSettings.ini" : u"\\UserSettings.ini");
        int32_t opened = 0;
        const Orv::ORVRESULT result =
            settings->OpenIniFile(path, GetSettingsVersion(), GetProductName(), &opened);
        if (result >= 0) {
            handle = opened;
        } else if (!toldUnread[fileId]) {
            // A file cut short, of garbage or too large runs the program on its defaults: whoever
            // wonders why a setting does not hold learns where it went.
            toldUnread[fileId] = true;
            *Orv::GetDebugLogTarget().narrowOutput
                << "Settings: " << path.ToNarrow().GetText() << " could not be read ("
                << Orv::FormatResultCode(result) << "); its settings are not used" << std::endl;
        }
    }
    return handle;
}

int32_t LApplication::GetRendererType()
{
    if (cachedRendererType >= 0) {
        return cachedRendererType;
    }
    int32_t stored = Orv::kRendererGdiPlus;
    if (Orv::IPraxen* settings = GetSettingsManager()) {
        if (settings->GetIniValueInt(GetSettingsFile(0), u"RendererType", Orv::kRendererGdiPlus,
                                     &stored) < 0) {
            stored = Orv::kRendererGdiPlus;
        }
    }
    cachedRendererType = DrawableRendererType(stored);
    return cachedRendererType;
}

bool LApplication::SetRendererType(int32_t type)
{
    Orv::IPraxen* settings = GetSettingsManager();
    return settings != nullptr &&
           settings->SetIniValueInt(GetSettingsFile(0), u"RendererType", type) >= 0;
}

void LApplication::ForgetRendererType()
{
    cachedRendererType = -1;
}

Orv::ORVRESULT LApplication::RunApplicationStartup()
{
    const Orv::ORVRESULT base = Orv::LApplicationBase<LApplication>::RunApplicationStartup();
    if (base >= 0) {
        if (const Orv::RCPtr<Orv::LControlFactory>& factory = GetControlFactory()) {
            RegisterControlPanelCreators(*factory);
        }
        try {
            engine = LRootModuleEngine::Create();
            engine->Initialize(0);
        } catch (const std::exception& failure) {
            // The panels report what they miss; the start-up goes on without the device.
            *Orv::GetDebugLogTarget().narrowOutput
                << "the device engine did not start: " << failure.what() << std::endl;
        }
    }
    const Orv::RCPtr<Orv::LControlFactory>& factory = GetControlFactory();
    if (factory && factory->GetSkins().GetCount() == 2) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        try {
            SetSkin(dpi >= kHighResolutionDpi ? 1 : 0);
        } catch (const std::exception& failure) {
            *Orv::GetDebugLogTarget().narrowOutput
                << "the skin by resolution was not set: " << failure.what() << std::endl;
        }
    }
    return base;
}

bool LApplication::CanExit()
{
    const Orv::RCPtr<Orv::LRootWindow> first = GetRootWindow(0);
    const Orv::RCPtr<Orv::LControl> root = first ? first->GetRootControl() : nullptr;
    if (auto* main = dynamic_cast<Orv::LMainControl*>(root.Get())) {
        return main->CanExit();
    }
    return true;
}
