#include "pack/Vcdiff.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Instruction types of the code table.
enum : uint8_t { kNoop, kAdd, kRun, kCopy };

// Header indicator bits; xdelta3 adds the application header to the two of the format.
constexpr uint8_t kHdrSecondary = 1, kHdrCodeTable = 2, kHdrAppHeader = 4;
// Window indicator bits; xdelta3 adds the Adler-32 of the target window.
constexpr uint8_t kWinSource = 1, kWinTarget = 2, kWinAdler32 = 4;

constexpr size_t kPatchBuffer = 64u << 10;
// Small copies from the base are served from aligned blocks kept in a small direct-mapped cache
// (1 MiB), so that a window of many short copies, which xdelta3 takes from all over its source
// segment but mostly from a few places, does not cost one seek and read each; larger copies are
// read straight into place.
constexpr size_t kBaseBlock = 16u << 10;
constexpr size_t kBaseBlocks = 64;
constexpr size_t kBaseDirect = 4u << 10;
// The target window and the instruction and address sections of one window together. The data
// section lives at the end of the target window itself (see Window), so a 16 MiB window of
// incompressible data needs 16 MiB, not 32.
constexpr uint64_t kWindowMemory = 24u << 20;
constexpr uint64_t kMaxAppHeader = 64u << 10;
// The address caches of the default code table: 4 near slots, 3 * 256 same slots.
constexpr unsigned kNear = 4, kSame = 3 * 256;

struct HalfCode {
    uint8_t type, size, mode;
};
struct Code {
    HalfCode first, second;
};

// The default code table, by the rule that generates it: RUN; ADD of sizes 0 (size follows) and
// 1 to 17; for each of the 9 address modes COPY of sizes 0 and 4 to 18; ADD 1-4 with COPY 4-6 for
// modes 0 to 5 and with COPY 4 for modes 6 to 8; COPY 4 with ADD 1 for every mode.
void BuildCodeTable(Code* table)
{
    Code* c = table;
    *c++ = {{kRun, 0, 0}, {kNoop, 0, 0}};
    for (uint8_t size = 0; size < 18; ++size)
        *c++ = {{kAdd, size, 0}, {kNoop, 0, 0}};
    for (uint8_t mode = 0; mode < 9; ++mode) {
        *c++ = {{kCopy, 0, mode}, {kNoop, 0, 0}};
        for (uint8_t size = 4; size < 19; ++size)
            *c++ = {{kCopy, size, mode}, {kNoop, 0, 0}};
    }
    for (uint8_t mode = 0; mode < 9; ++mode)
        for (uint8_t add = 1; add < 5; ++add)
            for (uint8_t copy = 4; copy < (mode < 6 ? 7 : 5); ++copy)
                *c++ = {{kAdd, add, 0}, {kCopy, copy, mode}};
    for (uint8_t mode = 0; mode < 9; ++mode)
        *c++ = {{kCopy, 4, mode}, {kAdd, 1, 0}};
}

