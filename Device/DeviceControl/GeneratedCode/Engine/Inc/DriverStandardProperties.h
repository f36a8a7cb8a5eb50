#pragma once
// The generated module of the driver settings (ids 2-8) (see GeneratedModule.h).

#include "GeneratedModule.h"
#include "ParamIds.h"

class LDriverStandardProperties : public LGeneratedModule<IDriverStandardProperties>
{
public:
    static constexpr int32_t kParamCount =
        ParamIds::BlockCount(ParamIds::Block::DriverStandardProperties);

    LDriverStandardProperties();
};
