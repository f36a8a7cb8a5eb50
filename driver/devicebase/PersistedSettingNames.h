// The names of the value the driver keeps per device across restarts (the number of isochronous
// transfers the USB transport queues ahead), and the range of that value. The engine keeps the
// names for its life; the device's persisted setting builds them on first use.
#pragma once

#include <wdm.h>

inline constexpr size_t kSettingNameCharacters = 256;
inline constexpr ULONG kDefaultTransfersAhead = 3;
// A stored value outside this range is clamped: transfer sizing relies on it.
inline constexpr ULONG kMaxTransfersAhead = 8;

struct PersistedSettingNames
{
    WCHAR driverKeyPath[kSettingNameCharacters];  // P, copied at construction
    WCHAR keyPath[kSettingNameCharacters];
    WCHAR valueName[kSettingNameCharacters];
    UCHAR built;
};

// Zeroes the names and copies the driver's key path (cut to 255 characters). Any IRQL.
void InitializeSettingNames(PersistedSettingNames* names, PCWSTR driverKeyPath);
