/*
 * Variant holds one value tagged by a type code. Scalars live in the bytes of value itself, while
 * strings, blobs and lists live in a heap block whose address is in value and whose length is in
 * size. OwnsBlock counts only codes above kVariantExternalOpaque with a nonzero value as owning a
 * block, so external addresses are copied and compared but never freed by Clear or the destructor.
 * Every setter clears the old contents first, so a source that points into the current block is
 * copied out before Clear runs.
 */
#include "Utilities/Storage/Variant.h"

#include "ObjectBase/StringT.h"

#include <cstring>
#include <string>

namespace Orv {

namespace {

// The exact payload size of the scalar codes 1-11; 0 for the others.
uint32_t ScalarSize(uint32_t code)
{
    // Entries past the twelve listed are zero-initialised, and the bounds test keeps larger codes
    // out of the table.
    static constexpr uint32_t kSizes[kVariantTypeCount] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 8, 8, 8};
    return code < kVariantTypeCount ? kSizes[code] : 0;
}

}  // namespace

Variant::Variant(const Variant& other)
{
    Assign(other);
}

Variant::~Variant()
{
    // The table is this class's by now, so the block goes back through this class's FreeBlock;
    // a derived class has given its own block back before.
    if (OwnsBlock()) {
        Variant::FreeBlock(Block());
    }
    ForgetValue();
}

void* Variant::AllocateBlock(uint32_t blockSize)
{
    // The () zero-fills the block; with the standard new[], a failure throws std::bad_alloc
    // instead of returning null.
    return new uint8_t[blockSize]();
}

void Variant::FreeBlock(void* block)
{
    delete[] static_cast<uint8_t*>(block);
}

uint8_t* Variant::Block() const
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(value));
}

bool Variant::OwnsBlock() const
{
    return type > kVariantExternalOpaque && type < kVariantTypeCount && value != 0;
}

void Variant::ForgetValue()
{
    value = 0;
    size = 0;
    type = kVariantEmpty;
}

void Variant::Clear()
{
    if (OwnsBlock()) {
        FreeBlock(Block());
    }
    ForgetValue();
}

