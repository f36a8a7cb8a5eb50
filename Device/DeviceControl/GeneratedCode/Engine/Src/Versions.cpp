/*
 * Builds the LVersions generated module from one texts record (its class name, source file, the
 * first parameter id of the Versions block and line fields) and kParamCount.
 */
#include "Versions.h"

#include "ObjectBase/SourceName.h"

namespace {

const GeneratedModuleTexts kTexts{
    .className = "LVersions",
    .sourceFile = ORV_THIS_FILE,
    .offset = ParamIds::BlockFirst(ParamIds::Block::Versions),
    .setFirstLine = 72,
    .getLocalLine = 96,
    .setLocalLine = 170,
    .defaultLine = 224,
};

}  // namespace

LVersions::LVersions() : LGeneratedModule<IVersions>(kTexts, kParamCount) {}
