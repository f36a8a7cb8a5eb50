// The process entry: the Windows entry point with the program's own instance.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

int main()
{
    // A null instance is the program's own file, whose resources it reads.
    return WinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOW);
}
