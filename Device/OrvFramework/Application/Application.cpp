/*
 * Implements the product's application class on top of the Windows framework layer. It answers the
 * framework's questions about the settings version, the main control's name, the settings files
 * and the renderer type, and it creates the parameter engine once the framework's own start-up has
 * succeeded. Settings-file handles are opened on first request and kept in members. The renderer
 * type is read once and kept for the whole process. The free GetRootModuleEngine reaches the
 * engine through the framework's current application object.
 */
#include "Application/Application.h"

#include <exception>

#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "System/IPraxen.h"

namespace {

// -1 means not yet read. At file scope it is shared by every application object in the process.
int32_t cachedRendererType = -1;

}  // namespace

LApplication::LApplication(const Orv::RCPtr<Orv::LControlFactory>& factory,
                           const Orv::RCPtr<Orv::LStringTable>& frameworkStrings,
                           const Orv::WideString& commandLine)
    : Orv::LApplicationBase<LApplication>(factory, frameworkStrings, commandLine)
{
}

LApplication::~LApplication()
{
    // Releases the engine in the body, before the other members and the base class are destroyed.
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
    // A reference to the member, so a successful open below is remembered for later calls.
    int32_t& handle = fileId == 0 ? applicationSettings : userSettings;
    if (handle == 0) {
        Orv::IPraxen* settings = GetSettingsManager();
        // Folder id 2 holds the application settings file and folder id 3 holds the user's.
        const Orv::WideString folder = GetFolder(fileId == 0 ? 2 : 3);
        if (settings == nullptr || folder.GetLength() == 0) {
            return 0;
        }
        const Orv::WideString path =
            folder + Orv::WideString(fileId == 0 ? u"\\AppSettings.ini" : u"\\UserSettings.ini");
        int32_t opened = 0;
        // A failed open leaves the handle at 0, so the next call tries again.
        if (settings->OpenIniFile(path, GetSettingsVersion(), GetProductName(), &opened) >= 0) {
            handle = opened;
        }
    }
    return handle;
}

int32_t LApplication::GetRendererType()
{
    if (cachedRendererType >= 0) {
        return cachedRendererType;
    }
    int32_t type = 1;
    if (Orv::IPraxen* settings = GetSettingsManager()) {
        // Any negative result restores the default 1, whatever the call left in type.
        if (settings->GetIniValueInt(GetSettingsFile(0), u"RendererType", 1, &type) < 0) {
            type = 1;
        }
    }
    cachedRendererType = type;
    return type;
}

Orv::ORVRESULT LApplication::RunApplicationStartup()
{
    const Orv::ORVRESULT base = Orv::LApplicationBase<LApplication>::RunApplicationStartup();
    if (base < 0) {
        return base;
    }
    // An exception from creation or from Initialize becomes E_FAIL. Initialize's own return value
    // is not checked.
    try {
        engine = LRootModuleEngine::Create();
        engine->Initialize(0);
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return S_OK;
}

bool LApplication::CanExit()
{
    // The main control has the last word once its class is built; until then nothing objects.
    return true;
}

Orv::RCPtr<LRootModuleEngine> GetRootModuleEngine()
{
    // The cast gives null when there is no framework app or it is of another type, and the result
    // is then an empty pointer.
    const auto* application = dynamic_cast<LApplication*>(Orv::GetFrameworkApp());
    return application != nullptr ? application->GetRootModuleEngine()
                                  : Orv::RCPtr<LRootModuleEngine>();
}