// A number of the format (7 bits a byte, most significant first) from a section in memory.
bool SectionNumber(const uint8_t*& p, const uint8_t* end, uint64_t& value)
{
    value = 0;
    while (p < end) {
        const uint8_t byte = *p++;
        if (value >> 57)
            return false;
        value = value << 7 | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

class Decoder {
public:
    Decoder(const VcdiffIo& io, uint64_t baseSize, uint64_t targetLimit)
        : io_(io), baseSize_(baseSize), targetLimit_(targetLimit), in_(kPatchBuffer)
    {
        BuildCodeTable(table_);
    }

    bool Run()
    {
        if (!Header())
            return false;
        for (;;) {
            if (inPos_ == inEnd_ && !Fill())
                return !readError_ || Fail("cannot read the patch");
            ++window_;
            if (!Window())
                return false;
        }
    }

    char reason_[96] = {};  // empty while all goes well
    uint64_t written_ = 0;

private:
    // The reason, with the window it concerns ("patch cut in window 3").
    bool Fail(const char* text)
    {
        char* const line = reason_;
        size_t length = std::strlen(text);
        std::memcpy(line, text, length);
        if (window_) {
            std::memcpy(line + length, " in window ", 11);
            length += 11;
            char digits[10];
            size_t count = 0;
            for (uint32_t n = window_; n || !count; n /= 10)
                digits[count++] = static_cast<char>('0' + n % 10);
            while (count)
                line[length++] = digits[--count];
        }
        line[length] = '\0';
        return false;
    }

    bool Fill()
    {
        const int64_t got = io_.readPatch(io_.context, in_.data(), in_.size());
        if (got <= 0 || static_cast<uint64_t>(got) > in_.size()) {
            readError_ = got != 0;
            return false;
        }
        inPos_ = 0;
        inEnd_ = static_cast<size_t>(got);
        return true;
    }

    bool Cut()
    {
        return Fail(readError_ ? "cannot read the patch" : window_ ? "patch cut" : "patch cut in its header");
    }

    bool Byte(uint8_t& byte)
    {
        if (inPos_ == inEnd_ && !Fill())
            return Cut();
        byte = in_[inPos_++];
        ++consumed_;
        return true;
    }

    bool Number(uint64_t& value)
    {
        value = 0;
        for (;;) {
            uint8_t byte;
            if (!Byte(byte))
                return false;
            if (value >> 57)
                return Fail("number too large");
            value = value << 7 | (byte & 0x7f);
            if (!(byte & 0x80))
                return true;
        }
    }

    // Exactly n bytes of the patch; large reads bypass the buffer.
    bool Bytes(uint8_t* out, uint64_t n)
    {
        consumed_ += n;
        while (n) {
            if (inPos_ == inEnd_) {
                if (n >= in_.size()) {
                    const int64_t got = io_.readPatch(io_.context, out, static_cast<size_t>(n));
                    if (got <= 0 || static_cast<uint64_t>(got) > n) {
                        readError_ = got != 0;
                        return Cut();
                    }
                    out += got;
                    n -= static_cast<uint64_t>(got);
                    continue;
                }
                if (!Fill())
                    return Cut();
            }
            const size_t take = n < inEnd_ - inPos_ ? static_cast<size_t>(n) : inEnd_ - inPos_;
            std::memcpy(out, in_.data() + inPos_, take);
            inPos_ += take;
            out += take;
            n -= take;
        }
        return true;
    }

    bool Header()
    {
        uint8_t head[5];
        if (!Bytes(head, 5))
            return false;
        if (head[0] != 0xd6 || head[1] != 0xc3 || head[2] != 0xc4)
            return Fail("not a VCDIFF patch");
        if (head[3] != 0)
            return Fail("unsupported VCDIFF version");
        if (head[4] & kHdrSecondary)
            return Fail("secondary compression not supported");
        if (head[4] & kHdrCodeTable)
            return Fail("custom code table not supported");
        if (head[4] & ~(kHdrSecondary | kHdrCodeTable | kHdrAppHeader))
            return Fail("unknown header indicator");
        if (head[4] & kHdrAppHeader) {
            // The encoder's file names: of no use here, read and dropped.
            uint64_t length;
            if (!Number(length))
                return false;
            if (length > kMaxAppHeader)
                return Fail("application header too long");
            for (uint8_t byte; length--;)
                if (!Byte(byte))
                    return false;
        }
        return true;
    }

    bool ReadBase(uint64_t offset, uint8_t* out, size_t n)
    {
        if (n >= kBaseDirect)
            return io_.readBase(io_.context, offset, out, n) || Fail("cannot read the base");
        if (!blocks_ && !(blocks_ = Allocate(kBaseBlocks * kBaseBlock)))
            return false;
        while (n) {
            const uint64_t index = offset / kBaseBlock;
            const uint64_t start = index * kBaseBlock;
            const size_t slot = static_cast<size_t>(index % kBaseBlocks);
            uint8_t* const block = blocks_.get() + slot * kBaseBlock;
            if (blockTags_[slot] != index + 1) {
                const uint64_t length = baseSize_ - start < kBaseBlock ? baseSize_ - start : kBaseBlock;
                blockTags_[slot] = 0;
                if (!io_.readBase(io_.context, start, block, static_cast<size_t>(length)))
                    return Fail("cannot read the base");
                blockTags_[slot] = index + 1;
            }
            // The copy lies inside the base, so the block holds what is taken from it.
            const size_t at = static_cast<size_t>(offset - start);
            const size_t take = n < kBaseBlock - at ? n : kBaseBlock - at;
            std::memcpy(out, block + at, take);
            out += take;
            offset += take;
            n -= take;
        }
        return true;
    }

    // Buffers whose contents are always written before they are read: left uninitialised, and a
    // failure to get one is a refusal like any other.
    std::unique_ptr<uint8_t[]> Allocate(size_t size)
    {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
        if (!buffer)
            Fail("not enough memory");
        return buffer;
    }

    bool Window()
    {
        uint8_t indicator;
        if (!Byte(indicator))
            return false;
        if (indicator & ~(kWinSource | kWinTarget | kWinAdler32))
            return Fail("unknown window indicator");
        // xdelta3 only ever copies from the source file.
        if (indicator & kWinTarget)
            return Fail("copies from the target file not supported");
        uint64_t segmentSize = 0, segmentPos = 0;
        if (indicator & kWinSource) {
            if (!Number(segmentSize) || !Number(segmentPos))
                return false;
            if (segmentSize > baseSize_ || segmentPos > baseSize_ - segmentSize)
                return Fail("source segment beyond the base");
        }
        uint64_t encodingLength, targetSize, dataSize, instSize, addrSize;
        if (!Number(encodingLength))
            return false;
        const uint64_t encodingStart = consumed_;
        if (!Number(targetSize))
            return false;
        if (targetSize > VcdiffMaxWindow)
            return Fail("window larger than 16 MiB");
        if (targetSize > targetLimit_ - written_)
            return Fail("target beyond its declared size");
        uint8_t deltaIndicator;
        if (!Byte(deltaIndicator))
            return false;
        if (deltaIndicator)
            return Fail("secondary compression not supported");
        if (!Number(dataSize) || !Number(instSize) || !Number(addrSize))
            return false;
        // Each data byte makes at least one target byte (an ADD one, a RUN at least one).
        if (dataSize > targetSize)
            return Fail("data section larger than the window");
        const uint64_t spare = kWindowMemory - targetSize;
        if (instSize > spare || addrSize > spare - instSize)
            return Fail("window sections too large");
        uint8_t adler[4] = {};
        if ((indicator & kWinAdler32) && !Bytes(adler, 4))
            return false;
        if (encodingLength != consumed_ - encodingStart + dataSize + instSize + addrSize)
            return Fail("window sizes do not add up");

        // [target window | instructions | addresses], the data section read into the end of the
        // target window: every instruction writes at or before the first unread data byte (checked
        // below), so decoding in place never overwrites data it still needs.
        // One byte more, so that even an empty window has a buffer to point into.
        const uint64_t need = targetSize + instSize + addrSize + 1;
        if (workSize_ < need) {
            // The previous window's buffer goes first: its contents are not needed again.
            work_.reset();
            workSize_ = 0;
            if (!(work_ = Allocate(static_cast<size_t>(need))))
                return false;
            workSize_ = need;
        }
        uint8_t* const out = work_.get();
        const uint8_t* data = out + (targetSize - dataSize);
        const uint8_t* const dataEnd = out + targetSize;
        const uint8_t* inst = dataEnd;
        const uint8_t* const instEnd = inst + instSize;
        addr_ = instEnd;
        addrEnd_ = instEnd + addrSize;
        if (!Bytes(out + (targetSize - dataSize), dataSize) || !Bytes(out + targetSize, instSize + addrSize))
            return false;

        std::memset(near_, 0, sizeof near_);
        std::memset(same_, 0, sizeof same_);
        nextNear_ = 0;
        // Sizes inside the window fit in size_t once checked against it.
        size_t t = 0;
        while (inst < instEnd) {
            const Code& code = table_[*inst++];
            for (const HalfCode* half : {&code.first, &code.second}) {
                if (half->type == kNoop)
                    continue;
                uint64_t wanted = half->size;
                if (!wanted && !SectionNumber(inst, instEnd, wanted))
                    return Fail("instructions cut");
                // Room up to the first unread data byte, the end of the window once the data is used up.
                const size_t room = static_cast<size_t>(data - out) - t;
                uint8_t* const to = out + t;
                size_t size;
                if (half->type == kAdd) {
                    if (wanted > static_cast<size_t>(dataEnd - data))
                        return Fail("add beyond the data section");
                    size = static_cast<size_t>(wanted);
                    std::memmove(to, data, size);
                    data += size;
                } else if (half->type == kRun) {
                    if (data == dataEnd)
                        return Fail("run beyond the data section");
                    if (wanted > room + 1)
                        return Fail("instructions beyond the window");
                    size = static_cast<size_t>(wanted);
                    std::memset(to, *data++, size);
                } else {
                    if (wanted > room)
                        return Fail("instructions beyond the window");
                    size = static_cast<size_t>(wanted);
                    if (!Copy(half->mode, segmentSize, segmentPos, t, to, size))
                        return false;
                }
                t += size;
            }
        }
        if (t != targetSize)
            return Fail("instructions do not fill the window");
        if (addr_ != addrEnd_)
            return Fail("addresses left over");
        if ((indicator & kWinAdler32) &&
            adler32(1, out, static_cast<uInt>(targetSize)) !=
                (uint32_t{adler[0]} << 24 | uint32_t{adler[1]} << 16 | uint32_t{adler[2]} << 8 | adler[3]))
            return Fail("window checksum mismatch");
        if (targetSize && !io_.writeTarget(io_.context, out, static_cast<size_t>(targetSize)))
            return Fail("cannot write the target");
        written_ += targetSize;
        if (io_.progress)
            io_.progress(io_.context, written_);
        return true;
    }

    // A COPY of `size` bytes to `to` (target offset t) from the address its mode gives: the source
    // segment comes first in the address space, then the target window so far, which a copy may
    // overlap as it goes (each byte is copied before it is read again).
    bool Copy(uint8_t mode, uint64_t segmentSize, uint64_t segmentPos, size_t t, uint8_t* to, size_t size)
    {
        const uint64_t here = segmentSize + t;
        uint64_t address;
        if (mode < 2 + kNear) {
            uint64_t value;
            if (!SectionNumber(addr_, addrEnd_, value))
                return Fail("addresses cut");
            if (mode == 0)
                address = value;
            else if (mode == 1)
                address = value <= here ? here - value : here;
            else
                address = near_[mode - 2] + value < value ? here : near_[mode - 2] + value;
        } else {
            if (addr_ == addrEnd_)
                return Fail("addresses cut");
            address = same_[(mode - 2 - kNear) * 256 + *addr_++];
        }
        if (address >= here)
            return Fail("copy address beyond the data so far");
        near_[nextNear_] = address;
        nextNear_ = (nextNear_ + 1) % kNear;
        same_[address % kSame] = address;

        // A COPY may name no bytes at all (its size given as 0): nothing to read then.
        if (!size)
            return true;
        if (address < segmentSize) {
            const size_t take = size < segmentSize - address ? size : static_cast<size_t>(segmentSize - address);
            if (!ReadBase(segmentPos + address, to, take))
                return false;
            to += take;
            size -= take;
            address = segmentSize;
        }
        // From the target window: the distance between the two ends only grows, so the pieces
        // double, and no piece overlaps the bytes it reads.
        const uint8_t* source = work_.get() + (address - segmentSize);
        while (size) {
            const size_t gap = static_cast<size_t>(to - source);
            const size_t take = size < gap ? size : gap;
            std::memcpy(to, source, take);
            to += take;
            size -= take;
        }
        return true;
    }

    const VcdiffIo& io_;
    const uint64_t baseSize_;
    const uint64_t targetLimit_;
    Code table_[256];
    std::vector<uint8_t> in_;
    size_t inPos_ = 0, inEnd_ = 0;
    bool readError_ = false;
    uint64_t consumed_ = 0;
    uint32_t window_ = 0;  // 1 for the first window; 0 in the file header
    std::unique_ptr<uint8_t[]> work_;
    uint64_t workSize_ = 0;
    const uint8_t* addr_ = nullptr;
    const uint8_t* addrEnd_ = nullptr;
    uint64_t near_[kNear];
    uint64_t same_[kSame];
    unsigned nextNear_ = 0;
    std::unique_ptr<uint8_t[]> blocks_;
    uint64_t blockTags_[kBaseBlocks] = {};  // the block's index in the base + 1; 0: empty
};

}  // namespace

VcdiffOutcome ApplyVcdiff(const VcdiffIo& io, uint64_t baseSize, uint64_t targetLimit)
{
    Decoder decoder(io, baseSize, targetLimit);
    VcdiffOutcome outcome;
    outcome.ok = decoder.Run();
    outcome.reason = decoder.reason_;
    outcome.targetSize = decoder.written_;
    return outcome;
}
