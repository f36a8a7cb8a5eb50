#include "win32/Synchronization.h"

#include "Unfinished.h"

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR)
{
    Win32Internal::NotYetImplemented();
    return nullptr;
}

BOOL WINAPI ReleaseMutex(HANDLE)
{
    Win32Internal::NotYetImplemented();
    return FALSE;
}

BOOL WINAPI CloseHandle(HANDLE)
{
    Win32Internal::NotYetImplemented();
    return FALSE;
}
