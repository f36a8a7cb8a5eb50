/*
 * Implements VariantEx. Copies and assignments all go through Assign, and the destructor hands an
 * owned block back through FreeBlock, which only drops the counted buffer that AllocateBlock made.
 * Each scalar getter asks IsText first: a text value is turned into wide text with ToString and
 * parsed, and any other value is read as Variant reads it. ToString switches on the type code to
 * format the stored value.
 */
#include "Utilities/Storage/VariantEx.h"

#include <cstdlib>

#include "ObjectBase/WideChar.h"

namespace Orv {

VariantEx::VariantEx(const VariantEx& other) : Variant(), IStringable()
{
    // Not the Variant copy: that would allocate through Variant's allocator, not this one's.
    Assign(other);
}

// The Variant base is built by default first, then Assign copies the value in, the same way the
// copy constructor does.
VariantEx::VariantEx(const Variant& other)
{
    Assign(other);
}

VariantEx::~VariantEx()
{
    if (OwnsBlock()) {
        FreeBlock(Block());
    }
    ForgetValue();
    // Runs whether or not the block was owned, so no buffer reference outlives the value.
    buffer = nullptr;
}

VariantEx& VariantEx::operator=(const VariantEx& other)
{
    Assign(other);
    return *this;
}

VariantEx& VariantEx::operator=(const Variant& other)
{
    Assign(other);
    return *this;
}

void* VariantEx::AllocateBlock(uint32_t size)
{
    // Assigning to buffer drops the reference to any earlier buffer, and the pointer returned lies
    // inside the new one.
    buffer = LTextBuffer::Create(size, 0, true);
    return buffer->GetData();
}

void VariantEx::FreeBlock(void*)
{
    buffer = nullptr;
}

int32_t VariantEx::SetString(const StringT<char, char16_t>& text)
{
    return Variant::SetString(text.GetText());
}

int VariantEx::ParsedInt() const
{
    // _wtoi reads leading blanks, a sign and digits, then stops. So "12ab" gives 12 and "abc"
    // gives 0.
    return _wtoi(ToString().GetText());
}

bool VariantEx::GetBool() const
{
    // Case is ignored, so "TRUE" and "true" read as true, while "1" or "yes" read as false.
    return IsText() ? _wcsicmp(ToString().GetText(), u"True") == 0 : Variant::GetBool();
}

int8_t VariantEx::GetInt8() const
{
    // The narrowing cast wraps the value: "300" reads as 44.
    return IsText() ? static_cast<int8_t>(ParsedInt()) : Variant::GetInt8();
}

uint8_t VariantEx::GetUInt8() const
{
    return IsText() ? static_cast<uint8_t>(ParsedInt()) : Variant::GetUInt8();
}

int16_t VariantEx::GetInt16() const
{
    return IsText() ? static_cast<int16_t>(ParsedInt()) : Variant::GetInt16();
}

uint16_t VariantEx::GetUInt16() const
{
    return IsText() ? static_cast<uint16_t>(ParsedInt()) : Variant::GetUInt16();
}

int32_t VariantEx::GetInt32() const
{
    return IsText() ? ParsedInt() : Variant::GetInt32();
}

int64_t VariantEx::GetInt64() const
{
    if (!IsText()) {
        return Variant::GetInt64();
    }
    // Leading blanks, a sign and decimal digits; saturates beyond the 64-bit range.
    return std::strtoll(ToString().ToNarrow().GetText(), nullptr, 10);
}

uint64_t VariantEx::GetUInt64() const
{
    // Goes through strtoll, so "-1" reads as 18446744073709551615.
    return IsText() ? static_cast<uint64_t>(GetInt64()) : Variant::GetUInt64();
}

uint32_t VariantEx::GetUInt32() const
{
    // "4294967296" reads as 0, and "-1" reads as 4294967295.
    return IsText() ? static_cast<uint32_t>(GetInt64()) : Variant::GetUInt32();
}

float VariantEx::GetFloat() const
{
    return IsText() ? static_cast<float>(_wtof(ToString().GetText())) : Variant::GetFloat();
}

double VariantEx::GetDouble() const
{
    // "2.5e3" gives 2500.0, and text that does not parse gives 0.
    return IsText() ? _wtof(ToString().GetText()) : Variant::GetDouble();
}

StringT<char16_t, char> VariantEx::ToString() const
{
    using Wide = StringT<char16_t, char>;
    int32_t size = 0;
    const void* data = GetData(size);
    switch (GetType()) {
        case kVariantBool:
            return Variant::GetBool() ? Wide(u"true") : Wide(u"false");
        case kVariantInt8:
        case kVariantInt16:
        case kVariantInt32:
            return Wide::Format(u"%I32d", Variant::GetInt32());
        case kVariantUInt8:
        case kVariantUInt16:
        case kVariantUInt32:
            return Wide::Format(u"%I32u", Variant::GetUInt32());
        case kVariantFloat:
        case kVariantDouble:
            return Wide::Format(u"%f", Variant::GetDouble());
        case kVariantInt64:
            return Wide::Format(u"%I64d", Variant::GetInt64());
        case kVariantUInt64:
            return Wide::Format(u"%I64X", Variant::GetUInt64());
        case kVariantString:
            // The size counts the terminating zero, so "abc" with size 4 gives length 3, and size
            // 0 gives an empty text.
            return Wide(GetString(), static_cast<int32_t>(size > 0 ? size - 1 : 0));
        case kVariantExternalData:
        case kVariantExternalOpaque:
        case kVariantBlob:
        case kVariantList:
            // These kinds print the address of their data, not its content.
            return Wide::Format(u"%I64X",
                                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data)));
        default:
            return Wide();
    }
}

}  // namespace Orv
