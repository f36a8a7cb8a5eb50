// The clipboard of this desktop: one store, opened by one thread at a time. Its test interface
// plays the other programs.

#include "win32/Clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ClipboardPeer.h"
#include "ClipboardText.h"
#include "Utf16.h"
#include "Win32Test/Clipboard.h"
#include "WindowModel.h"
#include "win32/LastError.h"
#include "win32/Messages.h"
#include "win32/Window.h"

namespace {

// Stands for another program as the opener or the owner.
const HWND kOtherProgram = reinterpret_cast<HWND>(~uintptr_t{0});

// The single clipboard state, shared by every thread and by the display peer. Every field is read
// and written only under `lock`. `owner` changes only when the content is dropped: in
// EmptyClipboard, OtherProgramTook, OtherProgramTakesOwnership and ResetClipboard.
struct Store
{
    // A plain, non-recursive mutex, so calls into the peer and messages to windows are made with
    // it released; a handler that calls back into these functions would otherwise block on it.
    std::mutex lock;
    bool open = false;
    // 0 while the other program holds the clipboard open (HoldOpenByOtherProgram), so no thread of
    // this program matches it.
    DWORD openThread = 0;
    HWND openWindow = nullptr;  // the opener's window, or kOtherProgram
    HWND owner = nullptr;       // a window of this program, kOtherProgram or none
    // In the order they were put; a null block is a delayed format.
    std::vector<std::pair<UINT, HGLOBAL>> formats;
    // Text made from the other text format when asked for; dropped with the content.
    std::map<UINT, HGLOBAL> made;
    // Raised on every change of content or owner and never reset, ResetClipboard included.
    DWORD sequence = 1;
    // Counts each successful OpenClipboard, a reopen by the opening thread too; only
    // ResetClipboard sets it back to 0.
    int opens = 0;
    // Another program on the display owns the clipboard; its text is read when asked for.
    bool otherOwnsDisplay = false;
    // Null until SetClipboardPeer; while null, nothing is synced with the display and nothing is
    // read from it.
    Win32Detail::ClipboardPeer* peer = nullptr;
};

// Allocated once on first use and deliberately leaked, so the reference stays valid through static
// destruction.
Store& TheStore()
{
    // Never destroyed: the X11 serving thread is detached and may still answer a request while
    // the process runs its static destructors.
    static Store& store = *new Store;
    return store;
}

// Takes the pointer under the lock so the caller can use the peer after the lock is released.
Win32Detail::ClipboardPeer* PeerOf(Store& store)
{
    std::lock_guard guard(store.lock);
    return store.peer;
}

// The display's news first, without the store's lock (the peer takes it when it tells).
void SyncWithDisplay(Store& store)
{
    if (Win32Detail::ClipboardPeer* peer = PeerOf(store)) {
        peer->Sync();
    }
}

bool IsText(UINT format)
{
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

// Lock held.
HGLOBAL* Listed(Store& store, UINT format)
{
    // Returns a pointer into `formats`. A later emplace_back or clear invalidates it, so use it
    // before the list changes.
    for (auto& [listed, block] : store.formats) {
        if (listed == format) {
            return &block;
        }
    }
    return nullptr;
}

// Lock held. Frees every block; the caller raises the sequence.
void DropContent(Store& store)
{
    // Delayed formats have no block to free. Blocks in `made` are never null, because MakeText
    // stores only blocks it obtained.
    for (auto& [format, block] : store.formats) {
        if (block != nullptr) {
            GlobalFree(block);
        }
    }
    for (auto& [format, block] : store.made) {
        GlobalFree(block);
    }
    store.formats.clear();
    store.made.clear();
    // Cleared here, so OtherProgramTook sets it again after the drop.
    store.otherOwnsDisplay = false;
}

HGLOBAL BlockOf(const void* bytes, size_t size)
{
    // Returns null when allocation or locking fails, freeing the block in the second case. Zero
    // bytes skip the copy, since `bytes` may then be null.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) {
        return nullptr;
    }
    if (void* data = GlobalLock(block)) {
        if (size != 0) {
            std::memcpy(data, bytes, size);
        }
        GlobalUnlock(block);
        return block;
    }
    GlobalFree(block);
    return nullptr;
}

std::vector<uint8_t> BytesOf(HGLOBAL block)
{
    std::vector<uint8_t> bytes;
    // The whole block as GlobalSize reports it, trailing NUL included; empty when the block cannot
    // be locked.
    const SIZE_T size = GlobalSize(block);
    if (const void* data = GlobalLock(block)) {
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        GlobalUnlock(block);
    }
    return bytes;
}

// The other text format made from the one that is there, each bounded by its block. Lock held.
HGLOBAL MakeText(Store& store, UINT format)
{
    // The source is always the opposite text format. A request for CF_UNICODETEXT reads the
    // CF_TEXT block as UTF-8; the result is stored with its NUL, so two UTF-16 units take 6 bytes.
    const UINT from = format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT;
    HGLOBAL* source = Listed(store, from);
    // A delayed source gives nothing here: no rendering is asked for.
    if (source == nullptr || *source == nullptr) {
        return nullptr;
    }
    const std::vector<uint8_t> bytes = BytesOf(*source);
    HGLOBAL made = nullptr;
    if (format == CF_UNICODETEXT) {
        std::u16string text = Win32Internal::Utf8ToUtf16Lossy(bytes.data(), bytes.size());
        made = BlockOf(text.c_str(), (text.size() + 1) * sizeof(char16_t));
    } else {
        const std::u16string text = Win32Internal::Utf16FromBytes(bytes.data(), bytes.size());
        const std::string utf8 = Win32Internal::Utf16ToUtf8(text);
        made = BlockOf(utf8.c_str(), utf8.size() + 1);
    }
    if (made != nullptr) {
        // Cached, so a second request returns the same handle. DropContent or the next
        // SetClipboardData frees it.
        store.made[format] = made;
    }
    return made;
}

bool IsLiveBlock(HGLOBAL block)
{
    // Any block that GlobalLock refuses counts as dead, and SetClipboardData rejects it.
    if (GlobalLock(block) == nullptr) {
        return false;
    }
    GlobalUnlock(block);
    return true;
}

bool OpenedHere(const Store& store)
{
    // A hold by the other program never counts. Only the thread that opened the clipboard passes.
    return store.open && store.openWindow != kOtherProgram &&
           store.openThread == GetCurrentThreadId();
}

// The previous owner of this program hears that its content goes; sent without the lock.
void TellOwnerItGoes(HWND owner)
{
    // Skips no owner, the other program and windows already destroyed.
    if (owner != nullptr && owner != kOtherProgram && IsWindow(owner)) {
        SendMessageW(owner, WM_DESTROYCLIPBOARD, 0, 0);
    }
}

}  // namespace

