/*
 * Lets tests drive the library's simulated devices and faults through the IUlvaneControl
 * interface, with every call forwarded to one ClientLibrary.
 */
#pragma once
// The tests' control of the library (UlvaneTest/UlvaneControl.h), on its simulated devices.

#include "UlvaneTest/UlvaneControl.h"

namespace Ulvane {

class ClientLibrary;

class TestControl final : public UlvaneTest::IUlvaneControl
{
public:
    // Only a reference is kept, so the library must outlive this control.
    explicit TestControl(ClientLibrary& library) : library(library) {}
    ~TestControl() = default;

    void Reset() override;
    void AddDevice(const char* name, bool remote, Value* id) override;
    bool RemoveDevice(const char* name) override;
    void SetConnectFails(bool fails) override;
    void SetDriverInterfaceMissing(bool missing) override;
    void SetRemoteScanResult(int32_t result) override;
    bool PushValue(const char* name, int32_t parameterId, const Value* value) override;
    bool PushList(const char* name, const Value* list) override;
    bool GetDeviceValue(const char* name, int32_t parameterId, Value* value) override;
    void WaitForCallbacks() override;
    uint64_t GetCallCount(UlvaneTest::Export which) override;
    int32_t GetOpenConnectionCount() override;
    bool IsCallbackThreadRunning() override;
    void SetReadsHeld(bool held) override;
    bool WaitForHeldRead(uint32_t timeoutMs) override;
    void SetWritesHeld(bool held) override;
    bool WaitForHeldWrite(uint32_t timeoutMs) override;

private:
    // Every call goes through this reference; no state of its own is held.
    ClientLibrary& library;
};

}  // namespace Ulvane
