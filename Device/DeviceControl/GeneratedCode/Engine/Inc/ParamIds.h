#pragma once
// The device's parameters by id, with their names and the values the panel shows before the
// device has sent its own, and the negative pseudo ids that belong to no module.

#include <UlvaneParamIds.h>

#include <cstdint>

#include "Utilities/Storage/Variant.h"

namespace ParamIds {

// Every id, and each parameter's block and its id in the block, are the client library's
// (UlvaneParamIds.h): the panel, the engine, the library and the driver-interface process speak
// one vocabulary.
using UlvaneParams::Block;
using UlvaneParams::BlockCount;
using UlvaneParams::BlockFirst;
using UlvaneParams::InBlock;

// The root module's first id; relative and absolute ids coincide.
inline constexpr int32_t kFirstId = 0;
using UlvaneParams::kAc3Status;
using UlvaneParams::kAsioBufferSizes;
using UlvaneParams::kAsioPreferredBufferSize;
using UlvaneParams::kClockSource;
using UlvaneParams::kClockSourcesAvailable;
using UlvaneParams::kClockValid;
using UlvaneParams::kDriverVersion;
using UlvaneParams::kFirmwareVersion;
using UlvaneParams::kParamCount;
using UlvaneParams::kSampleRate;
using UlvaneParams::kSampleRatesAvailable;
using UlvaneParams::kStreamingStatus;

// Pseudo ids.
using UlvaneParams::kCommunicationState;
using UlvaneParams::kDeviceName;
using UlvaneParams::kFirstPseudoModuleId;
using UlvaneParams::kFirstReadOnly;
using UlvaneParams::kLastPseudoModuleId;
using UlvaneParams::kLastReadOnly;
using UlvaneParams::kLatencies;
using UlvaneParams::kManufacturer;
using UlvaneParams::kNone;
using UlvaneParams::kProduct;
using UlvaneParams::kStatusInjection;

inline constexpr uint32_t kClockSourceSpdif = 0x73706466;  // 'spdf'

using ParamDefinition = UlvaneParams::Parameter;

// The kParamCount parameters, in id order.
const ParamDefinition* GetParamDefinitions();
// The value of a parameter before the device has sent one; empty for ids outside 0-10 and for
// the values only the device sets.
Orv::Variant GetDefaultValue(int32_t id);

inline bool IsReadOnlyPseudoId(int32_t id)
{
    return id >= kFirstReadOnly && id <= kLastReadOnly;
}

}  // namespace ParamIds
