/*
 * Test-fixture helpers for driving the MIDI product model in virtual time. SetUp loads the driver,
 * MidiVariant describes an audio-class-1 product with MIDI cables, and PlugInMidi builds that
 * product's descriptors, plugs it in and runs the work it queued. Run advances the virtual clock
 * and then runs pending work, so timers that came due within the step fire before the test looks.
 * Now100ns and Engine read the clock and the device context's engine.
 */
#include "MidiDeviceModel.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "EndToEndStandIns.h"
#include "devicebase/DeviceModelRecords.h"
#include "devicebase/PoolTag.h"
#include "engine/StreamManagerParts.h"
#include "midi/MidiConfiguration.h"

// ---- The fixture -------------------------------------------------------------------------------

void MidiDeviceFixture::SetUp()
{
    LoadDriver(parts, EndToEndFilters(), DriverKey::Installed);
}

UsbSim::ProductVariant MidiDeviceFixture::MidiVariant()
{
    UsbSim::ProductVariant variant;
    variant.audioClass = 1;
    variant.midi = true;
    variant.midiCables = kMidiModelPorts;
    return variant;
}

Platform::Ks::Device* MidiDeviceFixture::PlugInMidi(const UsbSim::ProductVariant& variant)
{
    // Starts as a failure, so the expectation below fails unless PlugInDevice writes success. The
    // device is returned either way.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    device = PlugInDevice(UsbSim::BuildProductDescriptors(variant), true, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    Platform::Kernel::RunPending();
    return device;
}

void MidiDeviceFixture::Run(std::chrono::milliseconds duration)
{
    Platform::Kernel::AdvanceTime(duration);
    Platform::Kernel::RunPending();
}

LONGLONG MidiDeviceFixture::Now100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    const LONGLONG perSecond = frequency.QuadPart;
    // Whole seconds and the remainder are scaled apart so that the counter is never multiplied by
    // 10,000,000 in full, which could overflow. With a frequency of 3 and a counter of 10, this
    // gives 3 * 10,000,000 + 1 * 10,000,000 / 3 = 33,333,333.
    return counter.QuadPart / perSecond * 10000000 +
           counter.QuadPart % perSecond * 10000000 / perSecond;
}

UsbStreamingEngine* MidiDeviceFixture::Engine()
{
    return static_cast<UsbStreamingEngine*>(Context()->deviceModel->GetEngine());
}
