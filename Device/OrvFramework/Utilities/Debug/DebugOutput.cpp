/*
 * Routes the flushed text of the debug channel. GetDebugLogTarget holds the one channel, and
 * SetDebugTarget changes its host and port. The SendDebugText overloads are called from the stream
 * buffers' sync, and at each send they choose the debugger or the datagram path from the current
 * port.
 */
#include "Utilities/Debug/DebugOutput.h"

#include <windows.h>

#include <string>

#include "Utilities/Debug/DebugDatagram.h"
#include "Utilities/Debug/WideText.h"

namespace Orv {

DebugLogTarget::DebugLogTarget() : narrowOutput(&narrowStream), wideOutput(&wideStream) {}

DebugLogTarget::~DebugLogTarget()
{
    // Members are destroyed in reverse order, so host goes before the streams. Sending from this
    // body runs while host still exists.
    narrowStream.rdbuf()->SendPending();
    wideStream.rdbuf()->SendPending();
}

DebugLogTarget& GetDebugLogTarget()
{
    static DebugLogTarget target;
    return target;
}

void SetDebugTarget(const char* host, int port)
{
    DebugLogTarget& target = GetDebugLogTarget();
    // A null host keeps the current one.
    if (host != nullptr) {
        target.host = host;
    }
    target.port = port;
}

namespace Detail {
namespace {

const char* DatagramHost(const DebugLogTarget& target)
{
    // An empty host becomes null, which SendDebugDatagram resolves to this machine's address.
    return target.host.empty() ? nullptr : target.host.c_str();
}

// Checked here, where the port is used: the application may write it directly.
bool ToDebugger(const DebugLogTarget& target)
{
    return target.port < 1 || target.port > 65535;
}

}  // namespace

void SendDebugText(std::string_view text)
{
    const DebugLogTarget& target = GetDebugLogTarget();
    // The copy supplies the terminating NUL that both OutputDebugStringA and the datagram sender
    // read.
    const std::string terminated(text);
    if (ToDebugger(target)) {
        OutputDebugStringA(terminated.c_str());
    } else {
        SendDebugDatagram(DatagramHost(target), target.port, terminated.c_str());
    }
}

void SendDebugText(std::wstring_view text)
{
    const DebugLogTarget& target = GetDebugLogTarget();
    if (ToDebugger(target)) {
        OutputDebugStringW(WideTextToUtf16(text).c_str());
    } else {
        SendDebugDatagram(DatagramHost(target), target.port, WideTextToUtf8(text).c_str());
    }
}

}  // namespace Detail
}  // namespace Orv
