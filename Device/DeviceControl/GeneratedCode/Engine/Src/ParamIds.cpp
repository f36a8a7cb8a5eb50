/*
 * Supplies the parameter definition table and a default value for each engine parameter id. Each
 * default is built as an Orv::Variant by small helpers that set one typed value or a list of
 * values.
 */
#include "ParamIds.h"

#include <vector>

namespace ParamIds {

namespace {

Orv::Variant Int32(int32_t value)
{
    Orv::Variant v;
    v.SetInt32(value);
    return v;
}

Orv::Variant Bool(bool value)
{
    Orv::Variant v;
    v.SetBool(value);
    return v;
}

Orv::Variant Double(double value)
{
    Orv::Variant v;
    v.SetDouble(value);
    return v;
}

// Takes the items by value so a braced list of variants can be passed; the vector stays alive
// until SetList returns.
Orv::Variant ListOf(std::vector<Orv::Variant> items)
{
    Orv::Variant list;
    list.SetList(items.data(), static_cast<uint32_t>(items.size()));
    return list;
}

}  // namespace

const ParamDefinition* GetParamDefinitions()
{
    return UlvaneParams::kParameters;
}

// Any id without a case, negative ids included, falls to the default and gets an empty Variant.
Orv::Variant GetDefaultValue(int32_t id)
{
    switch (id) {
        case kAsioPreferredBufferSize:
            return Int32(256);
        case kAsioBufferSizes:
            return ListOf({Int32(64), Int32(4096), Int32(32)});
        case kSampleRate:
            return Double(44100.0);
        case kSampleRatesAvailable:
            return ListOf({Int32(0), Bool(false), Double(44100.0)});
        case kClockSource:
            return Int32(0);
        case kClockSourcesAvailable:
            return ListOf({ListOf({Int32(0), Int32(static_cast<int32_t>(kClockSourceSpdif))})});
        case kClockValid:
            return Bool(true);
        case kStreamingStatus:
        case kAc3Status:
            return Bool(false);
        default:  // the versions, set by the device, and every id the device alone knows
            return Orv::Variant();
    }
}

}  // namespace ParamIds
