/*
 * Carries out each test control by forwarding to the ClientLibrary it was built with: its
 * simulated device side, its read and write holds, its callback queue, its connect fault and its
 * counters. Calls that take a device name look the device up on every call and answer false for a
 * null name, a device not found or a null pointer argument.
 */
#include "TestControl.h"

#include "ClientLibrary.h"

namespace Ulvane {

void TestControl::Reset()
{
    // Holds on reads and writes are lifted before the library releases everything, then the
    // simulated devices, the connect fault and the counts are cleared.
    library.Reads().Set(false);
    library.Writes().Set(false);
    library.ReleaseAll();
    library.Simulation().Clear();
    library.connectFails = false;
    library.ResetCounts();
}

void TestControl::AddDevice(const char* name, bool remote, Value* id)
{
    // A null name plugs a device under the empty name; the id is written only when the caller
    // passes somewhere to put it.
    const auto device = library.Simulation().Plug(name != nullptr ? name : "", remote);
    if (id != nullptr) {
        *id = device->GetId();
    }
}

bool TestControl::RemoveDevice(const char* name)
{
    return name != nullptr && library.Simulation().Unplug(name);
}

void TestControl::SetConnectFails(bool fails)
{
    library.connectFails = fails;
}

void TestControl::SetDriverInterfaceMissing(bool missing)
{
    // IsReachable is the negation of the current flag, so it equals the new value only when the
    // flag flips: currently reachable (true) and now missing (true) gives changed.
    const bool changed = library.Simulation().IsReachable() == missing;
    library.Simulation().SetDriverInterfaceMissing(missing);
    if (changed) {
        // Only a real change is reported, so setting the same value twice reports the
        // communication state once.
        library.ReportCommunicationState();
    }
}

void TestControl::SetRemoteScanResult(int32_t result)
{
    library.Simulation().SetRemoteScanResult(result);
}

bool TestControl::PushValue(const char* name, int32_t parameterId, const Value* value)
{
    const auto device = name != nullptr ? library.Simulation().FindByName(name) : nullptr;
    return device != nullptr && value != nullptr && device->Push(parameterId, *value);
}

bool TestControl::PushList(const char* name, const Value* list)
{
    const auto device = name != nullptr ? library.Simulation().FindByName(name) : nullptr;
    return device != nullptr && list != nullptr && device->PushList(*list);
}

bool TestControl::GetDeviceValue(const char* name, int32_t parameterId, Value* value)
{
    const auto device = name != nullptr ? library.Simulation().FindByName(name) : nullptr;
    return device != nullptr && value != nullptr && device->Peek(parameterId, *value);
}

void TestControl::WaitForCallbacks()
{
    library.Callbacks().WaitIdle();
}

uint64_t TestControl::GetCallCount(UlvaneTest::Export which)
{
    return library.GetCallCount(which);
}

int32_t TestControl::GetOpenConnectionCount()
{
    return library.GetOpenConnectionCount();
}

bool TestControl::IsCallbackThreadRunning()
{
    return library.Callbacks().IsRunning();
}

void TestControl::SetReadsHeld(bool held)
{
    library.Reads().Set(held);
}

bool TestControl::WaitForHeldRead(uint32_t timeoutMs)
{
    // The timeout is taken as whole milliseconds; the result is what the read hold reports for
    // that wait.
    return library.Reads().WaitForHeld(std::chrono::milliseconds(timeoutMs));
}

void TestControl::SetWritesHeld(bool held)
{
    library.Writes().Set(held);
}

bool TestControl::WaitForHeldWrite(uint32_t timeoutMs)
{
    return library.Writes().WaitForHeld(std::chrono::milliseconds(timeoutMs));
}

}  // namespace Ulvane
