// The program's icon and cursor groups, read from the resources the build made, and groups that
// do not hold together.
#include <gtest/gtest.h>

#include "Win32Test/Icons.h"
#include "Win32Test/Windowing.h"
#include "win32/ResourceTable.h"
#include "windows.h"

namespace {

// Broken groups beside the built ones: a missing image, a count beyond the directory, a cursor
// image shorter than its hot spot, and an image whose header claims 5000 pixels a side.
const BYTE missingImage[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 10, 0, 0, 0, 0x99, 0x09};
const BYTE countTooLarge[] = {0, 0, 1, 0, 9, 0, 16, 16, 0, 0, 1, 0, 32, 0, 10, 0, 0, 0, 0x10, 0x08};
const BYTE shortCursor[] = {0, 0, 2, 0, 1, 0, 16, 0, 32, 0, 1, 0, 32, 0, 3, 0, 0, 0, 0xA0, 0x08};
const BYTE shortCursorImage[] = {1, 2, 3};
const BYTE hugeGroup[] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 24, 0, 0, 0, 0xB0, 0x08};
const BYTE hugePng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0,    13,
                        'I',  'H', 'D', 'R', 0,    0,    0x13, 0x88, 0, 0, 0x13, 0x88};
// Each entry gives a resource name, a type, the data and its size. "#14" and "#12" are the icon
// and cursor group types, and "#1" and "#3" are cursor and icon images. The groups refer to their
// images by ID, and only two images are listed here.
const Win32ResourceEntry brokenTable[] = {
    {u"#140", u"#14", missingImage, sizeof missingImage},
    {u"#141", u"#14", countTooLarge, sizeof countTooLarge},
    {u"#142", u"#12", shortCursor, sizeof shortCursor},
    {u"#2208", u"#1", shortCursorImage, sizeof shortCursorImage},
    {u"#143", u"#14", hugeGroup, sizeof hugeGroup},
    {u"#2224", u"#3", hugePng, sizeof hugePng},
};
// The count 6 matches the six entries above. Built at namespace scope, so the broken groups can be
// looked up under the program's module alongside the built ones from the first test on.
const Win32ResourceTableRegistration brokenRegistration(brokenTable, 6);

// The program module's handle, under which both the built resources and the broken table are
// found.
HINSTANCE Program()
{
    return reinterpret_cast<HINSTANCE>(GetProgramModuleHandle());
}

TEST(Icons, GroupOfPngImagesLargestFirst)
{
    const HICON icon = LoadIconW(Program(), MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    // Loading the same group twice must give back the same handle, not a new one.
    EXPECT_EQ(LoadIconW(Program(), MAKEINTRESOURCEW(128)), icon) << "one handle per group";
    const std::vector<Win32Test::IconImage> images = Win32Test::GetIconImages(icon);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 32);
    EXPECT_EQ(images[0].height, 32);
    ASSERT_EQ(images[0].argb.size(), 32u * 32u);
    EXPECT_EQ(images[0].argb[0], 0xFF0000FFu) << "blue in the top left corner";
    // Alpha 0x80 with green still at 0xFF: premultiplied, the green would have dropped to about
    // 0x80.
    EXPECT_EQ(images[0].argb[1], 0x8000FF00u) << "half-transparent green, not premultiplied";
    EXPECT_EQ(images[1].width, 16);
    // Index 255 is the last pixel of the 16 by 16 image, its bottom-right corner.
    EXPECT_EQ(images[1].argb[16 * 16 - 1], 0xFFFF0000u);
}

