// The "-DEBUG_CONSOLE" switch as the host reads it from the upper-cased command line.
#include <gtest/gtest.h>

#include <string>

#include "Application/DebugConsoleSwitch.h"

namespace {

// One table row: a name that also names the generated test, the command line to parse, and what
// the parse must give back.
struct SwitchCase
{
    const char* name;
    const char* commandLine;
    bool openConsole;
    bool setTarget;
    // Port and host are only compared when setTarget is expected, so rows without a target leave
    // them unchecked.
    int port;
    const char* host;
};

class DebugConsoleSwitchCases : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(DebugConsoleSwitchCases, ReadsAsTheHostActs)
{
    const SwitchCase& c = GetParam();
    const Orv::DebugConsoleSwitch read = Orv::ParseDebugConsoleSwitch(c.commandLine);
    EXPECT_EQ(read.openConsole, c.openConsole);
    EXPECT_EQ(read.setTarget, c.setTarget);
    // A parse without a target may leave port and host at any value, so they are not compared
    // then.
    if (c.setTarget) {
        EXPECT_EQ(read.port, c.port);
        EXPECT_EQ(read.host, std::string(c.host));
    }
}

// Worked rows: a bare switch only opens the console; "-DEBUG_CONSOLE:4000:LOGHOST -X" sets port
// 4000 and host LOGHOST and stops at the space; a colon form never opens the console; one digit,
// nothing, 99999, 00 or a non-digit sets nothing; a colon in a later argument does not become a
// host. The name lambda must give each row a unique, identifier-safe name.
INSTANTIATE_TEST_SUITE_P(
    Table, DebugConsoleSwitchCases,
    ::testing::Values(
        SwitchCase{"None", "C:\\QUORVEL.EXE -RENDERER_GDI", false, false, -1, ""},
        SwitchCase{"Console", "C:\\QUORVEL.EXE -DEBUG_CONSOLE", true, false, -1, ""},
        SwitchCase{"PortAndHost", "Q.EXE -DEBUG_CONSOLE:4000:LOGHOST -X", false, true, 4000,
                   "LOGHOST"},
        SwitchCase{"PortOnly", "Q.EXE -DEBUG_CONSOLE:4000", false, true, 4000, ""},
        SwitchCase{"OneDigit", "Q.EXE -DEBUG_CONSOLE:7", false, false, -1, ""},
        SwitchCase{"NothingAfter", "Q.EXE -DEBUG_CONSOLE:", false, false, -1, ""},
        SwitchCase{"PortTooLarge", "Q.EXE -DEBUG_CONSOLE:99999", false, false, -1, ""},
        SwitchCase{"PortZero", "Q.EXE -DEBUG_CONSOLE:00", false, false, -1, ""},
        SwitchCase{"PortNotDigits", "Q.EXE -DEBUG_CONSOLE:4X00", false, false, -1, ""},
        SwitchCase{"ColonInLaterArgument", "Q.EXE -DEBUG_CONSOLE:4000 -A:B", false, true, 4000,
                   ""}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

}  // namespace
