#pragma once
// The device's parameters by the ids the client library serves them under, and its pseudo ids:
// the one vocabulary of the library, the driver-interface process (quorvel-host serve) and the
// panel's device engine, which all take every id from here. Plain constants, so that every side
// may include it.
//
// Each parameter belongs to one block of the device: the versions, the driver's standard
// properties and the audio status. The panel holds each block in a module of its own, which
// knows a parameter by its id relative to the block's first id (InBlock): the sample rate is
// parameter 4 of the device and value 2 of the driver's standard properties. Both come from the
// table below.

#include <cstdint>

namespace UlvaneParams {

inline constexpr int32_t kDriverVersion = 0;            // text
inline constexpr int32_t kFirmwareVersion = 1;          // text
inline constexpr int32_t kAsioPreferredBufferSize = 2;  // int32, samples
inline constexpr int32_t kAsioBufferSizes = 3;          // [smallest, largest, step], int32
inline constexpr int32_t kSampleRate = 4;               // double, Hz
inline constexpr int32_t kSampleRatesAvailable = 5;     // [selected, locked, rates...]
inline constexpr int32_t kClockSource = 6;              // int32 index
inline constexpr int32_t kClockSourcesAvailable = 7;    // list of [type, ...]
inline constexpr int32_t kClockValid = 8;               // the clock's status
inline constexpr int32_t kStreamingStatus = 9;          // bool
inline constexpr int32_t kAc3Status = 10;               // bool
inline constexpr int32_t kParamCount = 11;

// Pseudo ids: values of no block.
inline constexpr int32_t kNone = -1;
inline constexpr int32_t kCommunicationState = -2;  // bool; no value: the device cannot be reached
inline constexpr int32_t kStatusInjection = -4;     // [int64, bool communication available]
inline constexpr int32_t kDeviceName = -8;          // text
inline constexpr int32_t kManufacturer = -9;        // text
inline constexpr int32_t kProduct = -10;            // text
inline constexpr int32_t kFirstReadOnly = -242;     // -242 to -240: never written
inline constexpr int32_t kLastReadOnly = -240;
inline constexpr int32_t kLatencies = -244;            // 8-byte blob: input, output (int32 each)
inline constexpr int32_t kFirstPseudoModuleId = -256;  // -256 to -129: the pseudo module's
inline constexpr int32_t kLastPseudoModuleId = -129;

enum class Block : int32_t
{
    Versions,
    DriverStandardProperties,
    AudioStatus,
};

struct Parameter
{
    int32_t id;
    const char* name;
    Block block;
};

// Every parameter, in id order.
inline constexpr Parameter kParameters[kParamCount] = {
    {kDriverVersion, "DEVICE__VERSIONS__DRIVER_VERSION", Block::Versions},
    {kFirmwareVersion, "DEVICE__VERSIONS__FIRMWARE_VERSION", Block::Versions},
    {kAsioPreferredBufferSize, "DEVICE__DRIVER_STANDARDS_PROPS__ASIO_PREFERRED_BUFFER_SIZE",
     Block::DriverStandardProperties},
    {kAsioBufferSizes, "DEVICE__DRIVER_STANDARDS_PROPS__ASIO_BUFFER_SIZES",
     Block::DriverStandardProperties},
    {kSampleRate, "DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATE", Block::DriverStandardProperties},
    {kSampleRatesAvailable, "DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATES_AVAILABLE",
     Block::DriverStandardProperties},
    {kClockSource, "DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCE", Block::DriverStandardProperties},
    {kClockSourcesAvailable, "DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCES_AVAILABLE",
     Block::DriverStandardProperties},
    {kClockValid, "DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_VALID", Block::DriverStandardProperties},
    {kStreamingStatus, "DEVICE__AUDIO_STATUS__STREAMING_STATUS", Block::AudioStatus},
    {kAc3Status, "DEVICE__AUDIO_STATUS__AC3_STATUS", Block::AudioStatus},
};

// The first id of a block and its number of ids; kNone and 0 for no block.
constexpr int32_t BlockFirst(Block block)
{
    for (const Parameter& parameter : kParameters) {
        if (parameter.block == block) {
            return parameter.id;
        }
    }
    return kNone;
}
constexpr int32_t BlockCount(Block block)
{
    int32_t count = 0;
    for (const Parameter& parameter : kParameters) {
        count += parameter.block == block ? 1 : 0;
    }
    return count;
}

// A parameter's id relative to the first id of its block: the id its module knows it by.
constexpr int32_t InBlock(int32_t id)
{
    return id - BlockFirst(kParameters[id].block);
}

constexpr bool TableHolds()
{
    for (int32_t id = 0; id < kParamCount; ++id) {
        const Parameter& parameter = kParameters[id];
        // In id order, and each block one run of ids.
        if (parameter.id != id || InBlock(id) < 0 || InBlock(id) >= BlockCount(parameter.block)) {
            return false;
        }
    }
    return true;
}
static_assert(TableHolds(), "the parameters are listed in id order, each block in one run");

}  // namespace UlvaneParams
