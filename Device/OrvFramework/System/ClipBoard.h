#pragma once
// LClipboard: the application's one clipboard service. It carries the four edit requests posted
// to the "application" center ("NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ", "NID_EDIT_PASTE_REQ",
// "NID_EDIT_DELETE_REQ") to the focused control of the active root window, and moves text
// between the controls and the system clipboard, keeping what it read until the system
// clipboard changes.
//
// The application object creates and holds it; the host window calls SetData(null) when the
// system takes the clipboard away (WM_DESTROYCLIPBOARD). UI thread only.

#include <cstdint>

#include "Notification/NotificationHandler.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/StringT.h"
#include "win32/Window.h"

namespace Orv {

// Edit codes, as the controls' CanPerformEdit and PerformEdit take them.
inline constexpr int32_t kEditDelete = 0;
inline constexpr int32_t kEditCut = 1;
inline constexpr int32_t kEditCopy = 2;
inline constexpr int32_t kEditPaste = 3;

// Marks a clipboard whose content lives only inside this program (CF_PRIVATEFIRST).
inline constexpr uint32_t kClipboardPrivateFormat = 0x0200;

// What the clipboard needs of the application's windows. The control tree's library, which holds
// them, installs it (InstallClipboardWindowServices) when it lists its first root window, so that
// the application's own library links without the control tree. Until then there is no edit
// target and no owner window.
struct ClipboardWindowServices
{
    // Whether the edit target accepts the code; false without a target.
    bool (*canPerformEdit)(int32_t editCode);
    // The target's result; 1 without a target or when it refuses the code.
    ORVRESULT (*performEdit)(int32_t editCode);
    // The main window's native handle, the clipboard's owner; null without a main window.
    HWND (*mainWindowHandle)();
};
void SetClipboardWindowServices(const ClipboardWindowServices& services);
// The control tree's answers: the edit target is the focused control of the active root window,
// taken to its GetEditTarget, and counts only when it supports edit commands.
void InstallClipboardWindowServices();

class LClipboard : public LNotificationClient
{
public:
    static RCPtr<LClipboard> Create();

    // Registers the four edit requests with the application center: 0, or E_FAIL when a standard
    // runtime error came up meanwhile. A refused registration throws its failed result.
    ORVRESULT Initialize();
    bool IsInitialized() const { return initialised != 0; }

    // Whether the edit target accepts the code; false without a target.
    bool CanPerformEdit(int32_t editCode);
    // The target's result; 1 without a target or when it refuses the code.
    ORVRESULT PerformEdit(int32_t editCode);

    // The cached payload, refreshed when the system clipboard changed: a text is an
    // LWrapperStringable<WideString>; null when the clipboard holds no text.
    RCPtr<LRefCountedObject> GetData();
    // Puts a text (both text formats), any other payload (the private marker only) or nothing
    // (the cache is dropped, the system clipboard untouched); the payload is cached in every
    // case. 0, E_FAIL when the system clipboard refused, 1 when a SetData is running already.
    ORVRESULT SetData(const RCPtr<LRefCountedObject>& payload);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

protected:
    LClipboard() = default;
    // One registration of Initialize; overridden by tests that make one fail.
    virtual ORVRESULT RegisterEditRequest(NotificationCallback<LClipboard> callback,
                                          const RCPtr<LNotificationDistributor>& center,
                                          const char16_t* idText);

private:
    int OnCut(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    int OnCopy(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    int OnPaste(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    int OnDelete(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
    ORVRESULT PutText(const StringT<char16_t, char>& text);
    ORVRESULT PutMarker();

    RCPtr<LNotificationHandler<LClipboard>> handler;
    uint32_t sequenceNumber = 0;
    RCPtr<LRefCountedObject> payload;
    uint8_t initialised = 0;
    uint8_t busy = 0;
};

// The text of a clipboard block as other programs leave it, bounded by the block's size: UTF-16
// units up to a zero (an odd last byte dropped), or UTF-8 bytes up to a zero with each malformed
// sequence as U+FFFD.
StringT<char16_t, char> ClipboardTextFromUtf16(const uint8_t* bytes, size_t size);
StringT<char16_t, char> ClipboardTextFromUtf8(const uint8_t* bytes, size_t size);

}  // namespace Orv
