/*
 * Answers GetVersionExW with one fixed system, version 6.1 build 7601 with Service Pack 1 on a
 * workstation, choosing the basic or the extended record by the size the caller put in
 * dwOSVersionInfoSize. Tests can make the query fail for either record size through two flags,
 * which stay set until they are reset.
 */
#include "win32/OsVersion.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "Win32Test/OsVersion.h"
#include "win32/LastError.h"

namespace {

// Atomic, so a test thread can set these while other threads query the version.
std::atomic<bool> failExtended{false};
std::atomic<bool> failBasic{false};

template <class Record>
void FillBasic(Record& record)
{
    static constexpr char16_t kServicePack[] = u"Service Pack 1";
    record.dwMajorVersion = 6;
    record.dwMinorVersion = 1;
    record.dwBuildNumber = 7601;
    record.dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Clearing the whole array first leaves no stale characters past the terminator, which the
    // copy includes because std::end of the literal spans it.
    std::fill(std::begin(record.szCSDVersion), std::end(record.szCSDVersion), u'\0');
    std::copy(std::begin(kServicePack), std::end(kServicePack), record.szCSDVersion);
}

BOOL Refuse()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info)
{
    if (info == nullptr) {
        return Refuse();
    }
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        if (failExtended) {
            return Refuse();
        }
        auto* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        FillBasic(*extended);
        extended->wServicePackMajor = 1;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS: a workstation's single session
        extended->wProductType = VER_NT_WORKSTATION;
        extended->wReserved = 0;
        return TRUE;
    }
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOW)) {
        if (failBasic) {
            return Refuse();
        }
        FillBasic(*info);
        return TRUE;
    }
    // Any other size, zero included, is refused.
    return Refuse();
}

namespace Win32Test {

void FailVersionQuery(bool extendedRecord, bool basicRecord)
{
    failExtended = extendedRecord;
    failBasic = basicRecord;
}

void ResetVersionQuery()
{
    FailVersionQuery(false, false);
}

}  // namespace Win32Test
