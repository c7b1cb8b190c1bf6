// The VCDIFF decoder: patches made by the stock xdelta3 rebuild the same file as xdelta3's own
// decoder does; cut, damaged and hand-made patches are refused with their reason, never read
// out of bounds, and never write beyond the declared size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "pack/Vcdiff.h"

#ifndef _WIN32
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#endif

namespace {

// The patch, the base and the target in memory behind the decoder's callbacks.
struct Memory {
    Memory(std::string patchBytes, std::string baseBytes) : patch(std::move(patchBytes)), base(std::move(baseBytes)) {}

    std::string patch;
    std::string base;
    std::string target;
    size_t patchPos = 0;
    size_t piece = SIZE_MAX;  // the most one patch read hands out
    bool patchError = false, baseError = false, writeError = false;
    std::vector<uint64_t> progress;

    static int64_t ReadPatch(void* context, uint8_t* buffer, size_t size)
    {
        auto& m = *static_cast<Memory*>(context);
        if (m.patchError)
            return -1;
        const size_t take = std::min({size, m.piece, m.patch.size() - m.patchPos});
        std::memcpy(buffer, m.patch.data() + m.patchPos, take);
        m.patchPos += take;
        return static_cast<int64_t>(take);
    }
    static bool ReadBase(void* context, uint64_t offset, uint8_t* buffer, size_t size)
    {
        auto& m = *static_cast<Memory*>(context);
        // The decoder promises to ask only for ranges inside the base.
        if (offset > m.base.size() || size > m.base.size() - offset) {
            ADD_FAILURE() << "base read beyond its end: " << offset << "+" << size;
            return false;
        }
        std::memcpy(buffer, m.base.data() + offset, size);
        return !m.baseError;
    }
    static bool WriteTarget(void* context, const uint8_t* data, size_t size)
    {
        auto& m = *static_cast<Memory*>(context);
        if (m.writeError)
            return false;
        m.target.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    static void Progress(void* context, uint64_t written)
    {
        static_cast<Memory*>(context)->progress.push_back(written);
    }

    VcdiffOutcome Apply(uint64_t targetLimit)
    {
        VcdiffIo io;
        io.context = this;
        io.readPatch = ReadPatch;
        io.readBase = ReadBase;
        io.writeTarget = WriteTarget;
        io.progress = Progress;
        const VcdiffOutcome outcome = ApplyVcdiff(io, base.size(), targetLimit);
        EXPECT_EQ(outcome.targetSize, target.size());
        EXPECT_LE(target.size(), targetLimit);
        EXPECT_EQ(outcome.ok, outcome.reason.empty()) << outcome.reason;
        if (!progress.empty()) {
            EXPECT_EQ(progress.back(), target.size());
        }
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        return outcome;
    }
};

constexpr uint64_t kNoLimit = UINT64_MAX;

// A number of the format: 7 bits a byte, most significant first, the high bit on all but the last.
std::string Number(uint64_t value)
{
    std::string bytes(1, static_cast<char>(value & 0x7f));
    while (value >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7f)));
    return bytes;
}

