// The driver's one clock for "now": the performance counter in 100 ns units or in nanoseconds,
// without 64-bit overflow (the counter is split into its 32-bit halves). Any IRQL.
#pragma once

#include <wdm.h>

ULONGLONG QpcTo100ns(ULONGLONG counter, ULONGLONG frequency);
ULONGLONG QpcToNs(ULONGLONG counter, ULONGLONG frequency);
ULONGLONG Now100ns();
