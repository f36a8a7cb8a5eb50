#pragma once
// The control panel's one switch: "renderer_gdi" right after a "-" or "/", in any letter case,
// ending at the next "-", "/" or blank or at the end of the command line.

#include <string_view>

bool HasRendererGdiSwitch(std::u16string_view commandLine);