BOOL WINAPI OpenClipboard(HWND owner)
{
    Store& store = TheStore();
    SyncWithDisplay(store);
    std::lock_guard guard(store.lock);
    // The opening thread may open again; that replaces openWindow and counts once more.
    if (store.open && !OpenedHere(store)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    store.open = true;
    store.openThread = GetCurrentThreadId();
    store.openWindow = owner;
    ++store.opens;
    return TRUE;
}

BOOL WINAPI CloseClipboard()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    if (!OpenedHere(store)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    store.open = false;
    store.openThread = 0;
    store.openWindow = nullptr;
    return TRUE;
}

BOOL WINAPI EmptyClipboard()
{
    Store& store = TheStore();
    HWND previous = nullptr;
    {
        std::lock_guard guard(store.lock);
        if (!OpenedHere(store)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        previous = store.owner;
    }
    TellOwnerItGoes(previous);
    Win32Detail::ClipboardPeer* peer = nullptr;
    {
        std::lock_guard guard(store.lock);
        DropContent(store);
        // The opener's window becomes the owner. A null opener leaves the clipboard with no owner.
        store.owner = store.openWindow;
        ++store.sequence;
        peer = store.peer;
    }
    if (peer != nullptr) {
        // Called after the lock is released, because the peer takes it.
        peer->Own();
    }
    return TRUE;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format)
{
    Store& store = TheStore();
    SyncWithDisplay(store);
    std::lock_guard guard(store.lock);
    // While the display's owner has not yet been read, both text formats answer yes without
    // reading.
    if (store.otherOwnsDisplay && IsText(format)) {
        return TRUE;
    }
    if (Listed(store, format) != nullptr) {
        return TRUE;
    }
    // Either text format answers yes when the other one is listed, even as a delayed format. With
    // only CF_TEXT listed, CF_UNICODETEXT is available.
    return IsText(format) && Listed(store, format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT) != nullptr;
}

HANDLE WINAPI GetClipboardData(UINT format)
{
    Store& store = TheStore();
    HWND askOwner = nullptr;
    Win32Detail::ClipboardPeer* reader = nullptr;
    {
        std::lock_guard guard(store.lock);
        if (!OpenedHere(store)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // Phase one decides whether display text must be read. Phase two returns listed, cached or
        // made data. Phase three asks the owner to render a delayed format.
        if (store.otherOwnsDisplay && IsText(format) && store.peer != nullptr) {
            reader = store.peer;
        }
    }
    if (reader != nullptr) {
        // Read once per change: the text becomes this clipboard's CF_UNICODETEXT.
        const std::optional<std::u16string> text = reader->ReadOtherText();
        std::lock_guard guard(store.lock);
        // Checked again after the unlocked read, since another thread may have read the text or
        // changed the content meanwhile. Only the first reader adds the text.
        if (store.otherOwnsDisplay) {
            store.otherOwnsDisplay = false;
            if (text) {
                HGLOBAL block = BlockOf(text->c_str(), (text->size() + 1) * sizeof(char16_t));
                if (block != nullptr) {
                    store.formats.emplace_back(CF_UNICODETEXT, block);
                }
            }
        }
    }
    {
        std::lock_guard guard(store.lock);
        HGLOBAL* listed = Listed(store, format);
        if (listed != nullptr && *listed != nullptr) {
            return *listed;
        }
        // Not listed: only a text format can be made from the other one, taken from the cache
        // first.
        if (listed == nullptr) {
            if (!IsText(format)) {
                return nullptr;
            }
            if (auto made = store.made.find(format); made != store.made.end()) {
                return made->second;
            }
            return MakeText(store, format);
        }
        // Listed with a null block: a delayed format.
        askOwner = store.owner;
    }
    // A delayed format: its owner may put the data now.
    if (askOwner != nullptr && askOwner != kOtherProgram && IsWindow(askOwner)) {
        // The owner's handler is expected to call SetClipboardData. If it puts nothing, the lookup
        // below still yields null.
        SendMessageW(askOwner, WM_RENDERFORMAT, format, 0);
    }
    std::lock_guard guard(store.lock);
    HGLOBAL* listed = Listed(store, format);
    return listed != nullptr ? *listed : nullptr;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE data)
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    if (!OpenedHere(store)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* block = static_cast<HGLOBAL>(data);
    // A null handle is accepted and lists a delayed format. Format 0 and dead blocks are rejected
    // before anything changes.
    if (format == 0 || (block != nullptr && !IsLiveBlock(block))) {
        SetLastError(format == 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (HGLOBAL* listed = Listed(store, format)) {
        // Replacing a format frees its old block, unless the same handle is set again.
        if (*listed != nullptr && *listed != block) {
            GlobalFree(*listed);
        }
        *listed = block;
    } else {
        store.formats.emplace_back(format, block);
    }
    // What was made from the other text format is stale now.
    for (auto made = store.made.begin(); made != store.made.end();) {
        GlobalFree(made->second);
        made = store.made.erase(made);
    }
    ++store.sequence;
    SetLastError(ERROR_SUCCESS);
    // Ownership is left as it is: only EmptyClipboard takes it.
    return data;
}

DWORD WINAPI GetClipboardSequenceNumber()
{
    Store& store = TheStore();
    SyncWithDisplay(store);
    std::lock_guard guard(store.lock);
    return store.sequence;
}

namespace Win32Detail {

void SetClipboardPeer(ClipboardPeer* peer)
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    store.peer = peer;
}

Offer OfferedContent()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    Offer offer;
    // Nothing is offered to the display unless a window of this program owns the content.
    offer.ours = store.owner != nullptr && store.owner != kOtherProgram;
    if (!offer.ours) {
        return offer;
    }
    // CF_UNICODETEXT is preferred. Delayed formats are skipped, so only a format with data is
    // offered.
    for (UINT format : {CF_UNICODETEXT, CF_TEXT}) {
        HGLOBAL* listed = Listed(store, format);
        if (listed == nullptr || *listed == nullptr) {
            continue;
        }
        const std::vector<uint8_t> bytes = BytesOf(*listed);
        offer.text = format == CF_UNICODETEXT
                         ? Win32Internal::Utf16FromBytes(bytes.data(), bytes.size())
                         : Win32Internal::Utf8ToUtf16Lossy(bytes.data(), bytes.size());
        break;
    }
    return offer;
}

DWORD OfferedSequence()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    return store.sequence;
}

void OtherProgramTook()
{
    Store& store = TheStore();
    HWND previous = nullptr;
    {
        std::lock_guard guard(store.lock);
        // No previous owner is reported when the other program already owned the clipboard.
        previous = store.owner != kOtherProgram ? store.owner : nullptr;
        DropContent(store);
        store.owner = kOtherProgram;
        store.otherOwnsDisplay = true;
        ++store.sequence;
    }
    if (previous != nullptr) {
        // On the owner's thread, as the system sends it there.
        DeliverToOwner(previous, [previous] { TellOwnerItGoes(previous); });
    }
}

}  // namespace Win32Detail

namespace Win32Test {

// The sequence keeps rising instead of starting over, so a saved number cannot match stale
// content. The peer is kept.
void ResetClipboard()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    DropContent(store);
    store.open = false;
    store.openThread = 0;
    store.openWindow = nullptr;
    store.owner = nullptr;
    store.opens = 0;
    ++store.sequence;
}

bool OtherProgramTakesOwnership()
{
    Store& store = TheStore();
    HWND previous = nullptr;
    {
        std::lock_guard guard(store.lock);
        // Refused while anyone holds the clipboard open, this program included.
        if (store.open) {
            return false;
        }
        previous = store.owner;
    }
    // As in EmptyClipboard, the old owner hears it before its content is dropped, with the lock
    // released.
    TellOwnerItGoes(previous);
    std::lock_guard guard(store.lock);
    DropContent(store);
    store.owner = kOtherProgram;
    ++store.sequence;
    return true;
}

bool PutOtherProgramBlock(UINT format, const std::vector<uint8_t>& bytes)
{
    // The sequence rises twice, once here and once below: from 5 it reaches 7.
    if (!OtherProgramTakesOwnership()) {
        return false;
    }
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    HGLOBAL block = BlockOf(bytes.data(), bytes.size());
    if (block == nullptr) {
        return false;
    }
    store.formats.emplace_back(format, block);
    ++store.sequence;
    return true;
}

bool PutOtherProgramText(const std::u16string& text)
{
    // The bytes include the terminating NUL: "ab" gives 6 bytes.
    std::vector<uint8_t> bytes((text.size() + 1) * sizeof(char16_t));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return PutOtherProgramBlock(CF_UNICODETEXT, bytes);
}

std::optional<std::vector<uint8_t>> ReadAsOtherProgram(UINT format)
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    // Reading is refused while this program holds the clipboard open, as the other program would
    // be locked out.
    if (store.open && store.openWindow != kOtherProgram) {
        return std::nullopt;
    }
    HGLOBAL* listed = Listed(store, format);
    HGLOBAL block = listed != nullptr ? *listed : nullptr;
    // A listed delayed format yields nothing: no text is made for it and no rendering is asked
    // for.
    if (listed == nullptr && IsText(format)) {
        auto made = store.made.find(format);
        block = made != store.made.end() ? made->second : MakeText(store, format);
    }
    if (block == nullptr) {
        return std::nullopt;
    }
    return BytesOf(block);
}

void HoldOpenByOtherProgram(bool open)
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    if (open) {
        // Opening does not take over a clipboard this program holds open. Closing releases only
        // the other program's own hold.
        if (!store.open) {
            store.open = true;
            store.openThread = 0;
            store.openWindow = kOtherProgram;
        }
    } else if (store.open && store.openWindow == kOtherProgram) {
        store.open = false;
        store.openWindow = nullptr;
    }
}

std::vector<UINT> ClipboardFormats()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    std::vector<UINT> formats;
    // Listing order, delayed formats included; made text is not listed.
    for (const auto& [format, block] : store.formats) {
        formats.push_back(format);
    }
    return formats;
}

HWND ClipboardOwner()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    // The other program reads as no owner.
    return store.owner == kOtherProgram ? nullptr : store.owner;
}

int ClipboardOpenCount()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    return store.opens;
}

bool ClipboardIsOpen()
{
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    return store.open;
}

}  // namespace Win32Test
