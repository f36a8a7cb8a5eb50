// The application's profile in the registry.

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Registry/MachineRegistry.h"
#include "mfc/WinApp.h"

using Platform::Registry::Hive;
using Platform::Registry::MachineRegistry;
using Platform::Registry::Result;
using Platform::Registry::Value;

namespace {

// Empty when the application has no registry key: the profile is kept in the registry only.
std::u16string SectionPath(const CWinApp& app, LPCWSTR section)
{
    if (app.m_pszRegistryKey == nullptr || section == nullptr || section[0] == 0) {
        return {};
    }
    return std::u16string(u"Software\\") + app.m_pszRegistryKey + u"\\" + app.m_pszProfileName +
           u"\\" + section;
}

// The registry keeps a change it could not write and tries it again at its next write; a
// program writes its profile last as it closes, so the value is lost with the process unless
// that try succeeds. Tried once more to learn why, and said once: a program that keeps failing
// (a full disk) fills no terminal with the same line.
bool WrittenOrTold(MachineRegistry& registry, Result result, LPCWSTR entry)
{
    if (result != Result::StoreError) {
        return result == Result::Ok;
    }
    std::string why;
    if (registry.Flush(&why) == Result::Ok) {
        return true;
    }
    static std::once_flag told;
    std::call_once(told, [&] {
        const std::string name = Platform::Registry::Utf16ToUtf8(
            std::u16string_view(entry, std::char_traits<char16_t>::length(entry)));
        std::fprintf(stderr,
                     "%s: the machine registry could not be written (%s): the profile value "
                     "\"%s\" is not kept\n",
                     program_invocation_short_name,
                     why.empty() ? "the file could not be written" : why.c_str(), name.c_str());
        std::fflush(stderr);
    });
    return false;
}

}  // namespace

void CWinApp::SetRegistryKey(LPCWSTR key)
{
    registryKey_ = key != nullptr ? key : u"";
    m_pszRegistryKey = registryKey_.empty() ? nullptr : registryKey_.c_str();
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes)
{
    const std::u16string path = SectionPath(*this, section);
    if (path.empty() || entry == nullptr || (data == nullptr && bytes != 0)) {
        return FALSE;
    }
    MachineRegistry& registry = MachineRegistry::Instance();
    if (!WrittenOrTold(registry, registry.CreateKeyPath(Hive::CurrentUser, path), entry)) {
        return FALSE;
    }
    Value value;
    value.type = Platform::Registry::kRegBinary;
    value.data.assign(data, data + bytes);
    return WrittenOrTold(registry, registry.SetValue(Hive::CurrentUser, path, entry, value), entry)
               ? TRUE
               : FALSE;
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes)
{
    if (data == nullptr || bytes == nullptr) {
        return FALSE;
    }
    *data = nullptr;
    *bytes = 0;
    const std::u16string path = SectionPath(*this, section);
    if (path.empty() || entry == nullptr) {
        return FALSE;
    }
    Value value;
    if (MachineRegistry::Instance().GetValue(Hive::CurrentUser, path, entry,
                                             Platform::Registry::View::Native,
                                             &value) != Result::Ok ||
        value.type != Platform::Registry::kRegBinary) {
        return FALSE;
    }
    *data = new BYTE[value.data.size() > 0 ? value.data.size() : 1];
    if (!value.data.empty()) {
        std::memcpy(*data, value.data.data(), value.data.size());
    }
    *bytes = static_cast<UINT>(value.data.size());
    return TRUE;
}
