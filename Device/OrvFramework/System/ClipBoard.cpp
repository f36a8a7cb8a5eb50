// The clipboard service: edit requests to the focused control, text to and from the system
// clipboard.

#include "System/ClipBoard.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Utf.h"
#include "ObjectBase/WrapperStringable.h"

namespace Orv {

namespace {

using TextPayload = LWrapperStringable<StringT<char16_t, char>>;

// Other programs' text beyond this is refused rather than held: no edit field wants it, and a
// runaway owner must not take the program's memory.
constexpr size_t kMostTextBytes = size_t{16} << 20;

// Zero-initialised until SetClipboardWindowServices; each user checks its pointer for null first,
// so without them there is no edit target and no owner window.
ClipboardWindowServices windowServices{};

HWND OwnerWindow()
{
    // With no main window this is null, and OpenClipboard then ties the open clipboard to the
    // current task rather than to a window.
    return windowServices.mainWindowHandle != nullptr ? windowServices.mainWindowHandle() : nullptr;
}

// A movable block holding the bytes; null when it cannot be had.
HGLOBAL BlockOf(const void* bytes, size_t size)
{
    // SetClipboardData takes only movable global blocks; the block comes back unlocked and stays
    // the caller's to free until the clipboard accepts it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) {
        return nullptr;
    }
    void* data = GlobalLock(block);
    if (data == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(data, bytes, size);
    GlobalUnlock(block);
    return block;
}

// The text of the format now on the clipboard (open on this thread); null without data, with a
// block that cannot be locked, or with one beyond the limit.
RCPtr<LRefCountedObject> ReadText(UINT format)
{
    // The handle belongs to the clipboard: it is only locked and unlocked here, never freed.
    HGLOBAL block = static_cast<HGLOBAL>(GetClipboardData(format));
    if (block == nullptr) {
        return RCPtr<LRefCountedObject>();
    }
    // The size is checked before locking, so an oversized block is never read. GlobalSize can
    // exceed the content, which is why both converters stop at the first zero.
    const SIZE_T size = GlobalSize(block);
    if (size > kMostTextBytes) {
        return RCPtr<LRefCountedObject>();
    }
    const void* data = GlobalLock(block);
    if (data == nullptr) {
        return RCPtr<LRefCountedObject>();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    StringT<char16_t, char> text = format == CF_UNICODETEXT ? ClipboardTextFromUtf16(bytes, size)
                                                            : ClipboardTextFromUtf8(bytes, size);
    GlobalUnlock(block);
    return RCPtr<LRefCountedObject>(TextPayload::Create(text));
}

}  // namespace

void SetClipboardWindowServices(const ClipboardWindowServices& services)
{
    windowServices = services;
}

StringT<char16_t, char> ClipboardTextFromUtf16(const uint8_t* bytes, size_t size)
{
    std::u16string text;
    text.reserve(size / 2);
    // Reads two bytes at a time through memcpy, so the block needs no char16_t alignment; with
    // size 5, units at 0 and 2 are read and byte 4 is dropped.
    for (size_t index = 0; index + 1 < size; index += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + index, sizeof unit);
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return StringT<char16_t, char>(text.c_str());
}

StringT<char16_t, char> ClipboardTextFromUtf8(const uint8_t* bytes, size_t size)
{
    // The end is the first zero byte, or the block's end when there is none; memchr is skipped for
    // an empty block.
    const void* zero = size != 0 ? std::memchr(bytes, 0, size) : nullptr;
    const char* at = reinterpret_cast<const char*>(bytes);
    const char* end = zero != nullptr ? static_cast<const char*>(zero) : at + size;
    // No UTF-8 sequence yields more UTF-16 units than its bytes, and each skipped byte yields one
    // replacement, so bytes plus one units can never overflow.
    std::u16string text(static_cast<size_t>(end - at) + 1, u'\0');
    char16_t* target = text.data();
    char16_t* const targetEnd = text.data() + text.size();
    // Each stop on a malformed or cut sequence leaves one replacement and steps over one byte.
    while (at < end) {
        const ConversionResult result = ConvertUtf8ToUtf16(&at, end, &target, targetEnd, false);
        if (result == ConversionOK) {
            break;
        }
        *target++ = 0xFFFD;
        ++at;
    }
    // Cut back to the units actually written; none of them is zero, because the input stops before
    // any zero byte.
    text.resize(static_cast<size_t>(target - text.data()));
    return StringT<char16_t, char>(text.c_str());
}

RCPtr<LClipboard> LClipboard::Create()
{
    // The object comes back unregistered: Initialize must run before it receives any edit request.
    return RCPtr<LClipboard>(new LClipboard());
}

ORVRESULT LClipboard::RegisterEditRequest(NotificationCallback<LClipboard> callback,
                                          const RCPtr<LNotificationDistributor>& center,
                                          const char16_t* idText)
{
    return handler->AddHandler(callback, center, idText);
}

ORVRESULT LClipboard::Initialize()
{
    struct Request
    {
        NotificationCallback<LClipboard> callback;
        const char16_t* id;
        int line;  // of the failure's text
    };
    static const Request kRequests[] = {
        {&LClipboard::OnCut, u"NID_EDIT_CUT_REQ", 41},
        {&LClipboard::OnCopy, u"NID_EDIT_COPY_REQ", 42},
        {&LClipboard::OnPaste, u"NID_EDIT_PASTE_REQ", 43},
        {&LClipboard::OnDelete, u"NID_EDIT_DELETE_REQ", 44},
    };
    // The handler is created first because RegisterEditRequest adds to it. When a runtime_error is
    // caught, registrations already made stay in place and initialised stays 0.
    try {
        handler =
            RCPtr<LNotificationHandler<LClipboard>>(new LNotificationHandler<LClipboard>(this));
        const RCPtr<LNotificationDistributor> center(GetApplicationNotificationCenter());
        for (const Request& request : kRequests) {
            const ORVRESULT result = RegisterEditRequest(request.callback, center, request.id);
            if (ORV_FAILED(result)) {
                ThrowFailedResult(result,
                                  ThrowSite{__PRETTY_FUNCTION__, ORV_THIS_FILE, request.line});
            }
        }
    } catch (const std::runtime_error&) {
        return E_FAIL;
    }
    initialised = 1;
    return S_OK;
}

// Each edit handler reports 1 whatever PerformEdit answered; the edit's result is dropped.
int LClipboard::OnCut(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(kEditCut);
    return 1;
}

int LClipboard::OnCopy(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(kEditCopy);
    return 1;
}

int LClipboard::OnPaste(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(kEditPaste);
    return 1;
}

int LClipboard::OnDelete(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    PerformEdit(kEditDelete);
    return 1;
}

int LClipboard::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(true, sender, notification, handler);
}

ORVRESULT LClipboard::Unregister(const RCPtr<LNotificationDistributor>& source,
                                 const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler);
}

