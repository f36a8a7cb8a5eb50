#pragma once
// Tests: the clipboard as another program sees it. It puts text, reads what this program
// offers, takes the ownership and holds the clipboard open, as a second program on the same
// desktop would.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32/Types.h"

struct HWND__;
using HWND = HWND__*;

namespace Win32Test {

// Empty, unowned, closed; the counters start again. The sequence number goes on rising.
void ResetClipboard();
// Another program copies: the clipboard is emptied (our owner hears WM_DESTROYCLIPBOARD) and
// holds the block as given, under that format. False while the clipboard is open.
bool PutOtherProgramBlock(UINT format, const std::vector<uint8_t>& bytes);
// The same with text: UTF-16 with its terminating zero as CF_UNICODETEXT.
bool PutOtherProgramText(const std::u16string& text);
// Another program empties the clipboard and keeps it, with nothing on it.
bool OtherProgramTakesOwnership();
// What another program reads of the format: the block's bytes as they stand, nothing when the
// format is not there. The clipboard is opened and closed as that program; nothing while it is
// held open by this one.
std::optional<std::vector<uint8_t>> ReadAsOtherProgram(UINT format);
// Another program opens (true) or closes (false) the clipboard and keeps it that way.
void HoldOpenByOtherProgram(bool open);
// The formats listed, in the order they were put.
std::vector<UINT> ClipboardFormats();
// The owner window of this program, null when another program owns the clipboard.
HWND ClipboardOwner();
// How many times OpenClipboard succeeded since the reset.
int ClipboardOpenCount();
bool ClipboardIsOpen();

// On an X display: how long a client that takes a large text in pieces may go without reading
// one before its transfer is dropped (zero: back to the program's own).
void SetClipboardSendPatience(std::chrono::milliseconds patience);

}  // namespace Win32Test
