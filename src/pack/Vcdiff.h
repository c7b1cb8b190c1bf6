#pragma once
// Rebuilding a file from a base file and a VCDIFF patch (RFC 3284) as the stock xdelta3 writes it
// without a secondary compressor: the default code table, an application header (skipped) and an
// Adler-32 of each target window (checked). The patch comes from the network, so the reader is
// strict: every size, address and count is checked before use, and anything it does not support
// (secondary compression, a custom code table, windows whose source segment lies in the target
// itself) is refused with a reason instead of being guessed at.
//
// Streaming: the patch is read once from front to back, the base only where a copy names it, and
// one target window (at most 16 MiB, together with its instructions and addresses at most 24 MiB)
// is held at a time, with 1 MiB of the base kept for short copies; a window is handed on only once
// it is complete and its checksum matches. Memory does not grow with the size of the target.
//
// xdelta3 accepts no source buffer below 512 KiB: the publisher's "-B" is the size of the base or
// 524288, whichever is larger.
#include <cstddef>
#include <cstdint>
#include <string>

// The callbacks get `context` back. None of them may throw.
struct VcdiffIo {
    void* context = nullptr;
    // Reads the patch sequentially into `buffer`: returns the count read (1 to `size`), 0 at its
    // end, or -1 on a read error.
    int64_t (*readPatch)(void* context, uint8_t* buffer, size_t size) = nullptr;
    // Reads exactly `size` bytes of the base at `offset`; false when it cannot. Only ranges inside
    // the base size given to ApplyVcdiff are asked for.
    bool (*readBase)(void* context, uint64_t offset, uint8_t* buffer, size_t size) = nullptr;
    // Takes the next `size` bytes of the target; false stops the rebuilding.
    bool (*writeTarget)(void* context, const uint8_t* data, size_t size) = nullptr;
    // Optional: the count of target bytes written so far, after each window.
    void (*progress)(void* context, uint64_t written) = nullptr;
};

struct VcdiffOutcome {
    bool ok = false;
    std::string reason;       // a short English text for the log when !ok
    uint64_t targetSize = 0;  // bytes handed to writeTarget
};

// The largest target window accepted (xdelta3's largest).
constexpr uint64_t VcdiffMaxWindow = 16u << 20;

// Applies the patch read through `io` to a base of `baseSize` bytes. `targetLimit` is the size the
// target is declared to have: a patch whose windows add up to more is refused before anything
// beyond it is written. A refused patch may have had its first windows written already; the
// caller discards the partial target. The caller also checks the digest of a complete one.
VcdiffOutcome ApplyVcdiff(const VcdiffIo& io, uint64_t baseSize, uint64_t targetLimit);
