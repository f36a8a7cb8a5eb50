// The formats Windows stored for this device's endpoints follow the rate in force; other devices'
// endpoints, values too short to hold a format and formats with no rate are left alone; and the
// rename's buffers go back to the pool on every path.
#include <KernelTestApi.h>
#include <KsHostApi.h>
#include <Registry/MachineRegistry.h>
#include <UsbDescriptorSet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LoadedDriverFixture.h"
#include "engine/StreamManagerParts.h"
#include "product/EndpointNaming.h"
#include "product/ProductDeviceParts.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::MachineRegistry;
using Platform::Registry::Result;
using Platform::Registry::Value;
using Platform::Registry::View;

// Pool tags of the rename's buffers. After a rename, no outstanding block may carry either one.
constexpr ULONG kTagPathBuffer = 0x63696E55;   // "Unic"
constexpr ULONG kTagEnumeration = 0x41525651;  // "QVRA"

// The three stored formats the rename rewrites. Each is checked on this device's endpoint and
// dropped from the baseline of other values.
const char16_t* const kFormatValues[] = {Platform::Ks::kMmOemFormatValue,
                                         Platform::Ks::kMmDeviceFormatValue,
                                         Platform::Ks::kMmMixFormatValue};

// Little-endian 32-bit read; the caller must ensure at + 4 is within the data. For example, bytes
// 44 AC 00 00 at offset 12 read as 0xAC44 = 44100.
uint32_t Load32(const std::vector<uint8_t>& v, size_t at)
{
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

Value Read(const std::u16string& key, const char16_t* name)
{
    Value value;
    // EXPECT, not ASSERT: a failed read records the failure and returns an empty Value, so the
    // calling test goes on to its own comparison.
    EXPECT_EQ(
        MachineRegistry::Instance().GetValue(Hive::LocalMachine, key, name, View::Native, &value),
        Result::Ok);
    return value;
}

void Write(const std::u16string& key, const char16_t* name, const Value& value)
{
    // An ASSERT here returns only from this helper; the calling test keeps running after a failed
    // write.
    ASSERT_EQ(MachineRegistry::Instance().SetValue(Hive::LocalMachine, key, name, value),
              Result::Ok);
}

// Every value of every endpoint in the store.
std::map<std::u16string, Value> Snapshot()
{
    std::map<std::u16string, Value> all;
    // Render endpoints first, then capture. Values are enumerated by index until the registry
    // stops answering Ok.
    for (bool capture : {false, true}) {
        for (const std::u16string& key : Platform::Ks::StoredAudioEndpoints(capture)) {
            const std::u16string properties = Platform::Ks::AudioEndpointProperties(capture, key);
            std::u16string name;
            Value value;
            for (size_t i = 0;
                 MachineRegistry::Instance().EnumerateValue(
                     Hive::LocalMachine, properties, View::Native, i, &name, &value) == Result::Ok;
                 ++i) {
                // Keyed by properties path, "|" and value name, so equal value names under
                // different endpoints stay distinct.
                all[properties + u"|" + name] = value;
            }
        }
    }
    return all;
}

class MmDeviceRenameTest : public LoadedDriverFixture
{
protected:
    void SetUp() override
    {
        LoadDriver(ProductDriverEntry, DriverKey::Installed);
        device = PlugInDevice(UsbSim::ProductUac2(), true);
        ASSERT_NE(device, nullptr);
        Platform::Kernel::RunPending();
        // Taken before the other endpoints are stored, so the single render endpoint found is this
        // device's own.
        const auto render = Platform::Ks::StoredAudioEndpoints(false);
        ASSERT_EQ(render.size(), 1u);
        own = Platform::Ks::AudioEndpointProperties(false, render[0]);
        // Other devices the machine knows: another product, one whose instance path is a
        // shortened form of this device's, and one without an instance path at all.
        const std::u16string ids = Platform::Ks::HardwareIdsOf(UsbSim::ProductUac2()).back();
        // Render endpoints whose instance paths must not match this device: another product's
        // path, and the first eight characters of this device's last hardware id.
        Platform::Ks::StoreAudioEndpoint(false, u"{0.0.0.00000000}.{other-product}",
                                         u"USB\\VID_0D8C&PID_0014\\5&1&0000");
        Platform::Ks::StoreAudioEndpoint(false, u"{0.0.0.00000000}.{short-path}", ids.substr(0, 8));
        // A capture endpoint stored with no path, whose instance path value is then replaced by a
        // REG_SZ of two zero bytes.
        Platform::Ks::StoreAudioEndpoint(true, u"{0.0.0.00000000}.{no-path}", u"");
        Write(Platform::Ks::AudioEndpointProperties(true, u"{0.0.0.00000000}.{no-path}"),
              Platform::Ks::kMmInstancePathValue, Value{REG_SZ, {0, 0}});
        // The baseline covers everything except this endpoint's three format values, including its
        // instance path. ExpectOthersUntouched can then compare whole maps.
        others = Snapshot();
        for (const char16_t* name : kFormatValues) {
            others.erase(own + u"|" + name);
        }
    }

    void ExpectOwnRate(uint32_t rate)
    {
        for (const char16_t* name : kFormatValues) {
            // Offset 12 holds the rate, 16 the average bytes per second and 20 the 16-bit block
            // alignment. For example, an alignment of 8 at 96000 gives an average of 768000.
            const Value v = Read(own, name);
            ASSERT_GE(v.data.size(), 24u);
            EXPECT_EQ(Load32(v.data, 12), rate);
            const uint32_t blockAlign = v.data[20] | v.data[21] << 8;
            EXPECT_EQ(Load32(v.data, 16), rate * blockAlign);
        }
    }

    void ExpectOthersUntouched()
    {
        // The format values are removed the same way as in SetUp, so only the values a rename must
        // leave alone are compared.
        auto now = Snapshot();
        for (const char16_t* name : kFormatValues) {
            now.erase(own + u"|" + name);
        }
        EXPECT_EQ(now, others);
    }

    Platform::Ks::Device* device = nullptr;
    std::u16string own;
    std::map<std::u16string, Value> others;
};

}  // namespace

