// Rebuilds a target from a base and an xdelta3 patch with ApplyVcdiff, through plain stdio files
// (the patch read in 64 KB pieces, the base by seeks), and prints the time, the speed and the peak
// memory of the process (on Windows also its peak private bytes). Built natively and for Windows
// by bench/vcdiff_bench.sh and bench/delta_bench.py.
// Usage: vcdiff_bench BASE PATCH OUT
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "pack/Vcdiff.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#define ulv_seek _fseeki64
#else
#include <sys/resource.h>
#define ulv_seek fseeko
#endif

namespace {

struct Files {
    FILE* base;
    FILE* patch;
    FILE* out;
};

int64_t ReadPatch(void* context, uint8_t* buffer, size_t size)
{
    FILE* patch = static_cast<Files*>(context)->patch;
    const size_t got = std::fread(buffer, 1, size, patch);
    return got == 0 && std::ferror(patch) ? -1 : static_cast<int64_t>(got);
}

bool ReadBase(void* context, uint64_t offset, uint8_t* buffer, size_t size)
{
    FILE* base = static_cast<Files*>(context)->base;
    return ulv_seek(base, static_cast<int64_t>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, base) == size;
}

bool WriteTarget(void* context, const uint8_t* data, size_t size)
{
    return std::fwrite(data, 1, size, static_cast<Files*>(context)->out) == size;
}

#ifdef _WIN32
PROCESS_MEMORY_COUNTERS MemoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return PROCESS_MEMORY_COUNTERS{};
    return counters;
}
#endif

double PeakMegabytes()
{
#ifdef _WIN32
    return static_cast<double>(MemoryCounters().PeakWorkingSetSize) / 1048576.0;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vcdiff_bench BASE PATCH OUT\n");
        return 2;
    }
    Files files{std::fopen(argv[1], "rb"), std::fopen(argv[2], "rb"), std::fopen(argv[3], "wb")};
    if (!files.base || !files.patch || !files.out) {
        std::fprintf(stderr, "cannot open the files\n");
        return 2;
    }
    ulv_seek(files.base, 0, SEEK_END);
    const uint64_t baseSize = static_cast<uint64_t>(ftell(files.base));
    const double before = PeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const VcdiffIo io{&files, ReadPatch, ReadBase, WriteTarget, nullptr};
    const VcdiffOutcome outcome = ApplyVcdiff(io, baseSize, UINT64_MAX);
    const bool closed = std::fclose(files.out) == 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(files.base);
    std::fclose(files.patch);
    std::printf("verdict=%s reason=\"%s\" target=%llu ms=%.0f mbps=%.1f peak_mb=%.1f peak_before_mb=%.1f\n",
                outcome.ok && closed ? "ok" : "failed", outcome.reason.c_str(),
                static_cast<unsigned long long>(outcome.targetSize), seconds * 1000.0,
                static_cast<double>(outcome.targetSize) / 1048576.0 / seconds, PeakMegabytes(), before);
#ifdef _WIN32
    // The private bytes count what the process itself allocated, without the mapped images that
    // the working set also holds.
    std::printf("peak_private_mb=%.1f\n", static_cast<double>(MemoryCounters().PeakPagefileUsage) / 1048576.0);
#endif
    return outcome.ok && closed ? 0 : 1;
}
