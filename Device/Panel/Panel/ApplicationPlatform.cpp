// What the control panel answers in place of the Windows layer: its two folders and its cursors.
#include <afxwin.h>
#include <windows.h>

#include "Application.h"
#include "Application/FrameworkGlobals.h"
#include "Utilities/Storage/FilePaths.h"

namespace {

constexpr WORD kDropMoveCursor = 102;
constexpr WORD kDropCopyCursor = 103;

// The interface GUID names the product's folders, as it names its registry key and its window
// class.
constexpr char16_t kInterfaceGuid[] = u"{6242F6B0-04E7-497F-AE8D-287E12D19420}";

HCURSOR ProgramCursor(WORD id)
{
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(id), RT_GROUP_CURSOR);
    return LoadCursorW(module, MAKEINTRESOURCEW(id));
}

bool Is(const Orv::WideString& name, Orv::CursorId id)
{
    // By identity: the framework hands out its own name texts; a copy is some other name.
    return name.GetText() == Orv::GetCursorName(id).GetText();
}

}  // namespace

Orv::WideString LApplication::GetFolder(int32_t id)
{
    if (id != 2 && id != 3) {
        return Orv::LApplicationBase<LApplication>::GetFolder(id);
    }
    WCHAR path[MAX_PATH] = {};
    const int which = (id == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA) | CSIDL_FLAG_CREATE;
    if (SHGetFolderPathW(nullptr, which, nullptr, 0, path) < 0) {
        return Orv::WideString();
    }
    Orv::WideString folder(path);
    folder += Orv::WideString(u"\\") + Orv::SanitizeFileName(GetCompanyName());
    Orv::EnsureDirectory(folder);
    folder += Orv::WideString(u"\\") + Orv::SanitizeFileName(Orv::WideString(kInterfaceGuid));
    Orv::EnsureDirectory(folder);
    return folder;
}

HCURSOR LApplication::GetCursor(const Orv::WideString& name)
{
    if (Is(name, Orv::CursorId::DropMove)) {
        return ProgramCursor(kDropMoveCursor);
    }
    if (Is(name, Orv::CursorId::DropCopy)) {
        return ProgramCursor(kDropCopyCursor);
    }
    for (const Orv::CursorId none :
         {Orv::CursorId::SplitV, Orv::CursorId::SplitH, Orv::CursorId::Rotate, Orv::CursorId::Mag,
          Orv::CursorId::MagPlus, Orv::CursorId::MagMinus}) {
        if (Is(name, none)) {
            return nullptr;
        }
    }
    return Orv::LApplicationBase<LApplication>::GetCursor(name);
}
