/*
 * Stands in for the loader's module lookup. Only kernel32 has a handle, which is the address of a
 * private tag. The only export it ever yields is IsWow64Process, offered only while a test has
 * turned the Wow64 flag on, and that replacement always reports the current process as running
 * under Wow64.
 */
#include "win32/ProcessModules.h"

#include <atomic>
#include <cstring>
#include <string>

#include "Utf16.h"
#include "Win32Test/Wow64.h"
#include "win32/LastError.h"

namespace {

// No real module lives at this address: dlsym never sees it.
alignas(16) const unsigned char kKernel32Tag[16] = {};

std::atomic<bool> underWow64{false};

BOOL WINAPI IsWow64ProcessUnderWow64(HANDLE process, PBOOL wow64)
{
    if (process != GetCurrentProcess() || wow64 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = TRUE;
    return TRUE;
}

HMODULE Kernel32()
{
    return reinterpret_cast<HMODULE>(const_cast<unsigned char*>(kKernel32Tag));
}

// Only ASCII letters are lowered, so "KERNEL32.DLL" and "Kernel32" match, but a name with a path
// or a trailing space does not.
bool IsKernel32Name(std::string name)
{
    for (char& c : name) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name == "kernel32" || name == "kernel32.dll";
}

}  // namespace

HANDLE WINAPI GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName != nullptr &&
        IsKernel32Name(Win32Internal::Utf16ToUtf8(Win32Internal::TerminatedView(moduleName)))) {
        return Kernel32();
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

namespace Win32Internal {

FARPROC SystemModuleExport(HMODULE module, const char* name, bool* known)
{
    *known = module == Kernel32();
    if (!*known || name == nullptr) {
        return nullptr;
    }
    if (underWow64.load() && std::strcmp(name, "IsWow64Process") == 0) {
        return reinterpret_cast<FARPROC>(&IsWow64ProcessUnderWow64);
    }
    return nullptr;
}

}  // namespace Win32Internal

namespace Win32Test {

void SetUnderWow64(bool under)
{
    underWow64.store(under);
}

}  // namespace Win32Test