TEST_F(MmDeviceRenameTest, OnlyThisDevicesFormatsFollowTheRate)
{
    // Windows stored 48000; the start put the device's rate in force and renamed.
    ExpectOwnRate(44100);
    // A rename that walks every stored endpoint reports STATUS_NO_MORE_ENTRIES, not
    // STATUS_SUCCESS. The later tests take that status as a completed run.
    EXPECT_EQ(RenameMmDeviceEndpoints(ContextOf(device), 96000), STATUS_NO_MORE_ENTRIES);
    ExpectOwnRate(96000);
    ExpectOthersUntouched();
    EXPECT_TRUE(Platform::Kernel::OutstandingPool().size() > 0);  // the device's own, no more:
    // Blocks the device itself holds may remain, but none with the rename's tags.
    for (const auto& block : Platform::Kernel::OutstandingPool()) {
        EXPECT_NE(block.tag, kTagPathBuffer);
        EXPECT_NE(block.tag, kTagEnumeration);
    }
}

TEST_F(MmDeviceRenameTest, ARateChangeOfTheStreamsRenamesThroughTheDevice)
{
    DeviceContext* context = ContextOf(device);
    // The rate is set through the stream manager rather than by a direct rename. The rename then
    // happens only once pending work runs.
    const LONG index = FindConfigurationRate(context->streamManager, 96000);
    ASSERT_GE(index, 0);
    EXPECT_EQ(ApplyRateIndex(context->streamManager, index), 96000u);
    Platform::Kernel::RunPending();
    ExpectOwnRate(96000);
    ExpectOthersUntouched();
}

