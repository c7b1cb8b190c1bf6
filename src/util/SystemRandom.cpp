#include <windows.h>

#include "util/SystemRandom.h"

#include "util/SystemLibrary.h"

namespace {

// BCryptGenRandom as bcrypt.h declares it (NTSTATUS is a LONG; 0 is success), and
// RtlGenRandom, exported by advapi32 as "SystemFunction036".
using GenRandom = LONG(WINAPI*)(void* algorithm, PUCHAR buffer, ULONG length, ULONG flags);
using RtlGenRandom = BOOLEAN(WINAPI*)(PVOID buffer, ULONG length);
constexpr ULONG UseSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

// Bound once; the libraries stay loaded for the run, as the other late-bound system libraries do.
GenRandom CngGenerator()
{
    static const GenRandom bound = ProcAddressAs<GenRandom>(LoadProc("bcrypt.dll", "BCryptGenRandom"));
    return bound;
}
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
    const GenRandom cng = CngGenerator();
    if (cng && cng(nullptr, bytes, sizeof drawn, UseSystemPreferredRng) == 0) {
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
