#pragma once
// The clipboard of other programs on the same display, behind the store of Clipboard.cpp: a
// back end that shares the clipboard (the X server's CLIPBOARD selection) sets a peer.

#include <optional>
#include <string>

#include "win32/Window.h"

namespace Win32Detail {

class ClipboardPeer
{
public:
    virtual ~ClipboardPeer() = default;
    // This program emptied the clipboard and owns it now.
    virtual void Own() = 0;
    // Reads what the display said up to now (another owner's change reaches OtherProgramTook)
    // before the caller answers.
    virtual void Sync() = 0;
    // Another owner's text; nothing when it has none, sends too much or does not answer in time.
    virtual std::optional<std::u16string> ReadOtherText() = 0;
};

// Set once, by the back end that opens the display; lives as long as the program.
void SetClipboardPeer(ClipboardPeer* peer);
// What this program offers other programs now: its text, or nothing (no text, the private
// marker only, or another owner).
struct Offer
{
    bool ours = false;
    std::optional<std::u16string> text;
};
Offer OfferedContent();
// The clipboard's sequence number: the offer is the same while it is.
DWORD OfferedSequence();
// Another program took the clipboard: the content goes, our owner window hears
// WM_DESTROYCLIPBOARD on its own thread, and the text is the other owner's, read when asked.
void OtherProgramTook();

}  // namespace Win32Detail
