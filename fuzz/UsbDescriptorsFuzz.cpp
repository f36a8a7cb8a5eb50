// Arbitrary configuration descriptors straight into the driver's descriptor parsing: the interface
// walk and the class-specific descriptors of every endpoint, without a bus or a transport, so
// each input costs microseconds. fuzz_usb_configuration takes the same bytes through the whole
// start of the transport.
//
// Byte-wise mutation alone stopped finding paths: the parser acts on descriptors, and a flipped
// byte mostly breaks the chain of lengths that leads to the one changed. The mutator below works
// on the configuration as a list of descriptors instead: it inserts the descriptors an audio
// configuration is made of (interfaces of each class and subclass, endpoints, general and format
// type descriptors of both audio class versions), deletes, repeats, moves and resizes them,
// changes their fields, and lets the lengths lie on purpose now and then; wTotalLength follows the
// list unless a mutation lies about it too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "UsbDescriptorWalk.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr size_t kConfigurationHeader = 9;
constexpr size_t kMaxRecords = 64;

using Record = std::vector<uint8_t>;

struct Configuration
{
    Record header;
    std::vector<Record> records;
};

// A descriptor whose length overruns what is left, or is below two bytes, takes the rest as it is.
Configuration Split(const uint8_t* data, size_t size)
{
    Configuration c;
    const size_t header = std::min(size, kConfigurationHeader);
    c.header.assign(data, data + header);
    c.header.resize(kConfigurationHeader, 0);
    for (size_t at = header; at < size && c.records.size() < kMaxRecords;) {
        const size_t length = data[at];
        const size_t taken = length < 2 || length > size - at ? size - at : length;
        c.records.emplace_back(data + at, data + at + taken);
        at += taken;
    }
    return c;
}

size_t Join(const Configuration& c, bool keepTotal, uint8_t* out, size_t maxSize)
{
    size_t size = 0;
    const auto put = [&](const Record& r) {
        const size_t n = std::min(r.size(), maxSize - size);
        if (n != 0) {
            std::memcpy(out + size, r.data(), n);
        }
        size += n;
    };
    put(c.header);
    for (const Record& r : c.records) {
        put(r);
    }
    if (!keepTotal && size >= 4) {
        out[2] = static_cast<uint8_t>(size);
        out[3] = static_cast<uint8_t>(size >> 8);
    }
    return size;
}

uint8_t Pick(std::minstd_rand& random, std::initializer_list<uint8_t> values)
{
    return *(values.begin() + random() % values.size());
}

// One of the descriptors an audio configuration is made of, with its fields drawn at random
// among the values the parser tells apart.
Record Template(std::minstd_rand& random)
{
    switch (random() % 7) {
        case 0: {  // interface: audio, vendor, HID or other; control, streaming or MIDI
            return {9,
                    USB_INTERFACE_DESCRIPTOR_TYPE,
                    static_cast<uint8_t>(random() % 4),
                    static_cast<uint8_t>(random() % 3),
                    static_cast<uint8_t>(random() % 4),
                    Pick(random, {1, 3, 255, 7, 0}),
                    Pick(random, {2, 3, 1, 0}),
                    Pick(random, {0x20, 0, 1}),
                    0};
        }
        case 1: {  // endpoint: OUT or IN, isochronous, feedback, bulk; 7 or 9 bytes
            Record r{7,
                     USB_ENDPOINT_DESCRIPTOR_TYPE,
                     static_cast<uint8_t>((random() % 2 != 0 ? 0x80 : 0) | (1 + random() % 3)),
                     Pick(random, {0x05, 0x0D, 0x11, 0x25, 0x02, 0x01}),
                     static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random() % 4),
                     1};
            if (random() % 2 != 0) {
                r[0] = 9;
                r.push_back(0);
                r.push_back(0);
            }
            return r;
        }
        case 2: {  // audio class 2 general: the channel count at byte 10
            Record r(16, 0);
            r[0] = 16;
            r[1] = 0x24;
            r[2] = 1;
            r[10] = Pick(random, {0, 1, 2, 8, 255});
            return r;
        }
        case 3:  // audio class 2 format type: subframe size and resolution
            return {6,
                    0x24,
                    2,
                    Pick(random, {1, 2, 3}),
                    Pick(random, {0, 1, 2, 3, 4, 5}),
                    Pick(random, {16, 24, 32, 0})};
        case 4: {  // audio class 1 format type with a rate table (0: a continuous range)
            const uint8_t rates = Pick(random, {0, 1, 2, 3, 8, 255});
            const size_t shown = rates == 0 ? 2 : std::min<size_t>(rates, 1 + random() % 6);
            Record r{0,
                     0x24,
                     2,
                     Pick(random, {1, 3, 15, 2}),
                     Pick(random, {0, 1, 2, 8}),
                     Pick(random, {0, 1, 2, 3, 4, 5}),
                     Pick(random, {16, 24, 32}),
                     rates};
            for (size_t i = 0; i < shown; ++i) {
                const uint32_t rate = Pick(random, {0, 1, 2, 4}) * 22050u + random() % 2 * 48000u;
                r.push_back(static_cast<uint8_t>(rate));
                r.push_back(static_cast<uint8_t>(rate >> 8));
                r.push_back(static_cast<uint8_t>(rate >> 16));
            }
            r[0] = static_cast<uint8_t>(r.size());
            return r;
        }
        case 5:  // audio class 1 general, or a class-specific interface of another subtype
            return {7, 0x24, Pick(random, {1, 3, 4, 0}), 1, 1, 1, 0};
        default:  // class-specific endpoint, or a type the walk does not know
            return {
                Pick(random, {7, 8, 2}), Pick(random, {0x25, 0x0B, 0x02, 0x21}), 1, 0, 0, 0, 0, 0};
    }
}

