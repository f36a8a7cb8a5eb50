// The defaults the modules show before the device has spoken, and the names of the ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "Device.h"
#include "ParamIds.h"
#include "RootModule.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "Utilities/Storage/ParamLists.h"

namespace {

// Entry i of the definitions table must carry id i. rfind with start position 0 can only match at
// the front, so a result of 0 means the name begins with "DEVICE__".
TEST(ParamIds, ElevenParametersInIdOrder)
{
    const ParamIds::ParamDefinition* definitions = ParamIds::GetParamDefinitions();
    for (int32_t i = 0; i < ParamIds::kParamCount; ++i) {
        EXPECT_EQ(definitions[i].id, i);
        EXPECT_EQ(std::string(definitions[i].name).rfind("DEVICE__", 0), 0u) << i;
    }
    EXPECT_STREQ(definitions[ParamIds::kClockSourcesAvailable].name,
                 "DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCES_AVAILABLE");
}

// Checks the nested shape of the list defaults. Clock sources hold one entry, which is a two-item
// list whose second item is an int32 code. Buffer sizes hold three int32 values, 64, 4096 and 32.
// Available sample rates hold three items of mixed types, the last a double of 44100.
TEST(ParamIds, ListDefaultsHaveTheirShapes)
{
    const Orv::Variant clocks = ParamIds::GetDefaultValue(ParamIds::kClockSourcesAvailable);
    ASSERT_EQ(clocks.GetListItemCount(), 1u);
    Orv::Variant entry;
    ASSERT_EQ(clocks.GetListItem(0, entry), 0);
    ASSERT_EQ(entry.GetListItemCount(), 2u);
    Orv::Variant code;
    ASSERT_EQ(entry.GetListItem(1, code), 0);
    EXPECT_EQ(code.GetType(), Orv::kVariantInt32);
    // The item is typed int32 but is read as unsigned, so the comparison is on its bit pattern
    // against an unsigned constant.
    EXPECT_EQ(code.GetUInt32(), 0x73706466u);

    const Orv::Variant sizes = ParamIds::GetDefaultValue(ParamIds::kAsioBufferSizes);
    ASSERT_EQ(sizes.GetListItemCount(), 3u);
    const int32_t expected[] = {64, 4096, 32};
    for (uint32_t i = 0; i < 3; ++i) {
        Orv::Variant item;
        sizes.GetListItem(i, item);
        EXPECT_EQ(item.GetType(), Orv::kVariantInt32);
        EXPECT_EQ(item.GetInt32(), expected[i]);
    }

    const Orv::Variant rates = ParamIds::GetDefaultValue(ParamIds::kSampleRatesAvailable);
    Orv::Variant items[3];
    ASSERT_EQ(rates.GetListItemCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        rates.GetListItem(i, items[i]);
    }
    EXPECT_EQ(items[0].GetType(), Orv::kVariantInt32);
    EXPECT_EQ(items[1].GetType(), Orv::kVariantBool);
    EXPECT_EQ(items[2].GetType(), Orv::kVariantDouble);
    EXPECT_EQ(items[2].GetDouble(), 44100.0);
}

// Every case is read back through GetDouble, so one number column covers int32, double, bool (1 or
// 0) and empty values (0). kParamCount is used here as an id one past the defined ones, and it
// must give an empty default.
TEST(ParamIds, ScalarDefaultsAndTheDeviceSetValues)
{
    struct Case
    {
        int32_t id;
        int32_t type;
        double value;
    };
    const Case cases[] = {
        {ParamIds::kDriverVersion, Orv::kVariantEmpty, 0},
        {ParamIds::kFirmwareVersion, Orv::kVariantEmpty, 0},
        {ParamIds::kAsioPreferredBufferSize, Orv::kVariantInt32, 256},
        {ParamIds::kSampleRate, Orv::kVariantDouble, 44100.0},
        {ParamIds::kClockSource, Orv::kVariantInt32, 0},
        {ParamIds::kClockValid, Orv::kVariantBool, 1},
        {ParamIds::kStreamingStatus, Orv::kVariantBool, 0},
        {ParamIds::kAc3Status, Orv::kVariantBool, 0},
        {ParamIds::kParamCount, Orv::kVariantEmpty, 0},
        {ParamIds::kDeviceName, Orv::kVariantEmpty, 0},
    };
    for (const Case& c : cases) {
        const Orv::Variant value = ParamIds::GetDefaultValue(c.id);
        EXPECT_EQ(value.GetType(), c.type) << c.id;
        EXPECT_EQ(value.GetDouble(), c.value) << c.id;
    }
}

// Each parameter by its name, with the device id and the id in its module's block that the
// device's parameter table and its module tree give it: the client library's table, the engine's
// names and modules, and the panel's own module and writes must all mean the same parameter by
// each. (The driver-interface process's side is checked by the serve tests, from the same table.)
TEST(ParamIdTable, EachParameterHasTheSameIdsInTheLibraryTheEngineAndThePanel)
{
    using Block = UlvaneParams::Block;
    struct Row
    {
        const char* name;
        int32_t id;
        Block block;
        int32_t inBlock;
    };
    // id is the device parameter id and indexes the library's table; inBlock is the position
    // within its block, counting from 0 in each block.
    const Row rows[] = {
        {"DEVICE__VERSIONS__DRIVER_VERSION", 0, Block::Versions, 0},
        {"DEVICE__VERSIONS__FIRMWARE_VERSION", 1, Block::Versions, 1},
        {"DEVICE__DRIVER_STANDARDS_PROPS__ASIO_PREFERRED_BUFFER_SIZE", 2,
         Block::DriverStandardProperties, 0},
        {"DEVICE__DRIVER_STANDARDS_PROPS__ASIO_BUFFER_SIZES", 3, Block::DriverStandardProperties,
         1},
        {"DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATE", 4, Block::DriverStandardProperties, 2},
        {"DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATES_AVAILABLE", 5,
         Block::DriverStandardProperties, 3},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCE", 6, Block::DriverStandardProperties, 4},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCES_AVAILABLE", 7,
         Block::DriverStandardProperties, 5},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_VALID", 8, Block::DriverStandardProperties, 6},
        {"DEVICE__AUDIO_STATUS__STREAMING_STATUS", 9, Block::AudioStatus, 0},
        {"DEVICE__AUDIO_STATUS__AC3_STATUS", 10, Block::AudioStatus, 1},
    };
    // The rows must cover the library's whole table, so a parameter added there fails here until a
    // row names it.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(UlvaneParams::kParamCount));
    const Orv::RCPtr<LRootModule> root = LRootModule::Create(true);
    // Numbering starts at kFirstId, so an engine id is kFirstId plus the device id.
    root->SetFirstParamID(nullptr, ParamIds::kFirstId, 0);
    const Orv::RCPtr<IDevice> device = root->GetDevice();
    // Maps a block to the device's module for it; the trailing nullptr covers a block value the
    // switch does not list.
    const auto moduleOf = [&](Block block) -> LParameterizedModule* {
        switch (block) {
            case Block::Versions:
                return device->GetVersions().Get();
            case Block::DriverStandardProperties:
                return device->GetDriverStandardProperties().Get();
            case Block::AudioStatus:
                return device->GetAudioStatus().Get();
        }
        return nullptr;
    };
    // Per-block tally of the rows, compared afterwards with each module's parameter count and with
    // the library's BlockCount.
    std::map<Block, int32_t> counts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++counts[row.block];
        // The library's table.
        const UlvaneParams::Parameter& shared = UlvaneParams::kParameters[row.id];
        EXPECT_EQ(shared.id, row.id);
        EXPECT_STREQ(shared.name, row.name);
        EXPECT_EQ(shared.block, row.block);
        EXPECT_EQ(UlvaneParams::InBlock(row.id), row.inBlock);
        // The engine: its name of the id, and the module that owns it at the id in its block.
        EXPECT_STREQ(ParamIds::GetParamDefinitions()[row.id].name, row.name);
        // Example: SAMPLE_RATE has id 4 and sits at 2 in its block. Its owner must be the
        // driver-standard-properties module, whose first id plus 2 equals kFirstId plus 4.
        const auto owner = root->GetModuleForParamID(ParamIds::kFirstId + row.id);
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner.Get(), moduleOf(row.block));
        EXPECT_EQ(owner->GetFirstParamID() + row.inBlock, ParamIds::kFirstId + row.id);
    }
    for (const auto& [block, count] : counts) {
        EXPECT_EQ(moduleOf(block)->GetParamCount(), count);
        EXPECT_EQ(UlvaneParams::BlockCount(block), count);
    }
    // The panel: its driver-properties module holds the block's values, and writes each choice
    // at the device id of its parameter.
    EXPECT_EQ(Orv::LDriverStandardPropertiesPanel::kParamCount,
              counts[Block::DriverStandardProperties]);
    // The panel's write offsets are compared with device ids, not with positions in the block.
    // Example: the sample-rate offset must be 4, not 2.
    const struct
    {
        const char* name;
        int32_t offset;
    } writes[] = {
        {"DEVICE__DRIVER_STANDARDS_PROPS__ASIO_PREFERRED_BUFFER_SIZE",
         Orv::LDriverStandardPropertiesPanel::kBufferSizeWriteOffset},
        {"DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATE",
         Orv::LDriverStandardPropertiesPanel::kSampleRateWriteOffset},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCE",
         Orv::LDriverStandardPropertiesPanel::kClockSourceWriteOffset},
    };
    for (const auto& write : writes) {
        // Compares through std::string, because two const char* would be compared as addresses.
        const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) {
            return r.name == std::string(write.name);
        });
        ASSERT_NE(row, std::end(rows));
        EXPECT_EQ(write.offset, row->id) << write.name;
    }
}

}  // namespace
