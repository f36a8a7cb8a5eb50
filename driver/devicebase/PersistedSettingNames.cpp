/*
 * Copies the driver's key path into zeroed setting names. It stops at a null pointer, at a
 * terminator or at 255 characters.
 */
#include "PersistedSettingNames.h"

void InitializeSettingNames(PersistedSettingNames* names, PCWSTR driverKeyPath)
{
    RtlZeroMemory(names, sizeof *names);
    size_t i = 0;
    for (; driverKeyPath != nullptr && driverKeyPath[i] != 0 && i + 1 < kSettingNameCharacters;
         ++i) {
        names->driverKeyPath[i] = driverKeyPath[i];
    }
    names->driverKeyPath[i] = 0;
}
