/*
 * Sets up each product test by clearing the journal and loading the driver with its installed
 * registry key, and plugs in the product's UAC2 descriptors with a chosen bcdDevice. Registry
 * helpers work on kernel paths under \Registry\Machine: CreateKeyPath makes each missing
 * component, WriteValue creates the path before setting a value, and ReadDword accepts only a
 * four-byte REG_DWORD. Each helper closes every handle it opens before returning.
 */
#include "ProductModelFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

void ProductModelFixture::SetUp()
{
    // Clears the journal before the driver loads, so the entries a test reads start with this
    // load.
    Journal().clear();
    LoadDriver(parts_, filters_, DriverKey::Installed);
}

Platform::Ks::Device* ProductModelFixture::PlugIn(bool start, USHORT bcdDevice, NTSTATUS* status)
{
    UsbSim::UsbDescriptorSet descriptors = UsbSim::ProductUac2();
    // Bytes 12 and 13 of a USB device descriptor hold bcdDevice, low byte first; 0x0100 becomes
    // 0x00 then 0x01.
    descriptors.device[12] = static_cast<uint8_t>(bcdDevice & 0xFF);
    descriptors.device[13] = static_cast<uint8_t>(bcdDevice >> 8);
    return PlugInDevice(std::move(descriptors), start, status);
}

namespace {

// The returned attributes point into name, whose buffer is path's own, so both must outlive every
// use of the attributes.
OBJECT_ATTRIBUTES Attributes(UNICODE_STRING* name, const std::u16string& path)
{
    RtlInitUnicodeString(name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    return attributes;
}

}  // namespace

NTSTATUS ProductModelFixture::CreateKeyPath(const std::u16string& path)
{
    // One component at a time below "\Registry\Machine".
    const std::u16string root = u"\\Registry\\Machine";
    NTSTATUS status = STATUS_SUCCESS;
    // The first end is the separator after the component that follows the root; for
    // \Registry\Machine\Software\A the keys made are \Registry\Machine\Software then the full
    // path, since substr with npos takes it all.
    for (size_t end = path.find(u'\\', root.size() + 1);; end = path.find(u'\\', end + 1)) {
        const std::u16string prefix = path.substr(0, end);
        UNICODE_STRING name;
        OBJECT_ATTRIBUTES attributes = Attributes(&name, prefix);
        HANDLE key = nullptr;
        ULONG disposition = 0;
        // ZwCreateKey also opens a key that already exists, so components already present are not
        // an error.
        status = ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             &disposition);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        ZwClose(key);
        if (end == std::u16string::npos) {
            return status;
        }
    }
}

// Makes sure the key path exists, then opens the key only for setting values; the result is that
// of ZwSetValueKey.
NTSTATUS ProductModelFixture::WriteValue(const std::u16string& key, const std::u16string& name,
                                         ULONG type, const void* data, ULONG size)
{
    NTSTATUS status = CreateKeyPath(key);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    UNICODE_STRING keyName;
    OBJECT_ATTRIBUTES attributes = Attributes(&keyName, key);
    HANDLE handle = nullptr;
    status = ZwOpenKey(&handle, KEY_SET_VALUE, &attributes);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name.c_str());
    status = ZwSetValueKey(handle, &valueName, 0, type, const_cast<void*>(data), size);
    ZwClose(handle);
    return status;
}

// Writes *value only when the query succeeds with a REG_DWORD of exactly four bytes; any other
// type or length gives STATUS_OBJECT_TYPE_MISMATCH and a failed query returns its own status.
NTSTATUS ProductModelFixture::ReadDword(const std::u16string& key, const std::u16string& name,
                                        ULONG* value)
{
    UNICODE_STRING keyName;
    OBJECT_ATTRIBUTES attributes = Attributes(&keyName, key);
    HANDLE handle = nullptr;
    NTSTATUS status = ZwOpenKey(&handle, KEY_READ, &attributes);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name.c_str());
    // Room for the header plus 16 data bytes; a larger value makes the query fail and that status
    // is returned.
    std::vector<UCHAR> buffer(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 16);
    ULONG length = 0;
    status = ZwQueryValueKey(handle, &valueName, KeyValuePartialInformation, buffer.data(),
                             static_cast<ULONG>(buffer.size()), &length);
    ZwClose(handle);
    if (NT_SUCCESS(status)) {
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.data());
        if (info->Type != REG_DWORD || info->DataLength != sizeof(ULONG)) {
            return STATUS_OBJECT_TYPE_MISMATCH;
        }
        std::memcpy(value, info->Data, sizeof(ULONG));
    }
    return status;
}