TEST_F(MmDeviceRenameTest, ShortZeroRateAndMatchingValuesAreLeftAlone)
{
    // 23 bytes is one short of the 24 needed to reach the bits field at offsets 22–23.
    const Value shortValue{REG_BINARY, std::vector<uint8_t>(23, 0x11)};
    Write(own, Platform::Ks::kMmOemFormatValue, shortValue);
    Value zeroRate = Read(own, Platform::Ks::kMmDeviceFormatValue);
    // Zeroing bytes 12–15 stores a format with no rate.
    for (size_t i = 12; i < 16; ++i) {
        zeroRate.data[i] = 0;
    }
    Write(own, Platform::Ks::kMmDeviceFormatValue, zeroRate);
    const Value mix = Read(own, Platform::Ks::kMmMixFormatValue);  // 32-bit, at 44100 already

    // At the rate already in force, nothing changes. The mix format is 32-bit, which the rule
    // below leaves alone.
    EXPECT_EQ(RenameMmDeviceEndpoints(ContextOf(device), 44100), STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(Read(own, Platform::Ks::kMmOemFormatValue), shortValue);
    EXPECT_EQ(Read(own, Platform::Ks::kMmDeviceFormatValue), zeroRate);
    EXPECT_EQ(Read(own, Platform::Ks::kMmMixFormatValue), mix);

    // At 88200, only the well-formed mix format follows the rate.
    EXPECT_EQ(RenameMmDeviceEndpoints(ContextOf(device), 88200), STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(Read(own, Platform::Ks::kMmOemFormatValue), shortValue);
    EXPECT_EQ(Read(own, Platform::Ks::kMmDeviceFormatValue), zeroRate);
    EXPECT_EQ(Load32(Read(own, Platform::Ks::kMmMixFormatValue).data, 12), 88200u);
    ExpectOthersUntouched();
}

TEST_F(MmDeviceRenameTest, WithoutAHardwareIdPrefixNothingIsTouched)
{
    DeviceContext* context = ContextOf(device);
    PWSTR prefix = context->hardwareIdPrefix;
    // With no prefix, the rename fails before touching anything. The pointer is restored before
    // the expectation, so an ASSERT inside ExpectOwnRate cannot leave it null for TearDown.
    context->hardwareIdPrefix = nullptr;
    EXPECT_EQ(RenameMmDeviceEndpoints(context, 96000), STATUS_UNSUCCESSFUL);
    context->hardwareIdPrefix = prefix;
    ExpectOwnRate(44100);
}

TEST_F(MmDeviceRenameTest, BuffersAreFreedWhenAnAllocationFails)
{
    const auto before = Platform::Kernel::OutstandingPool().size();
    // Fails the first, second and third allocation of a run in turn. The status depends on which
    // allocation failed, so only the pool count is checked.
    for (uint64_t n = 1; n <= 3; ++n) {
        Platform::Kernel::FailAllocationNumber(n);
        RenameMmDeviceEndpoints(ContextOf(device), 96000);
        Platform::Kernel::ClearAllocationFailures();
        EXPECT_EQ(Platform::Kernel::OutstandingPool().size(), before) << n;
    }
    ExpectOthersUntouched();
}

// A value of the wrong type is never taken for what it should be: the bytes of this device's
// instance path or of a format under another type leave that value (and, for the instance path,
// the whole endpoint) as it is, while the formats of the right type still follow the rate.
TEST_F(MmDeviceRenameTest, WronglyTypedValuesAreLeftAlone)
{
    struct Case
    {
        const char16_t* value;
        ULONG type;
    };
    const Case cases[] = {
        {Platform::Ks::kMmInstancePathValue, REG_BINARY},
        {Platform::Ks::kMmInstancePathValue, REG_MULTI_SZ},
        {Platform::Ks::kMmInstancePathValue, REG_EXPAND_SZ},
        {Platform::Ks::kMmInstancePathValue, REG_DWORD},
        {Platform::Ks::kMmOemFormatValue, REG_SZ},
        {Platform::Ks::kMmOemFormatValue, REG_DWORD},
        {Platform::Ks::kMmDeviceFormatValue, REG_MULTI_SZ},
        {Platform::Ks::kMmDeviceFormatValue, REG_QWORD},
        {Platform::Ks::kMmMixFormatValue, REG_EXPAND_SZ},
        {Platform::Ks::kMmMixFormatValue, REG_NONE},
    };
    const auto before = Platform::Kernel::OutstandingPool().size();
    // Toggling gives every case a rate other than the one in the rest of the formats. The four
    // instance-path cases skip the endpoint, so the formats stay at 44100 while the requests
    // alternate 96000 and 44100. The fifth case, asking 96000, then moves the device and mix
    // formats off 44100.
    uint32_t rate = 44100;
    for (const Case& c : cases) {
        // Only the first eight code units of the value name, narrowed to char, label the trace.
        SCOPED_TRACE(std::string(c.value, c.value + 8) + " as type " + std::to_string(c.type));
        const Value original = Read(own, c.value);
        Value wrong = original;
        wrong.type = c.type;
        Write(own, c.value, wrong);
        // Keyed by pointer. The comparisons below use pointer identity, which holds because
        // c.value and each name come from the same constants.
        std::map<const char16_t*, Value> formats;
        for (const char16_t* name : kFormatValues) {
            formats[name] = Read(own, name);
        }
        rate = rate == 44100 ? 96000 : 44100;

        EXPECT_EQ(RenameMmDeviceEndpoints(ContextOf(device), rate), STATUS_NO_MORE_ENTRIES);
        EXPECT_EQ(Read(own, c.value), wrong);
        const bool endpointSkipped = c.value == Platform::Ks::kMmInstancePathValue;
        for (const char16_t* name : kFormatValues) {
            if (name == c.value || endpointSkipped) {
                EXPECT_EQ(Read(own, name), formats[name]);
            } else {
                EXPECT_EQ(Load32(Read(own, name).data, 12), rate);
            }
        }
        // The correct type is restored so the next case starts from a well-formed store. The pool
        // must be back to its earlier size after every case.
        Write(own, c.value, original);
        EXPECT_EQ(Platform::Kernel::OutstandingPool().size(), before);
    }
    ExpectOthersUntouched();
}

// Which stored format a rename rewrites, by the value's own fields: a format at the rate in force
// is left as it is unless it is the engine's format with samples other than 32 bits; and the
// average bytes per second, the rate times the registry's block alignment, is written only when
// it fits its 32 bits (a wrapped product would be a format no one stored).
TEST_F(MmDeviceRenameTest, FormatsAreRewrittenByRateBitsAndAFittingProduct)
{
    // Written into the average field of each row, so a rewrite shows even when the rate itself
    // does not change.
    constexpr uint32_t kUntouched = 0x12345678;  // the average the row stores beforehand
    struct Row
    {
        const char* name;
        const char16_t* value;
        uint16_t bits;
        uint16_t blockAlign;
        uint32_t stored;
        uint32_t rate;
        bool rewritten;
    };
    // Worked rows: 24 bits with alignment 6 at 44100 are rewritten to an average of 264600. An
    // alignment of 0xFFFF at 96000 gives 6291360000, which is over 32 bits. 0xFFFFFFFF / 96000
    // truncates to 44739, and 44739 × 96000 = 4294944000 still fits.
    const Row rows[] = {
        {"EngineFormatOf24BitsAtTheRateInForce", Platform::Ks::kMmMixFormatValue, 24, 6, 44100,
         44100, true},
        {"EngineFormatOf16BitsAtTheRateInForce", Platform::Ks::kMmMixFormatValue, 16, 4, 48000,
         48000, true},
        {"EngineFormatOf32BitsAtTheRateInForce", Platform::Ks::kMmMixFormatValue, 32, 8, 44100,
         44100, false},
        {"DeviceFormatOf24BitsAtTheRateInForce", Platform::Ks::kMmDeviceFormatValue, 24, 6, 44100,
         44100, false},
        {"OemFormatOf16BitsAtTheRateInForce", Platform::Ks::kMmOemFormatValue, 16, 4, 44100, 44100,
         false},
        {"DeviceFormatAtAnotherRate", Platform::Ks::kMmDeviceFormatValue, 24, 6, 44100, 96000,
         true},
        {"AlignmentWhoseProductDoesNotFit", Platform::Ks::kMmDeviceFormatValue, 24, 0xFFFF, 44100,
         96000, false},
        {"EngineAlignmentWhoseProductDoesNotFit", Platform::Ks::kMmMixFormatValue, 24, 0xFFFF,
         96000, 96000, false},
        {"AlignmentOfTheLargestProductThatFits", Platform::Ks::kMmDeviceFormatValue, 24,
         static_cast<uint16_t>(0xFFFFFFFFu / 96000), 44100, 96000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Value format = Read(own, row.value);
        ASSERT_GE(format.data.size(), 24u);
        // Little-endian write into the copy that is stored back and compared afterwards.
        auto store32 = [&](size_t at, uint32_t v) {
            for (size_t i = 0; i < 4; ++i) {
                format.data[at + i] = static_cast<uint8_t>(v >> (8 * i));
            }
        };
        store32(12, row.stored);
        store32(16, kUntouched);
        // Block alignment at offset 20 and bits per sample at offset 22, both little-endian
        // 16-bit.
        format.data[20] = static_cast<uint8_t>(row.blockAlign);
        format.data[21] = static_cast<uint8_t>(row.blockAlign >> 8);
        format.data[22] = static_cast<uint8_t>(row.bits);
        format.data[23] = static_cast<uint8_t>(row.bits >> 8);
        Write(own, row.value, format);

        EXPECT_EQ(RenameMmDeviceEndpoints(ContextOf(device), row.rate), STATUS_NO_MORE_ENTRIES);
        const Value after = Read(own, row.value);
        if (row.rewritten) {
            EXPECT_EQ(Load32(after.data, 12), row.rate);
            // Widened to 64 bits so the expected product cannot wrap. Only rows whose product fits
            // are marked rewritten.
            EXPECT_EQ(Load32(after.data, 16), static_cast<uint64_t>(row.rate) * row.blockAlign);
            // A rewrite changes only the rate and average fields; everything from offset 20 on
            // stays as written.
            EXPECT_EQ(std::vector<uint8_t>(after.data.begin() + 20, after.data.end()),
                      std::vector<uint8_t>(format.data.begin() + 20, format.data.end()));
        } else {
            // An untouched row still holds kUntouched and its stored rate.
            EXPECT_EQ(after, format);
        }
    }
    ExpectOthersUntouched();
}
