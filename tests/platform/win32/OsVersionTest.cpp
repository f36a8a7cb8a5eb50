// GetVersionExW in both record forms, records of a wrong size, and the test hook that refuses.

#include <gtest/gtest.h>

#include <string>

#include "Win32Test/OsVersion.h"
#include "win32/LastError.h"
#include "win32/OsVersion.h"

namespace {

// The basic and extended records are told apart only by dwOSVersionInfoSize, so the extended one
// goes through the same entry point cast to the basic pointer type.
TEST(OsVersionTest, BothRecordFormsAnswer)
{
    OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    ASSERT_TRUE(GetVersionExW(&basic));
    EXPECT_EQ(basic.dwMajorVersion, 6u);
    EXPECT_EQ(basic.dwMinorVersion, 1u);
    EXPECT_EQ(basic.dwBuildNumber, 7601u);
    EXPECT_EQ(basic.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(std::u16string(basic.szCSDVersion), u"Service Pack 1");

    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof(extended);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)));
    EXPECT_EQ(extended.dwBuildNumber, 7601u);
    EXPECT_EQ(extended.wServicePackMajor, 1);
    EXPECT_EQ(extended.wServicePackMinor, 0);
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);
}

TEST(OsVersionTest, ARecordOfAnotherSizeIsRefusedUntouched)
{
    // Zero, one byte either side of the basic size and four bytes past the extended size: only the
    // two exact sizes are accepted.
    for (const DWORD size :
         {DWORD{0}, DWORD{sizeof(OSVERSIONINFOW) - 1}, DWORD{sizeof(OSVERSIONINFOW) + 1},
          DWORD{sizeof(OSVERSIONINFOEXW) + 4}}) {
        SCOPED_TRACE(size);
        OSVERSIONINFOEXW record{};
        record.dwOSVersionInfoSize = size;
        record.dwMajorVersion = 99;
        SetLastError(0);
        EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record)));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        // Presetting 99 shows that a refused record is left as it was, not partly filled.
        EXPECT_EQ(record.dwMajorVersion, 99u);
    }
    EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST(OsVersionTest, TheHookRefusesEachFormOnItsOwn)
{
    OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof(extended);
    auto* asBasic = reinterpret_cast<OSVERSIONINFOW*>(&extended);

    // Going by the calls below, the first flag refuses the extended form and the second the basic
    // form, and each leaves the other form answering.
    Win32Test::FailVersionQuery(true, false);
    EXPECT_FALSE(GetVersionExW(asBasic));
    EXPECT_TRUE(GetVersionExW(&basic));
    Win32Test::FailVersionQuery(false, true);
    EXPECT_TRUE(GetVersionExW(asBasic));
    EXPECT_FALSE(GetVersionExW(&basic));
    // Without this reset, later version queries in the same process would keep being refused.
    Win32Test::ResetVersionQuery();
    EXPECT_TRUE(GetVersionExW(asBasic));
    EXPECT_TRUE(GetVersionExW(&basic));
}

}  // namespace