bool LClipboard::CanPerformEdit(int32_t editCode)
{
    return windowServices.canPerformEdit != nullptr && windowServices.canPerformEdit(editCode);
}

ORVRESULT LClipboard::PerformEdit(int32_t editCode)
{
    return windowServices.performEdit != nullptr ? windowServices.performEdit(editCode) : 1;
}

RCPtr<LRefCountedObject> LClipboard::GetData()
{
    const DWORD sequence = GetClipboardSequenceNumber();
    // An unchanged sequence number means nothing happened since this object's own read or put; the
    // private format marks content held only in this program, so the cache answers in both cases.
    if (sequence == sequenceNumber || IsClipboardFormatAvailable(kClipboardPrivateFormat)) {
        return payload;
    }
    const bool unicode = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    const bool narrow = IsClipboardFormatAvailable(CF_TEXT) != FALSE;
    if (!unicode && !narrow) {
        // The sequence number is not recorded here or on a failed open, so the next call checks
        // the clipboard again.
        payload = nullptr;
        return payload;
    }
    if (!OpenClipboard(OwnerWindow())) {
        return payload;
    }
    // The Unicode form whenever it is there; the narrow one only in its place.
    RCPtr<LRefCountedObject> read = ReadText(unicode ? CF_UNICODETEXT : CF_TEXT);
    CloseClipboard();
    payload = read;
    // Read after closing, so an unchanged clipboard returns this payload next time, including a
    // null one from a block beyond the limit.
    sequenceNumber = GetClipboardSequenceNumber();
    return payload;
}

