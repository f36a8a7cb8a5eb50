#pragma once
// The application object: one per process, reached through AfxGetApp. Run pumps messages and
// idles; the profile lives in the registry under the user's key.

#include <string>

#include <windows.h>

#include "mfc/Wnd.h"

class CWinApp : public CCmdTarget
{
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    CWnd* m_pMainWnd = nullptr;
    LPCWSTR m_pszAppName;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 0;

    // The class library's own part of the start-up: TRUE.
    virtual BOOL InitApplication();
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance();
    // Idle work while the queue is empty; more is wanted while it answers TRUE.
    virtual BOOL OnIdle(LONG count);
    // While the queue is empty OnIdle(0, 1, ...) until it answers FALSE; a message that is not
    // WM_PAINT, WM_SYSTIMER or a pointer move to the same point starts the count again. At
    // WM_QUIT: ExitInstance's result.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* message);
    virtual BOOL PumpMessage();
    virtual BOOL IsIdleMessage(MSG* message);

    // The profile: HKEY_CURRENT_USER\Software\<key>\<profile name>\<section>.
    void SetRegistryKey(LPCWSTR key);
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes);
    // *data: a new[] block the caller deletes[]; FALSE (and null) when there is no such entry.
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes);

private:
    std::u16string appName_;
    std::u16string registryKey_;
};

CWinApp* AfxGetApp();
// The thread's application object: the one CWinApp (this subset has no other threads of its own).
CWinApp* AfxGetThread();

// The class library's process start-up: keeps the instance and command line for the application
// object (m_hInstance, m_lpCmdLine, m_nCmdShow). FALSE for a second call without AfxWinTerm.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
// Undoes AfxWinInit; the temporary window objects go too.
void AfxWinTerm();
// The module whose resources hold that name and type: the program's own when it has the
// resource, else null.
HINSTANCE AfxFindResourceHandle(LPCWSTR name, LPCWSTR type);
// OLE for this thread: TRUE, or FALSE when a test made it fail (MfcTest/Ole.h).
BOOL AfxOleInit();
