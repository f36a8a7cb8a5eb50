/*
 * Maps the framework's cursor ids to the predefined system cursors through one table, and loads
 * them with LoadCursorW and a null instance, so no module resource is involved.
 */
#include "Application/SystemCursors.h"

#include "Application/FrameworkGlobals.h"

namespace Orv {

namespace {

struct SystemCursor
{
    CursorId name;
    LPCWSTR system;
};

const SystemCursor kSystemCursors[] = {
    {CursorId::Arrow, IDC_ARROW},
    {CursorId::IBeam, IDC_IBEAM},
    {CursorId::Wait, IDC_WAIT},
    {CursorId::Cross, IDC_CROSS},
    {CursorId::UpArrow, IDC_UPARROW},
    {CursorId::SizeAll, IDC_SIZEALL},
    {CursorId::SizeNWSE, IDC_SIZENWSE},
    {CursorId::SizeNESW, IDC_SIZENESW},
    {CursorId::SizeWE, IDC_SIZEWE},
    {CursorId::SizeNS, IDC_SIZENS},
    {CursorId::NoDrop, IDC_NO},
    {CursorId::Hand, IDC_HAND},
    {CursorId::AppStarting, IDC_APPSTARTING},
    {CursorId::Help, IDC_HELP},
};

}  // namespace

HCURSOR LoadNamedSystemCursor(const WideString& name)
{
    for (const SystemCursor& entry : kSystemCursors) {
        if (name.GetText() == GetCursorName(entry.name).GetText()) {
            return LoadCursorW(nullptr, entry.system);
        }
    }
    // Reached only when no entry's name text is the very buffer passed in; then the contents are
    // compared.
    for (const SystemCursor& entry : kSystemCursors) {
        if (name == GetCursorName(entry.name)) {
            return LoadCursorW(nullptr, entry.system);
        }
    }
    // An unknown name falls back to the arrow.
    return LoadCursorW(nullptr, IDC_ARROW);
}

}  // namespace Orv