TEST(Icons, CursorsWithTheirHotSpots)
{
    const HCURSOR hand = LoadCursorW(Program(), MAKEINTRESOURCEW(102));
    const HCURSOR grab = LoadCursorW(Program(), MAKEINTRESOURCEW(103));
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(grab, nullptr);
    EXPECT_NE(hand, grab);
    EXPECT_EQ(Win32Test::GetCursorHotSpot(hand).x, 5);
    EXPECT_EQ(Win32Test::GetCursorHotSpot(hand).y, 1);
    EXPECT_EQ(Win32Test::GetCursorHotSpot(grab).x, 12);
    EXPECT_EQ(Win32Test::GetIconImages(grab).at(0).width, 24);
    // The cursor handle passes through the class's 32-bit cursor slot unharmed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hand) >> 31, 0u);
    // With a null instance a system ID such as IDC_HAND comes back as the handle itself. The
    // program's own IDs are not looked up there, so they give null.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND),
              reinterpret_cast<HCURSOR>(reinterpret_cast<ULONG_PTR>(IDC_HAND)));
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(102)), nullptr) << "null is the system's";
    EXPECT_EQ(LoadIconW(Program(), MAKEINTRESOURCEW(102)), nullptr) << "a cursor is no icon";
}

// `cursor` picks LoadCursorW over LoadIconW, and `error` is the last error expected after the call
// fails.
struct MissingCase
{
    const char* name;
    HINSTANCE instance;
    WORD id;
    bool cursor;
    DWORD error;
};

TEST(Icons, MissingAndBrokenGroupsFail)
{
    // A missing name and a null instance report ERROR_RESOURCE_NAME_NOT_FOUND. Groups that cannot
    // be built, and an instance that is not the program (0x4000), report
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    const MissingCase cases[] = {
        {"NoSuchGroup", Program(), 129, false, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"NullInstance", nullptr, 128, false, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"OtherModule", reinterpret_cast<HINSTANCE>(0x4000), 128, false,
         ERROR_RESOURCE_DATA_NOT_FOUND},
        {"MissingImage", Program(), 140, false, ERROR_RESOURCE_DATA_NOT_FOUND},
        {"CountTooLarge", Program(), 141, false, ERROR_RESOURCE_DATA_NOT_FOUND},
        {"ShortCursor", Program(), 142, true, ERROR_RESOURCE_DATA_NOT_FOUND},
        {"HugeImage", Program(), 143, false, ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const MissingCase& missing : cases) {
        SCOPED_TRACE(missing.name);
        const HICON icon = missing.cursor
                               ? LoadCursorW(missing.instance, MAKEINTRESOURCEW(missing.id))
                               : LoadIconW(missing.instance, MAKEINTRESOURCEW(missing.id));
        EXPECT_EQ(icon, nullptr);
        EXPECT_EQ(GetLastError(), missing.error);
    }
    // The system's own icons still load after all these failures.
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Icons, WindowKeepsItsSmallAndBigIcon)
{
    Win32Test::UseHeadless();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Plain;
    windowClass.lpszClassName = u"IconsTestWindow";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, u"IconsTestWindow", u"Tervolt", WS_OVERLAPPEDWINDOW, 0,
                                        0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const HICON icon = LoadIconW(Program(), MAKEINTRESOURCEW(128));
    // WM_SETICON returns the icon that was there before for that size: 0 on the first set of each
    // size, the icon itself on the second ICON_BIG.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)),
              reinterpret_cast<LRESULT>(icon))
        << "the previous icon";
    EXPECT_EQ(Win32Test::GetWindowIcon(window, ICON_SMALL), icon);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
    // A size that is neither ICON_SMALL nor ICON_BIG gives 0.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, 7, reinterpret_cast<LPARAM>(icon)), 0);
    const HCURSOR hand = LoadCursorW(Program(), MAKEINTRESOURCEW(102));
    // The handle is cut to 32 bits for the class slot. GetClassLongPtrW must still return the full
    // handle, which works because of the bit check in the cursor test.
    SetClassLongW(window, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<uintptr_t>(hand)));
    EXPECT_EQ(GetClassLongPtrW(window, GCL_HCURSOR), reinterpret_cast<ULONG_PTR>(hand));
    DestroyWindow(window);
    // Unregistering frees the class name for any later test that registers it.
    UnregisterClassW(u"IconsTestWindow", nullptr);
}

}  // namespace
