#pragma once
// Tests: make GetVersionExW refuse one record form or both (FALSE, ERROR_INVALID_PARAMETER), as
// an older system refuses the extended record.

namespace Win32Test {

void FailVersionQuery(bool extendedRecord, bool basicRecord);
// Both forms answer again.
void ResetVersionQuery();

}  // namespace Win32Test
