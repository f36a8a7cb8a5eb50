/*
 * Answers two SystemParametersInfoW queries. The work area comes from the window model, and the
 * icon title font comes from a locked process-wide record that tests can replace or make fail.
 * Every other action, and any null output pointer, is refused with ERROR_INVALID_PARAMETER.
 */
#include "win32/SystemParameters.h"

#include <mutex>

#include "Win32Test/SystemFont.h"
#include "WindowModel.h"
#include "win32/LastError.h"

using namespace Win32Detail;

namespace {

// A negative lfHeight asks for a character height of 12 rather than a cell height; copying the
// whole array brings the face name's NUL along.
LOGFONTW DefaultIconTitleFont()
{
    LOGFONTW font{};
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

struct IconTitleFont
{
    std::mutex lock;
    LOGFONTW font = DefaultIconTitleFont();
    // While true, font queries fail as an invalid parameter; only FailIconTitleFont and
    // ResetIconTitleFont change it.
    bool fail = false;
};

IconTitleFont& TheIconTitleFont()
{
    static IconTitleFont font;
    return font;
}

BOOL Refuse()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

BOOL WINAPI SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT)
{
    if (pvParam == nullptr) {
        return Refuse();
    }
    if (action == SPI_GETWORKAREA) {
        // The display's, also when no window was made yet to open it.
        ChooseBackend();
        Model& model = TheModel();
        // The model's lock keeps the rectangle from being read while half updated.
        std::lock_guard guard(model.lock);
        *static_cast<RECT*>(pvParam) = model.workArea;
        return TRUE;
    }
    if (action == SPI_GETICONTITLELOGFONT) {
        // A size that is not the structure's would mean the caller's buffer is of another shape.
        if (uiParam != 0 && uiParam != sizeof(LOGFONTW)) {
            return Refuse();
        }
        IconTitleFont& font = TheIconTitleFont();
        std::lock_guard guard(font.lock);
        if (font.fail) {
            return Refuse();
        }
        *static_cast<LOGFONTW*>(pvParam) = font.font;
        return TRUE;
    }
    return Refuse();
}

namespace Win32Test {

void SetIconTitleFont(const LOGFONTW& newFont)
{
    IconTitleFont& font = TheIconTitleFont();
    std::lock_guard guard(font.lock);
    font.font = newFont;
}

void FailIconTitleFont(bool fail)
{
    IconTitleFont& font = TheIconTitleFont();
    std::lock_guard guard(font.lock);
    font.fail = fail;
}

void ResetIconTitleFont()
{
    IconTitleFont& font = TheIconTitleFont();
    std::lock_guard guard(font.lock);
    // Restores the default face and size and turns failure off.
    font.font = DefaultIconTitleFont();
    font.fail = false;
}

}  // namespace Win32Test
