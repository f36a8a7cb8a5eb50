/*
 * SHGetFolderPathW finds no folder: it leaves an empty path and returns E_NOTIMPL.
 */
#include "win32/Shell.h"

HRESULT WINAPI SHGetFolderPathW(HWND, int, HANDLE, DWORD, LPWSTR path)
{
    if (path != nullptr) {
        path[0] = u'\0';
    }
    return E_NOTIMPL;
}
