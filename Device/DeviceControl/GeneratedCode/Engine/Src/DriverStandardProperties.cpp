/*
 * Builds the driver standard properties module by handing its generated base class one table of
 * texts and the parameter count.
 */
#include "DriverStandardProperties.h"

#include "ObjectBase/SourceName.h"

namespace {

const GeneratedModuleTexts kTexts{
    .className = "LDriverStandardProperties",
    .sourceFile = ORV_THIS_FILE,
    .offset = ParamIds::BlockFirst(ParamIds::Block::DriverStandardProperties),
    .setFirstLine = 72,
    .getLocalLine = 121,
    .setLocalLine = 220,
    .defaultLine = 320,
};

}  // namespace

LDriverStandardProperties::LDriverStandardProperties()
    : LGeneratedModule<IDriverStandardProperties>(kTexts, kParamCount)
{
}
