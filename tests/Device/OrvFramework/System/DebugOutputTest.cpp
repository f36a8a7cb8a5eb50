/*
 * Tests the process-wide debug log channel. Text written to its narrow or wide stream leaves per
 * flush, or in pieces of 1023 characters, and goes one of two ways: to the debugger, where
 * TakeDebugOutput collects it, or, once SetDebugTarget gets a usable UDP port, as datagrams that a
 * UdpListener receives. The DebugChannel fixture drains the debugger output before each test, so
 * each check sees only its own text. Tests that aim the channel elsewhere run inside RunInChild,
 * because the first setup fixes the destination for the whole process. Each network session opens
 * with three datagrams: the banner, the address and a closing line.
 */
#include "Utilities/Debug/DebugOutput.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "UdpListener.h"
#include "Utilities/Debug/DebugDatagram.h"
#include "Win32Test/ConsoleState.h"
#include "Win32Test/DebugOutputSink.h"

namespace {

using Texts = std::vector<std::string>;
using Win32Test::TakeDebugOutput;

// The first datagram of every network session; the address and "***\n" follow as separate
// datagrams.
const std::string kBanner = "*** APPLICATION Launched on ";

// The channel and its socket are process-wide and fixed once set up, so every test that changes
// them runs its body in a child process (RunInChild).

bool IsDottedIPv4(const std::string& text)
{
    // inet_pton returns 1 only for a well-formed dotted IPv4 address, so a host name or an empty
    // text fails.
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

class DebugChannel : public ::testing::Test
{
protected:
    // Drains output left by earlier tests, so each test's TakeDebugOutput holds only its own text.
    void SetUp() override { TakeDebugOutput(); }
    // A reference to the single process-wide channel; every test in this fixture sees the same
    // object.
    Orv::DebugLogTarget& target = Orv::GetDebugLogTarget();
};

// Before any setup, both outputs point at the channel's own streams, no host is set and the port
// is -1, so flushed text goes to the debugger.
TEST_F(DebugChannel, StartsOnItsOwnStreamsAimedAtTheDebugger)
{
    EXPECT_EQ(target.narrowOutput, &target.narrowStream);
    EXPECT_EQ(target.wideOutput, &target.wideStream);
    EXPECT_TRUE(target.host.empty());
    EXPECT_EQ(target.port, -1);
}

TEST_F(DebugChannel, AFlushedLineReachesTheDebuggerOnceAndEmptiesTheBuffer)
{
    *target.narrowOutput << "line " << 42 << "\n" << std::flush;
    EXPECT_EQ(TakeDebugOutput(), (Texts{"line 42\n"}));
    EXPECT_TRUE(target.narrowStream.rdbuf()->str().empty());
    *target.wideOutput << L"wide \u20ac " << 7 << std::flush;
    // Wide text arrives at the debugger as narrow bytes; the euro sign becomes a multi-byte
    // sequence.
    EXPECT_EQ(TakeDebugOutput(), (Texts{"wide \xE2\x82\xAC 7"}));
}

// 3000 characters leave as 1023 + 1023 before any flush, and the remaining 3000 - 2046 = 954 leave
// on the flush.
TEST_F(DebugChannel, ABlockLeavesInPiecesOfAtMost1023Characters)
{
    std::string block;
    for (int i = 0; i < 3000; ++i) {
        block += static_cast<char>('a' + i % 26);
    }
    target.narrowStream.write(block.data(), static_cast<std::streamsize>(block.size()));
    // Two full pieces have left before any flush.
    const Texts early = TakeDebugOutput();
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[0], block.substr(0, 1023));
    EXPECT_EQ(early[1], block.substr(1023, 1023));
    target.narrowStream.flush();
    EXPECT_EQ(TakeDebugOutput(), (Texts{block.substr(2046)}));

    const std::wstring wide(1500, L'\u00e9');
    target.wideStream << wide << std::flush;
    const Texts pieces = TakeDebugOutput();
    ASSERT_EQ(pieces.size(), 2u);
    // Each wide character becomes two bytes here, so 1500 characters split into 1023 characters
    // (2046 bytes) and 477 characters (954 bytes).
    EXPECT_EQ(pieces[0].size(), 2u * 1023);
    EXPECT_EQ(pieces[1].size(), 2u * (1500 - 1023));
}

// Destroying a stream sends its unflushed text; a stream that was never written sends nothing, not
// even an empty message.
TEST_F(DebugChannel, PendingTextIsSentWhenTheStreamGoes)
{
    {
        Orv::basic_dostream<char> stream;
        stream << "unflushed";
        EXPECT_TRUE(TakeDebugOutput().empty());
    }
    EXPECT_EQ(TakeDebugOutput(), (Texts{"unflushed"}));
    {
        Orv::basic_dostream<wchar_t> idle;
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// The expected list traces one session. First the three banner datagrams. Then "hello". The empty
// flush adds nothing. The 3000-character block splits into 1023, 1023 and 954. Last come the wide
// text and "still here". The second SetDebugTarget changes nothing, so "still here" still reaches
// this listener.
TEST_F(DebugChannel, DatagramsCarryTheBannerTheAddressAndEachFlushedText)
{
    UdpListener listener;
    const int status = RunInChild([&] {
        Orv::SetDebugTarget("127.0.0.1", listener.Port());
        Orv::DebugLogTarget& channel = Orv::GetDebugLogTarget();
        *channel.narrowOutput << "hello" << std::flush;
        *channel.narrowOutput << std::flush;  // empty: nothing
        const std::string block(3000, 'x');
        channel.narrowStream.write(block.data(), 3000);
        channel.narrowStream.flush();
        *channel.wideOutput << L"wide \u20ac" << std::flush;
        // The destination is fixed by the first setup.
        Orv::SetDebugTarget("127.0.0.2", listener.Port() == 65535 ? 65534 : listener.Port() + 1);
        *channel.narrowOutput << "still here" << std::flush;
        // Nothing went to the debugger.
        return TakeDebugOutput().empty();
    });
    // The child's boolean result becomes its exit status, and 0 here means the child returned
    // true.
    EXPECT_EQ(status, 0);
    const Texts expected = {kBanner,
                            "127.0.0.1",
                            "***\n",
                            "hello",
                            std::string(1023, 'x'),
                            std::string(1023, 'x'),
                            std::string(954, 'x'),
                            "wide \xE2\x82\xAC",
                            "still here"};
    EXPECT_EQ(listener.Receive(), expected);
}

// With a null host, the address datagram must still be a dotted IPv4 address of this machine.
TEST_F(DebugChannel, WithoutAHostTheDatagramsGoToThisMachine)
{
    UdpListener listener;
    const int status = RunInChild([&] {
        Orv::SetDebugTarget(nullptr, listener.Port());
        *Orv::GetDebugLogTarget().narrowOutput << "text" << std::flush;
        return true;
    });
    EXPECT_EQ(status, 0);
    const Texts received = listener.Receive();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], kBanner);
    EXPECT_TRUE(IsDottedIPv4(received[1])) << received[1];
    EXPECT_EQ(received[2], "***\n");
    EXPECT_EQ(received[3], "text");
}

// The unresolvable name must not stop sending: the address datagram is still a dotted IPv4
// address, and "after" is the last of the four datagrams.
TEST_F(DebugChannel, AnUnknownHostFallsBackToThisMachine)
{
    UdpListener listener;
    const int status = RunInChild([&] {
        Orv::SendDebugDatagram("no-such-host.invalid", listener.Port(), "");
        Orv::SendDebugDatagram(nullptr, listener.Port(), "after");
        return true;
    });
    EXPECT_EQ(status, 0);
    const Texts received = listener.Receive();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_TRUE(IsDottedIPv4(received[1])) << received[1];
    EXPECT_EQ(received[3], "after");
}

// Every port here is outside 1..65535. listener.Port() + 65536 would land on the listener's own
// port if it were cut to 16 bits, so an empty Receive also rules out that wrap. The host is still
// recorded.
TEST_F(DebugChannel, WithoutATargetNothingIsSentAndNothingFails)
{
    UdpListener listener;
    const int status = RunInChild([&] {
        // Ports that cannot be UDP ports leave the channel aimed at the debugger.
        for (const int port : {0, -1, 65536, 70000, listener.Port() + 65536}) {
            Orv::SetDebugTarget("127.0.0.1", port);
            Orv::SendDebugDatagram("127.0.0.1", port, "direct");
        }
        Orv::DebugLogTarget& channel = Orv::GetDebugLogTarget();
        *channel.narrowOutput << "to the debugger" << std::flush;
        return channel.host == "127.0.0.1" && TakeDebugOutput() == Texts{"to the debugger"};
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(listener.Receive().empty());
}

// Each round re-aims the channel at the listener and then makes the port invalid again, either
// through the setter or by writing the field. "narrow" and "wide" must then reach the debugger.
TEST_F(DebugChannel, APortOutsideTheUdpRangeTurnsDatagramsBackToTheDebugger)
{
    UdpListener listener;
    const int status = RunInChild([&] {
        Orv::DebugLogTarget& channel = Orv::GetDebugLogTarget();
        Orv::SetDebugTarget("127.0.0.1", listener.Port());
        *channel.narrowOutput << "over the network" << std::flush;
        bool allToDebugger = TakeDebugOutput().empty();
        // Through the setter, and written directly as the application does.
        const auto setters = {
            +[] { Orv::SetDebugTarget(nullptr, 0); },
            +[] { Orv::SetDebugTarget(nullptr, -1); },
            +[] { Orv::GetDebugLogTarget().port = -7; },
            +[] { Orv::GetDebugLogTarget().port = 65536; },
        };
        // Each setter is a plain function pointer, made by the unary + on a lambda that captures
        // nothing, so the initializer list has one element type.
        for (const auto set : setters) {
            Orv::SetDebugTarget(nullptr, listener.Port());
            set();
            *channel.narrowOutput << "narrow" << std::flush;
            *channel.wideOutput << L"wide" << std::flush;
            allToDebugger = allToDebugger && TakeDebugOutput() == Texts{"narrow", "wide"};
        }
        Orv::SetDebugTarget(nullptr, listener.Port());
        *channel.narrowOutput << "on again" << std::flush;
        return allToDebugger && TakeDebugOutput().empty();
    });
    EXPECT_EQ(status, 0);
    const Texts received = listener.Receive();
    // Five datagrams: three from the single banner, then "over the network" and "on again".
    // Re-aiming the channel sent no second banner.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[3], "over the network");
    EXPECT_EQ(received[4], "on again");
}

// std::exit runs static destructors. The unflushed "last words" must be sent while the heap-held
// host name still exists.
TEST_F(DebugChannel, TextPendingAtExitIsSentBeforeTheChannelGoes)
{
    UdpListener listener;
    const int status = RunInChild([&] {
        // A host name long enough to live on the heap: used after its destruction, the
        // sanitizer would stop the child.
        Orv::SetDebugTarget("localhost.localdomain.example.invalid", listener.Port());
        Orv::GetDebugLogTarget().narrowStream << "last words";
        std::exit(0);
        return false;
    });
    EXPECT_EQ(status, 0);
    const Texts received = listener.Receive();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), "last words");
}

TEST_F(DebugChannel, TheConsoleIsStderrForNarrowAndWideText)
{
    // mkstemp replaces the X characters in place, so pattern then names the file that is read and
    // removed afterwards.
    char pattern[] = "/tmp/console.XXXXXX";
    const int capture = mkstemp(pattern);
    ASSERT_GE(capture, 0);
    const int status = RunInChild([&] {
        // stderr now writes into the temporary file, so everything the console receives can be
        // read back.
        dup2(capture, STDERR_FILENO);
        Orv::OpenDebugConsole();
        const Win32Test::ConsoleState console = Win32Test::GetConsoleState();
        Orv::DebugLogTarget& channel = Orv::GetDebugLogTarget();
        *channel.narrowOutput << "narrow ";
        *channel.wideOutput << L"wide \u20ac ";
        *channel.narrowOutput << "again" << std::flush;
        // After OpenDebugConsole, narrow output is std::cerr, the console buffer is 500 rows, and
        // nothing reaches the debugger. The file must hold narrow and wide text in the order
        // written.
        return console.open && console.bufferSize.Y == 500 && channel.narrowOutput == &std::cerr &&
               TakeDebugOutput().empty();
    });
    EXPECT_EQ(status, 0);
    std::ifstream in(pattern);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "narrow wide \xE2\x82\xAC again");
    close(capture);
    std::remove(pattern);
}

}  // namespace
