/*
 * Builds the audio-status module from its texts, whose offset is the first id of its block, and
 * that block's parameter count.
 */
#include "AudioStatus.h"

#include "ObjectBase/SourceName.h"

namespace {

const GeneratedModuleTexts kTexts{
    .className = "LAudioStatus",
    .sourceFile = ORV_THIS_FILE,
    .offset = ParamIds::BlockFirst(ParamIds::Block::AudioStatus),
    .setFirstLine = 72,
    .getLocalLine = 96,
    .setLocalLine = 170,
    .defaultLine = 224,
};

}  // namespace

LAudioStatus::LAudioStatus() : LGeneratedModule<IAudioStatus>(kTexts, kParamCount) {}