void FixLength(Record& r)
{
    if (!r.empty()) {
        r[0] = static_cast<uint8_t>(r.size());
    }
}

void MutateOnce(Configuration& c, std::minstd_rand& random, bool* keepTotal)
{
    std::vector<Record>& records = c.records;
    const size_t n = records.size();
    const size_t i = n != 0 ? random() % n : 0;
    switch (random() % 10) {
        case 0:
        case 1:
            if (n < kMaxRecords) {
                records.insert(records.begin() + (n != 0 ? random() % (n + 1) : 0),
                               Template(random));
            }
            return;
        case 2:
            if (n != 0) {
                records.erase(records.begin() + i);
            }
            return;
        case 3:
            if (n != 0 && n < kMaxRecords) {
                records.insert(records.begin() + random() % (n + 1), Record(records[i]));
            }
            return;
        case 4:
            if (n > 1) {
                std::swap(records[i], records[random() % n]);
            }
            return;
        case 5:  // a field other than the length
            if (n != 0 && records[i].size() > 2) {
                Record& r = records[i];
                r[2 + random() % (r.size() - 2)] =
                    random() % 2 != 0 ? static_cast<uint8_t>(random())
                                      : Pick(random, {0, 1, 2, 3, 4, 5, 6, 15, 16, 0x24, 0xFF});
            }
            return;
        case 6:  // the type
            if (n != 0 && records[i].size() >= 2) {
                records[i][1] =
                    Pick(random, {USB_INTERFACE_DESCRIPTOR_TYPE, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x24,
                                  0x25, 0x02, 0x0B});
            }
            return;
        case 7:  // longer or shorter, the length following
            if (n != 0) {
                Record& r = records[i];
                const size_t size = std::clamp<size_t>(r.size() + random() % 17, 10, 263) - 8;
                r.resize(size, 0);
                FixLength(r);
            }
            return;
        case 8:  // a length that lies
            if (n != 0 && !records[i].empty()) {
                const uint8_t size = static_cast<uint8_t>(records[i].size());
                records[i][0] = Pick(random, {0, 1, static_cast<uint8_t>(size - 1),
                                              static_cast<uint8_t>(size + 1), 0xFF});
            }
            return;
        default:  // a total that lies
            *keepTotal = true;
            {
                const uint16_t total =
                    static_cast<uint16_t>(random() % 4 != 0 ? random() % 512 : 0xFFFF);
                c.header[2] = static_cast<uint8_t>(total);
                c.header[3] = static_cast<uint8_t>(total >> 8);
            }
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) {
        return 0;
    }
    FuzzUsb::ParseEveryEndpoint(data, size);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed)
{
    std::minstd_rand random(seed);
    Configuration c = Split(data, size);
    bool keepTotal = false;
    for (unsigned count = 1 + random() % 3; count != 0; --count) {
        MutateOnce(c, random, &keepTotal);
    }
    return Join(c, keepTotal, data, std::min(maxSize, kMaxInput));
}

// Descriptors from the front of one configuration, then from the back of another.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    Configuration first = Split(data1, size1);
    const Configuration second = Split(data2, size2);
    first.records.resize(first.records.empty() ? 0 : random() % (first.records.size() + 1));
    if (!second.records.empty()) {
        const size_t from = random() % second.records.size();
        for (size_t i = from; i < second.records.size() && first.records.size() < kMaxRecords;
             ++i) {
            first.records.push_back(second.records[i]);
        }
    }
    return Join(first, false, out, std::min(maxOutSize, kMaxInput));
}
