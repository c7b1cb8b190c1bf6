// Patch rebuilding over arbitrary bytes: the first byte picks how the patch arrives (the most one
// read hands out) and whether the target is held to a small declared size, two bytes (little
// endian) give the length of the base that follows, the rest is the patch. The decoder asks only
// for base ranges inside the base, writes no more than the declared size, reports what it wrote,
// and comes to the same outcome however the patch arrives.
#include <cstdint>
#include <cstring>
#include <string>

#include "pack/Vcdiff.h"

namespace {

struct Run {
    const uint8_t* patch;
    size_t patchSize;
    size_t patchPos = 0;
    size_t piece;
    const uint8_t* base;
    size_t baseSize;
    std::string target;
    uint64_t lastProgress = 0;
};

int64_t ReadPatch(void* context, uint8_t* buffer, size_t size)
{
    Run& run = *static_cast<Run*>(context);
    size_t take = run.patchSize - run.patchPos;
    if (take > size)
        take = size;
    if (take > run.piece)
        take = run.piece;
    std::memcpy(buffer, run.patch + run.patchPos, take);
    run.patchPos += take;
    return static_cast<int64_t>(take);
}

bool ReadBase(void* context, uint64_t offset, uint8_t* buffer, size_t size)
{
    const Run& run = *static_cast<const Run*>(context);
    if (offset > run.baseSize || size > run.baseSize - offset)
        __builtin_trap();  // promised: only ranges inside the base
    std::memcpy(buffer, run.base + offset, size);
    return true;
}

bool WriteTarget(void* context, const uint8_t* data, size_t size)
{
    static_cast<Run*>(context)->target.append(reinterpret_cast<const char*>(data), size);
    return true;
}

void Progress(void* context, uint64_t written)
{
    Run& run = *static_cast<Run*>(context);
    if (written < run.lastProgress || written != run.target.size())
        __builtin_trap();
    run.lastProgress = written;
}

VcdiffOutcome Apply(Run& run, uint64_t limit)
{
    const VcdiffIo io{&run, ReadPatch, ReadBase, WriteTarget, Progress};
    const VcdiffOutcome outcome = ApplyVcdiff(io, run.baseSize, limit);
    if (outcome.targetSize != run.target.size() || outcome.targetSize > limit || outcome.ok != outcome.reason.empty())
        __builtin_trap();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t piece = (data[0] & 0x7f) == 0 ? SIZE_MAX : (data[0] & 0x7f);
    const uint64_t limit = (data[0] & 0x80) ? 4096 : 1u << 20;
    size_t baseSize = data[1] | size_t{data[2]} << 8;
    if (baseSize > size - 3)
        baseSize = size - 3;
    const uint8_t* base = data + 3;
    const uint8_t* patch = base + baseSize;
    const size_t patchSize = size - 3 - baseSize;

    Run run{patch, patchSize, 0, piece, base, baseSize, {}, 0};
    const VcdiffOutcome outcome = Apply(run, limit);
    Run whole{patch, patchSize, 0, SIZE_MAX, base, baseSize, {}, 0};
    const VcdiffOutcome again = Apply(whole, limit);
    if (again.ok != outcome.ok || again.reason != outcome.reason || whole.target != run.target)
        __builtin_trap();
    return 0;
}
