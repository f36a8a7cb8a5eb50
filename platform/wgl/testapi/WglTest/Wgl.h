#pragma once
// Tests: what the OpenGL renderer's set-up saw and did. Replaces the table of pixel formats the
// WGL calls answer (the rendering contexts stay real ones, of the best real format), withholds the
// swap hint, makes single calls fail, and records the calls in order.

#include <string>
#include <vector>

#include "wgl/Wgl.h"

namespace WglTest {

enum class Call
{
    ChoosePixelFormat,
    SetPixelFormat,
    DescribePixelFormat,
    CreateContext,
    MakeCurrent,
    DeleteContext,
    GetProcAddress,
    GetExtensionsString,
    ChoosePixelFormatARB,
    SwapLayerBuffers,
};

struct RecordedCall
{
    Call call;
    HWND window = nullptr;  // of the device context; null for none
    int format = 0;         // the format asked for, or answered by a choice
    std::string name;       // wglGetProcAddress's name
};

struct TableFormat
{
    int index;  // what the calls number it
    DWORD flags;
};

struct FormatTable
{
    std::vector<TableFormat> formats;  // ChoosePixelFormat answers the first one
    std::string extensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
    bool hasExtensionsString = true;   // wglGetProcAddress("wglGetExtensionsStringARB")
    bool hasChoosePixelFormat = true;  // wglGetProcAddress("wglChoosePixelFormatARB")
    // What wglChoosePixelFormatARB reports; when empty, the formats whose flags have what its
    // attributes ask, in table order.
    std::vector<int> extendedChoice;
};

// The table's formats describe themselves with their flags, 32 colour bits and 8 bits of each
// channel; every other call works on the real formats.
void SetFormatTable(const FormatTable& table);
// The real formats again, the swap hint offered, no failures armed, the record emptied.
void Reset();

// While on, the driver lacks GL_WIN_swap_hint: wglGetProcAddress("glAddSwapHintRectWIN") answers
// null with ERROR_PROC_NOT_FOUND, so every swap presents the whole window.
void WithholdSwapHint(bool withhold);

// The nth call of that kind from now on fails (1: the next one), and with `andLater` every call
// after it too. Calls that fail set the last error as the system would.
void FailCall(Call call, int nth = 1, bool andLater = false);
// CreateWindowExW of the temporary window's class ("STATIC") fails while on.
void FailTemporaryWindow(bool fail);

// The calls since the last take (at most the last 4096), oldest first.
std::vector<RecordedCall> TakeCalls();

// The context current on the calling thread, as the layer sees it; null for none.
HGLRC CurrentContext();
// Contexts created and not deleted.
int LiveContextCount();

}  // namespace WglTest