bool Variant::PointsIntoBlock(const void* data) const
{
    if (!OwnsBlock() || data == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(data);
    // Subtracting after the lower test keeps the upper test from overflowing: a 10-byte block at
    // address A accepts A through A+9.
    return address >= value && address - value < size;
}

void Variant::TakeBlock(void* block, uint32_t blockSize, VariantType code)
{
    value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
    size = blockSize;
    type = code;
}

int32_t Variant::Set(uint32_t code, const void* data, uint32_t dataSize)
{
    if (PointsIntoBlock(data)) {
        // The bytes would go with the block that Clear gives back.
        const uint32_t available =
            static_cast<uint32_t>(value + size - reinterpret_cast<uintptr_t>(data));
        // Only the bytes from data to the block's end are copied, and dataSize is capped to them,
        // so an overlong request reads no further than the block.
        const std::string copy(static_cast<const char*>(data), available);
        return Set(code, copy.c_str(), dataSize <= available ? dataSize : available);
    }
    Clear();
    if (code == kVariantEmpty || code >= kVariantTypeCount) {
        return kVariantEmpty;
    }
    // Scalar codes need exactly their width: a 4-byte code given 8 bytes leaves the variant
    // cleared and returns kVariantEmpty.
    if (code <= kVariantUInt64) {
        if (dataSize != ScalarSize(code) || data == nullptr) {
            return kVariantEmpty;
        }
        // The remaining bytes of value stay zero from Clear, so two equal scalars hold equal value
        // fields.
        std::memcpy(&value, data, dataSize);
        type = static_cast<int32_t>(code);
        return type;
    }
    if (code == kVariantString) {
        // The text is read up to its terminator; dataSize is not used.
        return SetString(static_cast<const char*>(data));
    }
    const int32_t stored = SetBlob(data, dataSize);
    // A list is stored as a blob and then retagged, so a failed allocation leaves the variant
    // empty rather than an empty list.
    if (code == kVariantList && stored == kVariantBlob) {
        type = kVariantList;
    }
    return type;
}

int32_t Variant::SetString(const StringT<char16_t, char>& text)
{
    // The narrowed temporary lives until the call returns, so its text stays valid while it is
    // copied.
    return SetString(text.ToNarrow().GetText());
}

int32_t Variant::SetString(const char16_t* text)
{
    return SetString(StringT<char16_t, char>(text));
}

int32_t Variant::SetBlob(const void* data, uint32_t dataSize)
{
    if (PointsIntoBlock(data)) {
        const uint32_t available =
            static_cast<uint32_t>(value + size - reinterpret_cast<uintptr_t>(data));
        const std::string copy(static_cast<const char*>(data),
                               dataSize <= available ? dataSize : available);
        return SetBlob(copy.data(), static_cast<uint32_t>(copy.size()));
    }
    Clear();
    // A zero-size blob still gets a block, and with null data the block keeps the zeros from
    // AllocateBlock.
    void* block = AllocateBlock(dataSize);
    if (block == nullptr && dataSize != 0) {
        return kVariantEmpty;
    }
    if (data != nullptr && dataSize != 0) {
        std::memcpy(block, data, dataSize);
    }
    TakeBlock(block, dataSize, kVariantBlob);
    return type;
}

int32_t Variant::SetString(const char* text)
{
    if (text == nullptr) {
        text = "";
    }
    if (PointsIntoBlock(text)) {
        const size_t available =
            static_cast<size_t>(value + size - reinterpret_cast<uintptr_t>(text));
        // strnlen stops at the block's end, so an unterminated tail is cut there and gets its own
        // terminator in the copy.
        const std::string copy(text, strnlen(text, available));
        return SetString(copy.c_str());
    }
    const size_t length = std::strlen(text);
    // length + 1 must fit the uint32_t size; a longer text clears the variant instead of wrapping.
    if (length >= UINT32_MAX) {
        Clear();
        return kVariantEmpty;
    }
    // The terminator is stored too: "ab" makes a 3-byte block, which GetString returns as it is.
    if (SetBlob(text, static_cast<uint32_t>(length + 1)) == kVariantBlob) {
        type = kVariantString;
    }
    return type;
}

Variant& Variant::operator=(const Variant& other)
{
    Assign(other);
    return *this;
}

int32_t Variant::Assign(const Variant& other)
{
    // Without this early return, Clear would free the block before it was copied.
    if (&other == this) {
        return type;
    }
    Clear();
    // Codes below kVariantBlob copy value and size as they are, so an external address is shared,
    // not duplicated.
    if (other.type < kVariantBlob) {
        value = other.value;
        size = other.size;
        type = other.type;
        return type;
    }
    // An owned type gets its own block of the same size, so the two variants never free the same
    // memory.
    void* block = AllocateBlock(other.size);
    if (block == nullptr && other.size != 0) {
        return kVariantEmpty;
    }
    if (other.size != 0) {
        std::memcpy(block, other.Block(), other.size);
    }
    TakeBlock(block, other.size, static_cast<VariantType>(other.type));
    return type;
}

template <class T>
Variant& Variant::StoreScalar(VariantType code, T scalar)
{
    Clear();
    std::memcpy(&value, &scalar, sizeof scalar);
    type = code;
    return *this;
}

Variant& Variant::SetBool(bool flag)
{
    // The flag is stored as 1 or 0, so comparing the stored byte matches comparing the flags.
    return StoreScalar<uint8_t>(kVariantBool, flag ? 1 : 0);
}
Variant& Variant::SetInt8(int8_t scalar)
{
    return StoreScalar(kVariantInt8, scalar);
}
Variant& Variant::SetUInt8(uint8_t scalar)
{
    return StoreScalar(kVariantUInt8, scalar);
}
Variant& Variant::SetInt16(int16_t scalar)
{
    return StoreScalar(kVariantInt16, scalar);
}
Variant& Variant::SetUInt16(uint16_t scalar)
{
    return StoreScalar(kVariantUInt16, scalar);
}
Variant& Variant::SetInt32(int32_t scalar)
{
    return StoreScalar(kVariantInt32, scalar);
}
Variant& Variant::SetUInt32(uint32_t scalar)
{
    return StoreScalar(kVariantUInt32, scalar);
}
Variant& Variant::SetFloat(float scalar)
{
    return StoreScalar(kVariantFloat, scalar);
}
Variant& Variant::SetDouble(double scalar)
{
    return StoreScalar(kVariantDouble, scalar);
}
Variant& Variant::SetInt64(int64_t scalar)
{
    return StoreScalar(kVariantInt64, scalar);
}
Variant& Variant::SetUInt64(uint64_t scalar)
{
    return StoreScalar(kVariantUInt64, scalar);
}

const void* Variant::GetData(int32_t& dataSize) const
{
    // For a scalar the pointer is the address of value itself, valid only while this variant is
    // unchanged.
    const uint32_t scalarSize = ScalarSize(static_cast<uint32_t>(type));
    if (scalarSize != 0) {
        dataSize = static_cast<int32_t>(scalarSize);
        return &value;
    }
    if (type >= kVariantExternalData && type < kVariantTypeCount) {
        dataSize = static_cast<int32_t>(size);
        return Block();
    }
    dataSize = 0;
    return nullptr;
}

const void* Variant::GetBytes(int32_t& dataSize) const
{
    // Opaque and list contents are withheld from byte readers, though GetData still returns them.
    if (type == kVariantExternalOpaque || type == kVariantList) {
        dataSize = 0;
        return nullptr;
    }
    return GetData(dataSize);
}

const char* Variant::GetString() const
{
    return type == kVariantString ? reinterpret_cast<const char*>(Block()) : nullptr;
}

bool Variant::operator==(const Variant& other) const
{
    // Different codes never compare equal, so an int32 5 and a uint32 5 differ.
    if (type != other.type) {
        return false;
    }
    switch (type) {
        case kVariantBool:
        case kVariantInt8:
        case kVariantUInt8:
            return LowBits<uint8_t>() == other.LowBits<uint8_t>();
        case kVariantInt16:
        case kVariantUInt16:
            return LowBits<uint16_t>() == other.LowBits<uint16_t>();
        case kVariantInt32:
        case kVariantUInt32:
            return LowBits<uint32_t>() == other.LowBits<uint32_t>();
        case kVariantFloat:
            // Floats compare as numbers: NaN is unequal to itself, and 0.0 equals -0.0.
            return LowBits<float>() == other.LowBits<float>();
        case kVariantDouble:
            return LowBits<double>() == other.LowBits<double>();
        case kVariantInt64:
        case kVariantUInt64:
            return value == other.value;
        case kVariantExternalData:
        case kVariantExternalOpaque:
            // Only the address and size are compared, not the bytes behind them.
            return value == other.value && size == other.size;
        case kVariantBlob:
        case kVariantString:
        case kVariantList:
            return size == other.size &&
                   (size == 0 || std::memcmp(Block(), other.Block(), size) == 0);
        default:
            // Matching empty or unknown codes count as equal.
            return true;
    }
}

}  // namespace Orv