ORVRESULT LClipboard::PutText(const StringT<char16_t, char>& text)
{
    if (!OpenClipboard(OwnerWindow())) {
        return E_FAIL;
    }
    ORVRESULT result = S_OK;
    if (!EmptyClipboard()) {
        result = E_FAIL;
    } else {
        const size_t length = static_cast<size_t>(text.GetLength());
        const StringT<char, char16_t> narrow(text);
        const size_t narrowLength = static_cast<size_t>(narrow.GetLength());
        struct Form
        {
            UINT format;
            const void* bytes;
            size_t size;
        };
        // Both forms carry their terminator: "ab" gives 6 bytes of UTF-16 and 3 narrow bytes. A
        // failed form does not stop the other, but either failure makes the result E_FAIL.
        const Form forms[] = {
            {CF_UNICODETEXT, text.GetText(), (length + 1) * sizeof(char16_t)},
            {CF_TEXT, narrow.GetText(), narrowLength + 1},
        };
        for (const Form& form : forms) {
            HGLOBAL block = BlockOf(form.bytes, form.size);
            if (block == nullptr) {
                result = E_FAIL;
                continue;
            }
            if (SetClipboardData(form.format, block) == nullptr) {
                // Not taken: still ours to free.
                GlobalFree(block);
                result = E_FAIL;
            }
        }
    }
    CloseClipboard();
    // Recorded after this program's own change, so the next GetData returns the payload SetData
    // cached instead of reading the text back.
    sequenceNumber = GetClipboardSequenceNumber();
    return result;
}

ORVRESULT LClipboard::PutMarker()
{
    if (!OpenClipboard(OwnerWindow())) {
        return E_FAIL;
    }
    ORVRESULT result = S_OK;
    if (!EmptyClipboard()) {
        result = E_FAIL;
    } else {
        // With a null handle SetClipboardData returns null even when it succeeds, so only a last
        // error set by the call counts as failure.
        SetLastError(ERROR_SUCCESS);
        if (SetClipboardData(kClipboardPrivateFormat, nullptr) == nullptr &&
            GetLastError() != ERROR_SUCCESS) {
            result = E_FAIL;
        }
    }
    CloseClipboard();
    sequenceNumber = GetClipboardSequenceNumber();
    return result;
}

ORVRESULT LClipboard::SetData(const RCPtr<LRefCountedObject>& newPayload)
{
    // EmptyClipboard sends WM_DESTROYCLIPBOARD to the current owner; when that is this program's
    // host window, its SetData(null) arrives here while busy and returns 1 instead of dropping the
    // payload being put.
    if (busy != 0) {
        return 1;
    }
    busy = 1;
    struct ClearBusy
    {
        uint8_t& busy;
        // Resets busy on every return path.
        ~ClearBusy() { busy = 0; }
    } clear{busy};
    // Cached before the system calls, so the payload stays cached even when putting it fails.
    payload = newPayload;
    if (!newPayload) {
        return S_OK;
    }
    // Only this exact wrapper type is put as text; any other payload puts just the private marker.
    if (const auto* text = dynamic_cast<const TextPayload*>(newPayload.Get())) {
        return PutText(text->GetValue());
    }
    return PutMarker();
}

}  // namespace Orv
