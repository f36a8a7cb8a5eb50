// The filters the engine's end-to-end programs install, from the program's stand-ins: a bare
// control filter (these tests do not reach its properties) and a rename of the stored endpoint
// formats that only notes the rates, for the tests to read.
#pragma once

#include <vector>

#include "device/DeviceFilters.h"

// Endpoint naming, the wave filters and the registration of the pin names are the driver's own
// (EndToEndStandIns.cpp), or a wave filter made as the test sets it (WaveStandIns.cpp).
DeviceFilters& EndToEndFilters();
// For the fixtures whose stream manager is a counting listener (replaced on purpose, to see what
// the engine hands it): the driver's naming reads the stream manager's configuration, so naming
// stands in too and creates no filters.
DeviceFilters& SilentNamingFilters();

// The rates the stream manager had the endpoints renamed for, oldest first.
std::vector<ULONG>& RenamedRates();
