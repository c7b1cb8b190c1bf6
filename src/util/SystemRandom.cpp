#include <windows.h>

#include "util/SystemRandom.h"

#include "util/SystemCrypto.h"
#include "util/SystemLibrary.h"

namespace {

// RtlGenRandom, exported by advapi32 as "SystemFunction036": where CNG has no generator.
using RtlGenRandom = BOOLEAN(WINAPI*)(PVOID buffer, ULONG length);
// Bound once; the library stays loaded for the run, as the other late-bound system libraries do.
RtlGenRandom LegacyGenerator()
{
    static const RtlGenRandom bound = ProcAddressAs<RtlGenRandom>(LoadProc("advapi32.dll", "SystemFunction036"));
    return bound;
}

}  // namespace

bool SystemRandom64(uint64_t& value)
{
    uint64_t drawn = 0;
    auto* bytes = reinterpret_cast<PUCHAR>(&drawn);
    if (CngRandom(bytes, sizeof drawn)) {
        value = drawn;
        return true;
    }
    const RtlGenRandom legacy = LegacyGenerator();
    if (legacy && legacy(bytes, sizeof drawn)) {
        value = drawn;
        return true;
    }
    return false;
}
