#pragma once
// Random bits from the system's own source (CNG's system-preferred generator, "bcrypt.dll" bound
// on first use; the older RtlGenRandom of "advapi32.dll" where CNG is missing). For values that
// must differ between machines started alike, such as an installation's rollout bucket: never
// the C library's rand(), which every process seeds the same.
#include <cstdint>

// True with `value` filled; false (and `value` untouched) when no system source answered.
bool SystemRandom64(uint64_t& value);
