// A window's input context: recorded in the window model; a back end with an input method gives
// the window's input context the focus or takes it away.

#include "win32/InputContext.h"

#include <mutex>

#include "Win32Test/TextInput.h"
#include "WindowModel.h"
#include "win32/LastError.h"

using namespace Win32Detail;

BOOL WINAPI ImmAssociateContextEx(HWND window, HIMC context, DWORD flags)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // This layer hands out no input contexts of its own and knows only the default one: a
    // context or a flag it never made is refused, as Windows refuses an unknown context.
    if (context != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((flags & ~IACE_DEFAULT) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool active = flags == IACE_DEFAULT;
    if (object->textInput != active) {
        object->textInput = active;
        if (model.backend != nullptr) {
            model.backend->TextInputChanged(*object);
        }
    }
    return TRUE;
}

namespace Win32Test {

bool IsTextInputActive(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr && object->textInput;
}

}  // namespace Win32Test
