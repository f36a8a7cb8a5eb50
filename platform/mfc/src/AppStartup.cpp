// The class library's process start-up and the services around it.

#include <atomic>

#include "MfcTest/Ole.h"
#include "mfc/WinApp.h"
#include "win32/Resources.h"

namespace AfxDetail {
// AfxWinTerm calls it to drop the temporary objects that CWnd::FromHandle makes.
void DeleteTemporaryWindows();
}  // namespace AfxDetail

namespace {

// Set by AfxWinInit and cleared by AfxWinTerm; a plain bool, unlike the two OLE counters.
bool initialised = false;
std::atomic<bool> oleFails{false};
std::atomic<int> oleCount{0};

}  // namespace

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

CWinApp* AfxGetThread()
{
    return AfxGetApp();
}

// The flag is set even with no application object, so the arguments are not kept for one created
// later.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show)
{
    if (initialised) {
        return FALSE;
    }
    initialised = true;
    if (CWinApp* app = AfxGetApp()) {
        app->m_hInstance = instance;
        app->m_lpCmdLine = commandLine;
        app->m_nCmdShow = show;
    }
    return TRUE;
}

void AfxWinTerm()
{
    AfxDetail::DeleteTemporaryWindows();
    initialised = false;
}

HINSTANCE AfxFindResourceHandle(LPCWSTR name, LPCWSTR type)
{
    HMODULE program = GetProgramModuleHandle();
    // The program module only when it holds the resource; no other module is searched.
    return FindResourceW(program, name, type) != nullptr ? program : nullptr;
}

BOOL AfxOleInit()
{
    if (oleFails.load()) {
        return FALSE;
    }
    // Only successful calls are counted.
    oleCount.fetch_add(1);
    return TRUE;
}

namespace MfcTest {

void SetOleInitFails(bool fails)
{
    oleFails.store(fails);
}

int GetOleInitCount()
{
    return oleCount.load();
}

}  // namespace MfcTest
