// FormatMessageW for the system's error texts, and LocalFree for the blocks it hands out.

#include "win32/FormatMessage.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "win32/LastError.h"

namespace {

// One message the table can produce: the error code and its text, each text ending in CR LF.
struct SystemText
{
    DWORD code;
    std::u16string_view text;
};

// The codes this layer's own functions leave behind, and the common ones.
constexpr SystemText kSystemTexts[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {120, u"This function is not supported on this system.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {1400, u"Invalid window handle.\r\n"},
    {1407, u"Cannot find window class.\r\n"},
    {2000, u"The pixel format is invalid.\r\n"},
    {2004, u"The requested transformation operation is not supported.\r\n"},
};

}  // namespace

DWORD WINAPI FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD, LPWSTR buffer,
                            DWORD size, va_list*)
{
    // Only system messages are served, with no message source and a non-null buffer; any other
    // call returns 0 and leaves ERROR_INVALID_PARAMETER.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || source != nullptr || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* found =
        std::find_if(std::begin(kSystemTexts), std::end(kSystemTexts),
                     [&](const SystemText& entry) { return entry.code == messageId; });
    // A code missing from the table returns 0 and leaves ERROR_MR_MID_NOT_FOUND.
    if (found == std::end(kSystemTexts)) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::u16string_view text = found->text;
    const auto length = static_cast<DWORD>(text.size());
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // At least `size` characters, as asked.
        const size_t count = std::max<size_t>(length + 1, size);
        auto* block = static_cast<WCHAR*>(std::calloc(count, sizeof(WCHAR)));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::copy(text.begin(), text.end(), block);
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return length;
    }
    // The terminator needs one unit past the text, so a size equal to the length is still too
    // small.
    if (size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[length] = 0;
    return length;
}

// Pairs with the calloc in FormatMessageW: the block goes to free, and nullptr is returned.
HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