std::string FromHex(const char* hex)
{
    std::string bytes;
    for (; hex[0] && hex[1]; hex += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
    return bytes;
}

// A plain congruential generator: the same bytes on every platform and library.
std::string Noise(uint32_t seed, size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string Line(int i)
{
    char line[64];
    std::snprintf(line, sizeof line, "line %02d of the base file, with some text\n", i);
    return line;
}

// A small base and target, and the patch the stock xdelta3 makes of them ("xdelta3 -e -S none
// -B 524288 -s old new"): copies from the base, from the target overlapping themselves, a run,
// near and plain addresses, an application header and the window's Adler-32.
std::string SmallBase()
{
    std::string base;
    for (int i = 0; i < 60; ++i)
        base += Line(i);
    return base + Noise(1, 300);
}

std::string SmallTarget()
{
    std::string target;
    for (int i = 0; i < 5; ++i)
        target += Line(i);
    target += "line 05 was changed here\n";
    for (int i = 6; i < 60; ++i)
        if (i < 10 || i >= 13)
            target += Line(i);
    for (int i = 0; i < 3; ++i)
        target += "inserted text ";
    return target + std::string(40, 'z') + Noise(1, 300) + Noise(2, 100);
}

const std::string& SmallPatch()
{
    static const std::string patch = FromHex(
        "d6c3c40004096e65772f2f6f6c642f05954800812a95730081031408046d"
        "f8f5776173206368616e6765642068657265696e73657274656420746578"
        "74207a8359a7b2e469756ccfff65fab038a92345bf0882028646f4db40cc"
        "8c3c32ec7ad8e0a24da1a89b810e4ffe35841b2c9a81e88154e772bce67d"
        "ada2fc8ae107051efa408c6d2db83d4ce82571bdaf9dd2195e7b5034f4dc"
        "8aa2d12d64eb1c046352b63e0f13815511138103438f290f231c00285382"
        "2c0164008175817e0e8f29");
    return patch;
}

TEST(Vcdiff, RebuildsTheSmallPatchInAnyReadPieces)
{
    for (size_t piece : {SIZE_MAX, size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
        Memory m{SmallPatch(), SmallBase()};
        m.piece = piece;
        const VcdiffOutcome outcome = m.Apply(SmallTarget().size());
        EXPECT_TRUE(outcome.ok) << outcome.reason << " (pieces of " << piece << ")";
        EXPECT_EQ(m.target, SmallTarget()) << piece;
    }
}

// A patch that ends early, at any byte, is refused as cut; only a cut between two windows (here:
// right after the file header) leaves a valid, shorter patch.
TEST(Vcdiff, RefusesThePatchCutAnywhere)
{
    const std::string& patch = SmallPatch();
    for (size_t length = 0; length < patch.size(); ++length) {
        Memory m{patch.substr(0, length), SmallBase()};
        const VcdiffOutcome outcome = m.Apply(kNoLimit);
        if (outcome.ok) {
            EXPECT_EQ(length, 15u) << "only the bare file header is a whole patch";
            EXPECT_TRUE(m.target.empty());
        } else {
            EXPECT_EQ(outcome.reason, length < 15 ? "patch cut in its header" : "patch cut in window 1") << length;
            EXPECT_TRUE(m.target.empty()) << length;
        }
    }
}

// One byte changed anywhere: refused with a reason (a changed target byte by the window's
// checksum), or, where the change does not alter the meaning (the application header's file
// names; the first COPY's code turned into one that finds the same address 0 in the still empty
// address cache), the same target.
TEST(Vcdiff, RefusesAFlippedByteOrRebuildsTheSame)
{
    const std::string& patch = SmallPatch();
    int refused = 0, byChecksum = 0;
    for (size_t at = 0; at < patch.size(); ++at) {
        for (int mask : {0x01, 0x10, 0x80, 0xff}) {
            Memory m{patch, SmallBase()};
            m.patch[at] = static_cast<char>(m.patch[at] ^ mask);
            const VcdiffOutcome outcome = m.Apply(kNoLimit);
            if (outcome.ok) {
                EXPECT_EQ(m.target, SmallTarget()) << "byte " << at << " ^ " << int{mask};
            } else {
                ++refused;
                byChecksum += outcome.reason == "window checksum mismatch in window 1";
                EXPECT_TRUE(m.target.empty());
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(byChecksum, 0);
}

// Hand-made patches: a file header and windows with the sizes, checksum and encoding length
// worked out from their parts unless a case spoils them.
struct WindowParts {
    uint8_t indicator = 1 | 4;  // source segment, Adler-32
    uint64_t segmentSize = 10, segmentPos = 6;
    std::string target;  // what the window makes (its size and checksum)
    uint8_t deltaIndicator = 0;
    std::string data, inst, addr;
    int lengthSkew = 0;
    int64_t targetSize = -1;  // when not that of `target`
    std::string targetSizeBytes;  // when not the plain encoding of the size
    uint32_t adlerSkew = 0;
};

std::string Window(const WindowParts& w)
{
    const uint64_t size = w.targetSize >= 0 ? static_cast<uint64_t>(w.targetSize) : w.target.size();
    std::string encoding = w.targetSizeBytes.empty() ? Number(size) : w.targetSizeBytes;
    encoding += static_cast<char>(w.deltaIndicator);
    encoding += Number(w.data.size()) + Number(w.inst.size()) + Number(w.addr.size());
    if (w.indicator & 4) {
        const uint32_t adler =
            static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(w.target.data()),
                                          static_cast<uInt>(w.target.size()))) + w.adlerSkew;
        for (int shift = 24; shift >= 0; shift -= 8)
            encoding += static_cast<char>(adler >> shift);
    }
    encoding += w.data + w.inst + w.addr;
    std::string window(1, static_cast<char>(w.indicator));
    if (w.indicator & 1)
        window += Number(w.segmentSize) + Number(w.segmentPos);
    return window + Number(encoding.size() + w.lengthSkew) + encoding;
}

std::string Header(uint8_t indicator = 4, const std::string& application = "new//old/")
{
    std::string header("\xd6\xc3\xc4\x00", 4);
    header += static_cast<char>(indicator);
    if (indicator & 4)
        header += Number(application.size()) + application;
    return header;
}

const std::string kHandBase = "0123456789abcdef";

// One window over base[6, 16) = "6789abcdef" that uses every kind of instruction and address:
// ADD, COPY by plain address, a COPY that starts in the source segment and runs on into the
// target, a COPY from the target overlapping itself (by HERE), RUN, ADD+COPY by a near address and
// COPY by a same address.
WindowParts HandWindow()
{
    WindowParts w;
    w.target = std::string("HELLO") + "89ab" + "efHELL" + "HELLHELLHELL" + "!!!" + "x" + "89ab" + "89ab";
    w.data = "HELLO!x";
    w.inst = {6, 20, 22, 35, 12, 0, 3, static_cast<char>(187), 116};
    w.addr = {2, 8, 4, 0, 2};
    return w;
}

template <typename Spoil>
std::string HandPatch(Spoil spoil)
{
    WindowParts w = HandWindow();
    spoil(w);
    return Header() + Window(w);
}

TEST(Vcdiff, HandMadePatches)
{
    struct Case {
        const char* name;
        std::string patch;
        std::string reason;  // empty: rebuilds `target`
        std::string target;
        uint64_t limit = kNoLimit;
    };
    const auto none = [](WindowParts&) {};
    const std::string hand = HandWindow().target;
    const std::string twoWindows = Header() + Window(HandWindow()) + Window(HandWindow());
    const Case cases[] = {
        {"every instruction and address mode", HandPatch(none), "", hand},
        {"without checksum or application header",
         Header(0) + Window([] { WindowParts w = HandWindow(); w.indicator = 1; return w; }()), "", hand},
        {"two windows", twoWindows, "", hand + hand},
        {"the bare file header", Header(), "", ""},
        {"an empty window without a source", Header() + Window([] {
             WindowParts w;
             w.indicator = 4;
             return w;
         }()),
         "", ""},
        {"a copy of no bytes from the start of the base", Header() + Window([] {
             WindowParts w;
             w.segmentPos = 0;
             w.target = "HELLO";
             w.data = "HELLO";
             w.inst = {19, 0, 6};
             w.addr = {0};
             return w;
         }()),
         "", "HELLO"},
        {"exactly the declared size", twoWindows, "", hand + hand, 2 * hand.size()},
        {"one byte beyond the declared size", twoWindows, "target beyond its declared size in window 2", hand,
         2 * hand.size() - 1},
        {"beyond the declared size at once", HandPatch(none), "target beyond its declared size in window 1", "", 3},

        {"an empty patch", "", "patch cut in its header", ""},
        {"not a patch", "PK\x03\x04 and more", "not a VCDIFF patch", ""},
        {"another version", std::string("\xd6\xc3\xc4\x01\x00", 5), "unsupported VCDIFF version", ""},
        {"secondary compression", Header(1) + Window(HandWindow()), "secondary compression not supported", ""},
        {"secondary compression of a section", HandPatch([](WindowParts& w) { w.deltaIndicator = 1; }),
         "secondary compression not supported in window 1", ""},
        {"custom code table", Header(2) + Window(HandWindow()), "custom code table not supported", ""},
        {"unknown header bit", Header(8) + Window(HandWindow()), "unknown header indicator", ""},
        {"application header too long", Header(4, std::string(65537, 'a')), "application header too long", ""},
        {"application header cut", Header(4).substr(0, 10), "patch cut in its header", ""},

        {"unknown window bit", HandPatch([](WindowParts& w) { w.indicator |= 8; }),
         "unknown window indicator in window 1", ""},
        {"source from the target file", HandPatch([](WindowParts& w) { w.indicator = 2 | 4; }),
         "copies from the target file not supported in window 1", ""},
        {"source segment beyond the base", HandPatch([](WindowParts& w) { w.segmentPos = 7; }),
         "source segment beyond the base in window 1", ""},
        {"source segment larger than the base", HandPatch([](WindowParts& w) { w.segmentSize = 17; w.segmentPos = 0; }),
         "source segment beyond the base in window 1", ""},
        {"source segment far beyond the base",
         HandPatch([](WindowParts& w) { w.segmentSize = 10; w.segmentPos = UINT64_MAX - 5; }),
         "source segment beyond the base in window 1", ""},
        {"window larger than 16 MiB", HandPatch([](WindowParts& w) { w.targetSize = (16 << 20) + 1; }),
         "window larger than 16 MiB in window 1", ""},
        {"number too large", HandPatch([](WindowParts& w) { w.targetSizeBytes = std::string(10, '\xff') + '\x7f'; }),
         "number too large in window 1", ""},
        {"encoding length one too long", HandPatch([](WindowParts& w) { w.lengthSkew = 1; }),
         "window sizes do not add up in window 1", ""},
        {"encoding length one too short", HandPatch([](WindowParts& w) { w.lengthSkew = -1; }),
         "window sizes do not add up in window 1", ""},
        {"data section larger than the window", HandPatch([](WindowParts& w) { w.targetSize = 6; }),
         "data section larger than the window in window 1", ""},
        {"window sections too large", HandPatch([](WindowParts& w) { w.inst.resize((24 << 20) - 40, 'x'); }),
         "window sections too large in window 1", ""},
        {"checksum mismatch", HandPatch([](WindowParts& w) { w.adlerSkew = 1; }),
         "window checksum mismatch in window 1", ""},

        {"add beyond the data section", HandPatch([](WindowParts& w) { w.data = "HELL"; }),
         "add beyond the data section in window 1", ""},
        {"run beyond the data section", HandPatch([](WindowParts& w) { w.data = "HELLO"; w.inst.resize(7); }),
         "run beyond the data section in window 1", ""},
        {"instructions do not fill the window",
         HandPatch([](WindowParts& w) { w.targetSize = static_cast<int64_t>(w.target.size()) + 1; }),
         "instructions do not fill the window in window 1", ""},
        {"copy beyond the end of the window", HandPatch([](WindowParts& w) { w.inst[4] = 13; }),
         "instructions beyond the window in window 1", ""},
        {"run beyond the end of the window", HandPatch([](WindowParts& w) { w.inst[6] = 20; }),
         "instructions beyond the window in window 1", ""},
        {"instruction size cut", HandPatch([](WindowParts& w) { w.inst.resize(4); }),
         "instructions cut in window 1", ""},
        {"near address cut", HandPatch([](WindowParts& w) { w.addr.resize(3); }), "addresses cut in window 1", ""},
        {"same address cut", HandPatch([](WindowParts& w) { w.addr.resize(4); }), "addresses cut in window 1", ""},
        {"addresses left over", HandPatch([](WindowParts& w) { w.addr += '\x01'; }),
         "addresses left over in window 1", ""},
        {"copy address beyond the segment", HandPatch([](WindowParts& w) { w.addr[0] = 15; }),
         "copy address beyond the data so far in window 1", ""},
        {"copy address far beyond the segment", HandPatch([](WindowParts& w) { w.addr = Number(UINT64_MAX) + w.addr.substr(1); }),
         "copy address beyond the data so far in window 1", ""},
        {"copy from the current position", HandPatch([](WindowParts& w) { w.addr[2] = 0; }),
         "copy address beyond the data so far in window 1", ""},
        {"copy from before the segment", HandPatch([](WindowParts& w) { w.addr[2] = 26; }),
         "copy address beyond the data so far in window 1", ""},
        {"near address beyond the data so far",
         HandPatch([](WindowParts& w) { w.addr = w.addr.substr(0, 3) + Number(UINT64_MAX - 1) + '\x02'; }),
         "copy address beyond the data so far in window 1", ""},
        {"copy with no source segment", Header() + Window([] {
             WindowParts w;
             w.indicator = 4;
             w.target = "abcd";
             w.inst = {20};
             w.addr = {0};
             return w;
         }()),
         "copy address beyond the data so far in window 1", ""},
        {"second window cut", twoWindows.substr(0, twoWindows.size() - 1), "patch cut in window 2", hand},
    };
    for (const Case& c : cases) {
        Memory m{c.patch, kHandBase};
        const VcdiffOutcome outcome = m.Apply(c.limit);
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
        EXPECT_EQ(m.target, c.target) << c.name;
    }
}

// Short copies from all over a base larger than the decoder keeps of it: across the ends of its
// blocks, onto blocks that displace one another, up to the last byte of a base whose size is no
// multiple of a block; and long ones read straight from the base between them.
TEST(Vcdiff, CopiesFromAllOverALargeBase)
{
    const std::string base = Noise(3, (3 << 20) + 12345);
    WindowParts w;
    w.segmentSize = base.size();
    w.segmentPos = 0;
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i) {
        size_t size = 1 + next() % 700;
        size_t address = next() % base.size();
        if (i % 7 == 0)
            address = (address & ~size_t{16383}) + 16384 - size / 2;  // across a block's end
        if (i % 11 == 0)
            address = (address & ~size_t{1048575}) + (next() % 4) * 16384;  // the same slot again
        if (i % 101 == 0)
            size = 5000 + next() % 70000;
        if (i % 97 == 0)
            address = base.size() - size;  // up to the base's last byte
        address = std::min(address, base.size() - size);
        w.inst += '\x13' + Number(size);  // COPY, its size following, by plain address
        w.addr += Number(address);
        w.target += base.substr(address, size);
    }
    ASSERT_LE(w.target.size(), 16u << 20);
    for (size_t piece : {SIZE_MAX, size_t{1000}}) {
        Memory m{Header() + Window(w), base};
        m.piece = piece;
        const VcdiffOutcome outcome = m.Apply(kNoLimit);
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_TRUE(m.target == w.target);
    }
}

TEST(Vcdiff, RefusesWhatTheCallbacksCannotDo)
{
    const struct {
        bool Memory::*fault;
        const char* reason;
    } cases[] = {
        {&Memory::patchError, "cannot read the patch"},
        {&Memory::baseError, "cannot read the base in window 1"},
        {&Memory::writeError, "cannot write the target in window 1"},
    };
    for (const auto& c : cases) {
        Memory m{SmallPatch(), SmallBase()};
        m.*c.fault = true;
        EXPECT_EQ(m.Apply(kNoLimit).reason, c.reason);
        EXPECT_TRUE(m.target.empty());
    }
    // A read error once the header is read: between windows as well as inside one.
    for (const size_t at : {size_t{15}, size_t{40}}) {
        Memory m{SmallPatch(), SmallBase()};
        m.piece = at;
        struct Once {
            static int64_t Read(void* context, uint8_t* buffer, size_t size)
            {
                auto& mm = *static_cast<Memory*>(context);
                if (mm.patchPos > 0)
                    return -1;
                return Memory::ReadPatch(context, buffer, size);
            }
        };
        VcdiffIo io{&m, Once::Read, Memory::ReadBase, Memory::WriteTarget, nullptr};
        const VcdiffOutcome outcome = ApplyVcdiff(io, m.base.size(), kNoLimit);
        EXPECT_EQ(outcome.reason, at == 15 ? "cannot read the patch" : "cannot read the patch in window 1");
    }
}

#ifndef _WIN32
// Against the stock xdelta3: the patches it makes, rebuilt here and by its own decoder.
namespace fs = std::filesystem;



// The stock xdelta3 on PATH; empty (and a failure) when it is missing: scripts/install-deps.sh
// installs it, and these tests must not pass by skipping.
std::string Xdelta3()
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "xdelta3";
        std::error_code ec;
        if (end > start && fs::is_regular_file(candidate, ec))
            return candidate.string();
        start = end + 1;
    }
    ADD_FAILURE() << "xdelta3 is not on PATH (scripts/install-deps.sh installs Debian's xdelta3)";
    return "";
}

// Runs xdelta3 in `dir` (so that the application header holds the short names).
bool RunXdelta3(const TempDir& dir, const std::string& arguments)
{
    const std::string program = Xdelta3();
    if (program.empty())
        return false;
    const std::string command = "cd '" + dir.path().string() + "' && '" + program + "' " + arguments + " 2>err";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << ": " << ReadFile(dir / "err");
    return status == 0;
}

// The patch xdelta3 makes from `base` to `target`, as the publisher's tools make it. Its source
// buffer (-B) is the whole base, but never below the 512 KiB it accepts at least.
std::string MakePatch(const TempDir& dir, const std::string& base, const std::string& target,
                      const std::string& extra = "")
{
    WriteFile(dir / "old", base);
    WriteFile(dir / "new", target);
    const size_t buffer = std::max<size_t>(base.size(), 512 << 10);
    if (!RunXdelta3(dir, "-e -f -S none -B " + std::to_string(buffer) + " " + extra + " -s old new patch"))
        return "";
    return ReadFile(dir / "patch");
}

std::string Text(uint32_t seed, size_t size)
{
    static const char* const words[] = {"setup ", "update ", "agent ", "window ", "record ", "value ",
                                        "the ", "of ", "and ", "file ", "\n", "0x1F ", "copy "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % std::size(words)];
    text.resize(size);
    return text;
}

std::string Random(uint32_t seed, size_t size)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

struct Pair {
    const char* name;
    std::string base, target;
    std::string extra = {};  // further xdelta3 options
};

std::vector<Pair> Pairs()
{
    std::vector<Pair> pairs;
    const std::string text = Text(1, 200 << 10);
    pairs.push_back({"identical", text, text});
    {
        std::string records;
        for (int i = 0; i < 2000; ++i)
            records += "record " + std::to_string(i) + ": " + Text(static_cast<uint32_t>(i), 100) + "\n";
        std::string changed = records;
        const size_t at = records.find("record 1234:");
        changed.replace(at, 20, "record 1234: CHANGED");
        pairs.push_back({"one changed record", records, changed});
    }
    {
        std::string edited = text;
        edited.erase(150000, 7000);
        edited.insert(90000, Random(2, 3000));
        edited.erase(20000, 1);
        edited.insert(5000, "an inserted line\n");
        pairs.push_back({"inserted and deleted ranges", text, edited});
    }
    pairs.push_back({"empty target", text, ""});
    pairs.push_back({"empty base", "", text});
    pairs.push_back({"both empty", "", ""});
    {
        const std::string base = Text(3, 150 << 10) + Random(4, 150 << 10);
        std::string target = base;
        for (size_t at = 1000; at + 100 < target.size(); at += 23000)
            target.replace(at, 50, Random(static_cast<uint32_t>(at), 70));
        pairs.push_back({"many windows", base, target, "-W 16384"});
    }
    {
        const std::string random = Random(5, 100 << 10);
        const std::string base = Text(6, 100 << 10) + random + Text(7, 50 << 10);
        const std::string target = Text(8, 30 << 10) + random.substr(0, 60 << 10) + std::string(5000, '\0') +
                                   base.substr(0, 80 << 10) + Random(9, 20 << 10) + random.substr(50 << 10);
        pairs.push_back({"compressible and random data", base, target});
    }
    {
        // Blocks of a base larger than the source buffer, in another order: windows whose source
        // segments lie far into the base.
        const std::string base = Random(10, 1536 << 10);
        std::string target;
        for (size_t block : {5, 0, 4, 1, 3, 2})
            target += base.substr(block * (256 << 10), 256 << 10);
        target += target.substr(100000, 3000);
        pairs.push_back({"blocks moved across a large base", base, target, "-W 262144"});
    }
    {
        const std::string unit = Random(11, 1000);
        std::string target;
        for (int i = 0; i < 100; ++i)
            target += unit;
        pairs.push_back({"repeats within the target", "", target});
    }
    return pairs;
}

TEST(Vcdiff, RebuildsWhatXdelta3Rebuilds)
{
    for (const Pair& pair : Pairs()) {
        SCOPED_TRACE(pair.name);
        TempDir dir;
        const std::string patch = MakePatch(dir, pair.base, pair.target, pair.extra);
        ASSERT_FALSE(patch.empty());
        ASSERT_TRUE(RunXdelta3(dir, "-d -f -s old patch decoded"));
        EXPECT_TRUE(ReadFile(dir / "decoded") == pair.target) << "xdelta3's own decoding";
        for (size_t piece : {SIZE_MAX, size_t{4093}}) {
            Memory m{patch, pair.base};
            m.piece = piece;
            const VcdiffOutcome outcome = m.Apply(pair.target.size());
            EXPECT_TRUE(outcome.ok) << outcome.reason;
            EXPECT_TRUE(m.target == pair.target) << "pieces of " << piece;
        }
        if (!pair.target.empty()) {
            Memory m{patch, pair.base};
            const VcdiffOutcome outcome = m.Apply(pair.target.size() - 1);
            EXPECT_FALSE(outcome.ok);
            EXPECT_NE(outcome.reason.find("target beyond its declared size"), std::string::npos) << outcome.reason;
            EXPECT_TRUE(pair.target.compare(0, m.target.size(), m.target) == 0);
        }
    }
}

// The small patch above is what xdelta3 makes of the small pair: the tests that run without it
// (under Wine) use the real thing.
TEST(Vcdiff, SmallPatchIsXdelta3s)
{
    TempDir dir;
    EXPECT_TRUE(MakePatch(dir, SmallBase(), SmallTarget()) == SmallPatch());
}

// A patch of many windows cut and damaged at offsets throughout: refused with a reason, a cut
// between windows leaving a leading part of the target, a changed byte never a wrong target.
TEST(Vcdiff, RefusesAManyWindowPatchCutOrDamaged)
{
    TempDir dir;
    const Pair pair = Pairs()[6];
    ASSERT_STREQ(pair.name, "many windows");
    const std::string patch = MakePatch(dir, pair.base, pair.target, pair.extra);
    ASSERT_FALSE(patch.empty());
    int cutBetweenWindows = 0;
    for (size_t length = 0; length < patch.size(); length += length < 64 ? 1 : 97) {
        Memory m{patch.substr(0, length), pair.base};
        const VcdiffOutcome outcome = m.Apply(kNoLimit);
        EXPECT_TRUE(pair.target.compare(0, m.target.size(), m.target) == 0) << length;
        if (outcome.ok) {
            ++cutBetweenWindows;
            EXPECT_LT(m.target.size(), pair.target.size());
        } else {
            EXPECT_EQ(outcome.reason.rfind("patch cut", 0), 0u) << length << ": " << outcome.reason;
        }
    }
    EXPECT_GT(cutBetweenWindows, 0);
    for (size_t at = 0; at < patch.size(); at += 31) {
        Memory m{patch, pair.base};
        m.patch[at] = static_cast<char>(m.patch[at] ^ (1 << (at % 8)));
        const VcdiffOutcome outcome = m.Apply(kNoLimit);
        EXPECT_TRUE(pair.target.compare(0, m.target.size(), m.target) == 0) << at;
        if (outcome.ok) {
            EXPECT_TRUE(m.target == pair.target) << at;
        }
    }
}
#endif

}  // namespace
