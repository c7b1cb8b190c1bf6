// The builder's container writer: the bytes it appends to the stub, and what it refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "builder/CodePage.h"
#include "builder/ContainerBuilder.h"
#include "builder/HostPath.h"
#include "builder/Signing.h"
#include "pack/PackToken.h"
#include "pack/PackX.h"
#include "pack/RecordName.h"
#include "util/USUB.h"

#ifndef _WIN32
// The Windows builds of the builder have no libcrypto: signing is tested on Linux only.
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace builder;



// An image that passes the stub's executable test, with recognisable bytes elsewhere.
std::string MakeStub(size_t size = 1024, bool executable = true)
{
    // Bytes 240 to 263 stay zero and every other byte cycles through 'a' to 'z', so the
    // end-of-data field at 248-255 starts at zero while any stub byte the builder moves or changes
    // shows up as a wrong letter.
    std::string stub(size, '\0');
    for (size_t i = 0; i < size; ++i)
        if (i < 240 || i >= 264)
            stub[i] = static_cast<char>('a' + i % 26);
    // 'MZ' at offset 0 and 'PE' at offset 256 are the marks that make the builder treat the stub
    // as executable; with executable false those bytes stay letters and the stub counts as plain
    // data.
    if (executable) {
        stub[0] = 'M';
        stub[1] = 'Z';
        stub[256] = 'P';
        stub[257] = 'E';
    }
    return stub;
}

// Deterministic for a given seed, so a test can rebuild the exact expected content from size and
// seed alone; about one byte in seven is random and the rest are 'x', which compresses well
// without being trivial.
std::string Pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 gen(seed);
    for (auto& c : bytes)
        c = static_cast<char>(gen() % 7 == 0 ? gen() & 0xFF : 'x');
    return bytes;
}

std::string Inflate(const std::string& packed)
{
    // Starts with room for four times the packed size plus 1024 bytes and doubles it each time
    // zlib answers Z_BUF_ERROR, so a record of any ratio inflates within a few passes.
    uLongf size = static_cast<uLongf>(packed.size() * 4 + 1024);
    for (;;) {
        std::string out(size, '\0');
        uLongf produced = size;
        const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                                  reinterpret_cast<const Bytef*>(packed.data()),
                                  static_cast<uLong>(packed.size()));
        if (rc == Z_OK) {
            out.resize(produced);
            return out;
        }
        // Any other zlib error fails the test and returns an empty body instead of retrying
        // forever.
        if (rc != Z_BUF_ERROR) {
            ADD_FAILURE() << "record does not inflate: " << zError(rc);
            return {};
        }
        size *= 2;
    }
}

// One record as read back: a negative length marks a stored body and a positive one a deflated
// body, and the magnitude is the byte count that follows the 4-byte length.
struct Record {
    int32_t length = 0;
    std::string body;  // inflated when the length is positive
};

// The container as the stub reads it: trailer located through the end-of-data field.
struct Parsed {
    // The TrailerSize bytes that end the data, located through endOfData when it is set, else at
    // the end of the file.
    std::string trailer;
    // Each header string without its 4-byte count.
    std::vector<std::string> headers;
    std::vector<Record> records;
    // Value of the 64-bit field at bytes 248-255; zero when the builder did not write it.
    uint64_t endOfData = 0;
};

// Little-endian 32-bit read at a byte offset, used for every count, length and trailer field in
// the container.
uint32_t U32(const std::string& bytes, size_t offset)
{
    return GetU32LE(bytes, offset);
}

// Reads the container the way the stub does: end of data first, then the trailer before it, then
// header strings from the stub's end, then records until the trailer; headerStrings must match
// what was built, two without a download list and three with one.
Parsed Parse(const std::string& file, size_t headerStrings)
{
    Parsed p;
    // The field keeps its high word at 248 and its low word at 252; zero means the data runs to
    // the end of the file.
    p.endOfData = (uint64_t{U32(file, 248)} << 32) | U32(file, 252);
    const size_t end = p.endOfData ? static_cast<size_t>(p.endOfData) : file.size();
    EXPECT_GE(end, TrailerSize);
    EXPECT_LE(end, file.size());
    const size_t trailerStart = end - TrailerSize;
    p.trailer = file.substr(trailerStart, TrailerSize);
    // Trailer offset 4 holds the stub's size, which is where the first header string begins.
    size_t pos = U32(p.trailer, 4);
    // Each header string is a 4-byte byte count followed by that many bytes.
    for (size_t i = 0; i < headerStrings; ++i) {
        const uint32_t count = U32(file, pos);
        p.headers.push_back(file.substr(pos + 4, count));
        pos += 4 + count;
    }
    while (pos < trailerStart) {
        Record r;
        r.length = static_cast<int32_t>(U32(file, pos));
        // Widened to 64 bits before negating, so a negative length gives its magnitude without
        // overflowing the 32-bit type.
        const size_t size = r.length < 0 ? size_t(-int64_t{r.length}) : size_t(r.length);
        const std::string body = file.substr(pos + 4, size);
        // Only positive lengths are deflated; stored bodies are taken as they stand.
        r.body = r.length > 0 ? Inflate(body) : body;
        p.records.push_back(r);
        pos += 4 + size;
    }
    // Any gap or overrun here means a record length disagrees with the layout.
    EXPECT_EQ(pos, trailerStart) << "records must end where the trailer starts";
    return p;
}

// A record's plain content: the '|'-delimited descriptor, one NUL, then the file bytes;
// Body("|x|0|", "ab") is 8 bytes long.
std::string Body(const std::string& descriptor, const std::string& content)
{
    return descriptor + std::string(1, '\0') + content;
}

// A plan over files in a temp folder: Engine.exe (small) and data\blob.bin (5000 bytes).
struct Fixture {
    TempDir dir;
    ContainerPlan plan;
    Fixture()
    {
        // Two files whose byte-wise sort puts "Engine.exe" first, since uppercase letters sort
        // before lowercase ones.
        WriteFile(dir / "in/Engine.exe", "engine bytes");
        WriteFile(dir / "in/data/blob.bin", Pattern(5000, 1));
        plan.stubBytes = MakeStub();
        plan.files = CollectFolder(dir / "in");
        // With dates off every descriptor's time field is 0, so expected bodies do not depend on
        // when the files were written.
        plan.dates = false;
    }
};

// --- trailer ----------------------------------------------------------------------------------

TEST(Builder, TrailerHoldsEveryFieldAtItsOffset)
{
    Fixture f;
    // All five flags and all four roles at once, so the flag byte at 65 reads 0x1F and each role
    // byte at 66-69 reads 1.
    f.plan.flags = {true, true, true, true, true};
    f.plan.roles = {true, true, true, true};
    // A given checksum is written little-endian at offset 16, hence the bytes D4 C3 B2 A1 checked
    // below.
    f.plan.checksum = 0xA1B2C3D4;
    BuildSummary summary;
    const std::string out = BuildContainer(f.plan, &summary);
    const Parsed p = Parse(out, 2);
    const std::string& t = p.trailer;

    // Byte 0 reads 1 and byte 1 counts the header strings: two here, as the plan has no download
    // list.
    EXPECT_EQ(t[0], '\x01');
    EXPECT_EQ(t[1], '\x02');
    EXPECT_EQ(t.substr(2, 2), std::string(2, '\0'));
    EXPECT_EQ(U32(t, 4), 1024u);  // the stub's size
    // Offset 8 counts records: one per file here, since no chunk size splits either file.
    EXPECT_EQ(U32(t, 8), 2u);
    EXPECT_EQ(t.substr(12, 4), "\x1D\x2C\x3B\x4A");
    EXPECT_EQ(t.substr(16, 4), "\xD4\xC3\xB2\xA1");
    // Bytes 20 to 27 stay zero in this build.
    EXPECT_EQ(t.substr(20, 8), std::string(8, '\0'));
    EXPECT_EQ(t[64], '\0');
    EXPECT_EQ(static_cast<unsigned char>(t[65]), 0x1Fu);
    EXPECT_EQ(t.substr(66, 4), std::string(4, '\x01'));
    // The trailer's last word is its own length, 74, so a reader can find its start from the end
    // of the data.
    EXPECT_EQ(U32(t, 70), 74u);
    EXPECT_EQ(summary.fileRecords, 2u);
    // Header strings start right after the 1024-byte stub, which is the value trailer offset 4
    // carries.
    EXPECT_EQ(summary.headerOffset, 1024u);
}

TEST(Builder, EachFlagAndRoleSetsOnlyItsOwnBit)
{
    struct Case {
        const char* what;
        std::function<void(ContainerPlan&)> set;
        size_t offset;
        unsigned value;
    };
    // Each case sets one member on a fresh plan, with the trailer offset and value it must
    // produce; every other byte from 65 to 69 must then stay zero.
    const Case cases[] = {
        {"showTempDriveInfo", [](ContainerPlan& s) { s.flags.showTempDriveInfo = true; }, 65, 0x01},
        {"nextDiskFollows", [](ContainerPlan& s) { s.flags.nextDiskFollows = true; }, 65, 0x02},
        {"spanCopyToTemp", [](ContainerPlan& s) { s.flags.spanCopyToTemp = true; }, 65, 0x04},
        {"showExtractProgress", [](ContainerPlan& s) { s.flags.showExtractProgress = true; }, 65, 0x08},
        {"agentLogFile", [](ContainerPlan& s) { s.flags.agentLogFile = true; }, 65, 0x10},
        {"internetSetup", [](ContainerPlan& s) { s.roles.internetSetup = true; }, 66, 1},
        {"confirmDownload", [](ContainerPlan& s) { s.roles.confirmDownload = true; }, 67, 1},
        {"installAgent", [](ContainerPlan& s) { s.roles.installAgent = true; }, 68, 1},
        {"autoUpdateAgent", [](ContainerPlan& s) { s.roles.autoUpdateAgent = true; }, 69, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh plan per case, so no setting from an earlier case carries over.
        ContainerPlan plan;
        plan.stubBytes = MakeStub();
        c.set(plan);
        const std::string t = Parse(BuildContainer(plan), 2).trailer;
        // The whole range is checked rather than only the expected offset, so a member that also
        // sets a second bit or byte fails.
        for (size_t offset = 65; offset <= 69; ++offset)
            EXPECT_EQ(static_cast<unsigned char>(t[offset]), offset == c.offset ? c.value : 0u)
                << "offset " << offset;
    }
}

TEST(Builder, ChecksumIsComputedUnlessGivenAndHeaderCountCanBeOverridden)
{
    ContainerPlan plan;
    plan.stubBytes = MakeStub();
    // A download list adds a third header string and raises trailer byte 1 to 3.
    plan.download = DownloadInfo{"http://host/dl/", "setup.exe", true, "", "123", ""};
    const std::string first = BuildContainer(plan);
    std::string t = Parse(first, 3).trailer;
    // A computed checksum is compared only against 1234 here; the given value 77 must then appear
    // unchanged at offset 16.
    EXPECT_NE(U32(t, 16), 1234u);
    EXPECT_EQ(t[1], '\x03');
    plan.checksum = 77;
    EXPECT_EQ(U32(Parse(BuildContainer(plan), 3).trailer, 16), 77u);
    // Reset so the builds below compute the checksum again.
    plan.checksum.reset();

    // headerCountByte overrides only trailer byte 1; the header strings and their layout are
    // unchanged, so the parse still reads three.
    plan.headerCountByte = 0;
    const std::string out = BuildContainer(plan);
    const Parsed p = Parse(out, 3);  // the three strings are still written
    EXPECT_EQ(p.trailer[1], '\0');
    // Download list fields in order: URL, file name, the always flag written as "1", an empty
    // token, the size "123", and two empty fields after it, each between bars.
    EXPECT_EQ(p.headers[2], "|http://host/dl/|setup.exe|1||123|");
    EXPECT_TRUE(p.records.empty());
}

TEST(Builder, TokensAreStoredScrambled)
{
    ContainerPlan plan;
    plan.stubBytes = MakeStub();
    plan.update.token = "T0k";
    plan.download = DownloadInfo{"http://host/dl/", "setup.exe", false, "D0k", "", ""};
    const Parsed p = Parse(BuildContainer(plan), 3);
    // Item 3 of the update list and of the download list is where the stored token sits.
    const std::string update = SUB::Item(p.headers[1], 3, "");
    const std::string download = SUB::Item(p.headers[2], 3, "");
    EXPECT_NE(update, "T0k");
    // Descrambling returns the token with one trailing NUL, hence the four-byte expectation for a
    // three-letter token.
    EXPECT_EQ(DescrambleToken(update), std::string("T0k", 4));
    EXPECT_EQ(DescrambleToken(download), std::string("D0k", 4));
    // Another build of the same product stores another text for the same token.
    EXPECT_NE(SUB::Item(Parse(BuildContainer(plan), 3).headers[1], 3, ""), update);
}

TEST(Builder, SpaceRequiredRoundsEachFileToEveryClusterSize)
{
    // 0 takes no cluster, 1 and 512 one each, 513 two of 512 bytes.
    const std::array<uint32_t, 9> expected = {1026,  2048,  3072,  6144,  12288,
                                              24576, 49152, 98304, 196608};
    // Entry 0 is the plain sum, 0+1+512+513 = 1026; entry k from 1 to 8 rounds each file up to
    // clusters of 256 << k bytes, e.g. at 1024 bytes the files take 0, 1, 1 and 1 clusters for
    // 3072, and at 65536 bytes 3 clusters give 196608.
    EXPECT_EQ(ComputeSpaceRequired({0, 1, 512, 513}), expected);

    TempDir dir;
    ContainerPlan plan;
    plan.stubBytes = MakeStub();
    const size_t sizes[] = {0, 1, 512, 513};
    for (size_t i = 0; i < 4; ++i) {
        WriteFile(dir / ("f" + std::to_string(i)), std::string(sizes[i], 'z'));
        plan.files.push_back({dir / ("f" + std::to_string(i)), "f" + std::to_string(i)});
    }
    // Splitting into 100-byte records must not change the space figures, which are per file.
    plan.chunkSize = 100;  // records are pieces; the space counts whole files
    const std::string t = Parse(BuildContainer(plan), 2).trailer;
    // The nine entries sit at trailer offsets 28 to 60, four bytes apart.
    for (size_t k = 0; k < 9; ++k)
        EXPECT_EQ(U32(t, 28 + 4 * k), expected[k]) << "entry " << k;
}

TEST(Builder, SpaceRequiredOver32BitsIsRefused)
{
    // Each input overflows 32 bits at a different stage: the raw sum, the first rounding, or only
    // the largest cluster size.
    const std::vector<std::vector<uint64_t>> cases = {
        {0x80000000u, 0x80000000u},  // the plain sum
        {0xFFFFFFFFu},               // fits, but not once rounded to 512 bytes
        {0xFFFF0000u, 1},            // fits up to 32768-byte clusters, not at 65536
    };
    for (const auto& sizes : cases)
        EXPECT_THROW(ComputeSpaceRequired(sizes), BuildError);
    // A size that is a multiple of 65536 rounds to itself at every cluster size, so it fits even
    // in entry 8.
    EXPECT_EQ(ComputeSpaceRequired({0xFFFF0000u})[8], 0xFFFF0000u);
}

// --- end of data ------------------------------------------------------------------------------

TEST(Builder, EndOfDataPointsPastTheTrailerEvenWithBytesAfterIt)
{
    struct Case {
        bool write;
        uint64_t trailing;
    };
    // Three cases: end of data written with nothing after it, written with 1000 bytes appended,
    // and not written at all.
    for (const Case c : {Case{true, 0}, Case{true, 1000}, Case{false, 0}}) {
        SCOPED_TRACE("write " + std::to_string(c.write) + " trailing " + std::to_string(c.trailing));
        Fixture f;
        f.plan.writeEndOfData = c.write;
        f.plan.trailingBytes = c.trailing;
        BuildSummary summary;
        const std::string out = BuildContainer(f.plan, &summary);
        // The field excludes the appended bytes, so it still marks where the trailer ends; without
        // writing it the field stays zero.
        const uint64_t expectedEnd = c.write ? out.size() - c.trailing : 0;
        // The high word is zero for outputs this small.
        EXPECT_EQ(U32(out, 248), 0u);
        EXPECT_EQ(U32(out, 252), expectedEnd);
        EXPECT_EQ(summary.endOfData, expectedEnd);
        // The trailer ends at the data's end: its length field is the last word there.
        const size_t end = c.write ? static_cast<size_t>(expectedEnd) : out.size();
        // Counting back from the end of data: the last word is the trailer length 74, and trailer
        // offset 12 holds the fixed marker bytes.
        EXPECT_EQ(U32(out, end - 4), 74u);
        EXPECT_EQ(out.substr(end - 74 + 12, 4), "\x1D\x2C\x3B\x4A");
        // Parse follows the field, so it finds both records even with 1000 bytes after the
        // trailer.
        EXPECT_EQ(Parse(out, 2).records.size(), 2u);
        // The rest of the stub image is copied unchanged.
        const std::string stub = MakeStub();
        // Bytes 248 to 255 are the only stub bytes the builder changes; everything before and
        // after is copied as it was.
        EXPECT_EQ(out.substr(0, 248), stub.substr(0, 248));
        EXPECT_EQ(out.substr(256, stub.size() - 256), stub.substr(256));
    }
}

TEST(Builder, NonExecutableStubKeepsItsBytesAndGetsNoEndOfData)
{
    ContainerPlan plan;
    std::string stub = MakeStub(600, false);
    // Nonzero bytes in 248-255 are refused on an executable stub; on a plain one they must pass
    // through untouched.
    for (size_t i = 248; i < 256; ++i)
        stub[i] = static_cast<char>(0x40 + i);
    plan.stubBytes = stub;
    BuildSummary summary;
    const std::string out = BuildContainer(plan, &summary);
    EXPECT_EQ(out.substr(0, 600), stub);
    EXPECT_EQ(summary.endOfData, 0u);
    // Without an end-of-data field the trailer is the last 74 bytes, and its offset 4 still holds
    // the stub size 600.
    EXPECT_EQ(U32(out, out.size() - 4), 74u);
    EXPECT_EQ(U32(out, out.size() - 74 + 4), 600u);
}

// --- header strings ---------------------------------------------------------------------------

TEST(Builder, HeaderStringsFollowTheStubWithTheirByteCounts)
{
    struct Case {
        const char* what;
        UpdateInfo update;
        std::string expected;
    };
    // Hidden true is written as "1" in the last field and false as an empty field; an empty
    // UpdateInfo still writes every bar.
    const Case cases[] = {
        {"empty", {}, "||||||"},
        {"full", {"http://example.invalid/upd/", "Product.Setup.info", "Agent.exe", "", true},
         "|http://example.invalid/upd/|Product.Setup.info|Agent.exe||1|"},
        {"not hidden", {"u", "i", "a", "", false}, "|u|i|a|||"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContainerPlan plan;
        plan.stubBytes = MakeStub(700);
        plan.update = c.update;
        const std::string out = BuildContainer(plan);
        // Right after the stub: the one-byte language table, then the update list.
        EXPECT_EQ(out.substr(700, 5), std::string("\x01\0\0\0\x02", 5));
        // The update list's count sits at 705: the 700-byte stub, 4 count bytes and the 1-byte
        // table.
        EXPECT_EQ(U32(out, 705), c.expected.size());
        EXPECT_EQ(out.substr(709, c.expected.size()), c.expected);
        // Only the trailer follows the update list, since a plan without files writes no records.
        EXPECT_EQ(709 + c.expected.size() + 74, out.size());
        EXPECT_EQ(Parse(out, 2).trailer[1], '\x02');
    }
}

TEST(Builder, LanguageEntriesUseAControlCharacterFoundInNoneOfTheirTexts)
{
    // German holds \x01 and French holds \x01, \x03 and \x04, forcing each entry to pick a higher
    // delimiter than English.
    const std::vector<LanguageEntry> languages = {
        {"English", {{"s0", "My Setup"}, {"BtnText", "|&OK|&Cancel|"}}},
        {"German", {{"s0", "Setup\x01zwei"}}},
        {"French", {{"s0", "a\x01" "b\x03" "c"}, {"s1", "\x04"}}},
        {"Empty", {}},
    };
    const std::string table = BuildLanguageTable(languages);
    // The table opens with \x02; each entry begins with its delimiter, then the name and every
    // key=value, each closed by that delimiter, and ends with \x02, which is never chosen as a
    // delimiter, so English gets \x01, German \x03 and French \x05.
    EXPECT_EQ(table, std::string("\x02") +
                         "\x01" "English\x01s0=My Setup\x01" "BtnText=|&OK|&Cancel|\x01" "\x02" +
                         "\x03" "German\x03s0=Setup\x01zwei\x03" "\x02" +
                         "\x05" "French\x05s0=a\x01" "b\x03" "c\x05s1=\x04\x05" "\x02" +
                         "\x01" "Empty\x01" "\x02");

    // The stub's list operations find every text again.
    ASSERT_EQ(SUB::Count(table), 4);
    const std::string english = SUB::Item(table, 0, "");
    EXPECT_EQ(SUB::Item(english, 0, ""), "English");
    // The lookups use "btntext" and "S1" against keys stored as "BtnText" and "s1", so Value
    // matches keys without regard to case.
    EXPECT_EQ(SUB::Value(english, "btntext", "?", "!"), "|&OK|&Cancel|");
    EXPECT_EQ(SUB::Value(SUB::Item(table, 1, ""), "s0", "?", "!"), "Setup\x01zwei");
    EXPECT_EQ(SUB::Value(SUB::Item(table, 2, ""), "S1", "?", "!"), "\x04");

    // No languages gives just the opening \x02.
    EXPECT_EQ(BuildLanguageTable({}), "\x02");
}

TEST(Builder, LanguageTextsThatCannotBeDelimitedAreRefused)
{
    // Every control character from 1 to 31 except \x02, so once \x02 is reserved no delimiter
    // candidate remains.
    std::string everyControl;
    for (char c = 1; c < 32; ++c)
        if (c != '\x02')
            everyControl += c;
    // Cases: \x02 inside a value, \x02 inside a language name, and a value that uses up all other
    // control characters.
    const std::vector<std::vector<LanguageEntry>> cases = {
        {{"English", {{"s0", "a\x02" "b"}}}},  // the table's own delimiter
        {{"Eng\x02lish", {}}},
        {{"English", {{"s0", everyControl}}}},
    };
    for (const auto& languages : cases)
        EXPECT_THROW(BuildLanguageTable(languages), BuildError);
}

TEST(Builder, LanguageFileSectionsBecomeEntries)
{
    // Exercises a UTF-8 BOM, ';' and '#' comment lines, a blank line, CRLF and LF endings, blanks
    // around a section name and around '=', a quoted value, an empty value and a value that itself
    // contains '='.
    const std::string text =
        "\xEF\xBB\xBF; translations\r\n"
        "[ English ]\r\n"
        "s0 = My Setup\r\n"
        "BtnText=|&OK|&Cancel|\r\n"
        "\r\n"
        "# German follows\n"
        "[German]\n"
        "s4=\"  <T>  kept blanks \"\n"
        "Empty=\n"
        "s1=a=b";
    const auto entries = ParseLanguageText(text, "lang.ini");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "English");
    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(entries[0].items, (Items{{"s0", "My Setup"}, {"BtnText", "|&OK|&Cancel|"}}));
    EXPECT_EQ(entries[1].name, "German");
    // The quotes are dropped while the blanks inside them are kept, an empty value is kept, and
    // only the first '=' splits key from value.
    EXPECT_EQ(entries[1].items, (Items{{"s4", "  <T>  kept blanks "}, {"Empty", ""}, {"s1", "a=b"}}));

    TempDir dir;
    WriteFile(dir / "lang.ini", text);
    ContainerPlan plan;
    plan.stubBytes = MakeStub();
    // Loading the same text from disk must give the same entries, hence the same first header
    // string.
    plan.languages = LoadLanguageFile(dir / "lang.ini");
    const Parsed p = Parse(BuildContainer(plan), 2);
    EXPECT_EQ(p.headers[0], BuildLanguageTable(entries));
}

TEST(Builder, MalformedLanguageFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message names the 1-based line where parsing stopped; duplicate languages and duplicate
    // keys within a section are matched without regard to case.
    const Case cases[] = {
        {"s0=x\n", "line 1: key=value before the first"},
        {"[English]\nno equals sign\n", "line 2: expected key=value"},
        {"[English\n", "line 1: section header without ']'"},
        {"[ ]\n", "line 1: empty language name"},
        {"[English]\n[english]\n", "line 2: language 'english' appears twice"},
        {"[English]\ns0=a\nS0=b\n", "line 3: key 'S0' appears twice"},
        {"[English]\n=value\n", "line 2: empty key"},
        {"[a=b]\n", "contains '='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseLanguageText(c.text, "lang.ini");
            ADD_FAILURE() << "accepted";
        } catch (const BuildError& e) {
            // The file name passed in must lead the line reference, as "lang.ini line".
            EXPECT_NE(std::string(e.what()).find(std::string("lang.ini ") + "line"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    TempDir dir;
    // A file that is not there is refused with the same BuildError type.
    EXPECT_THROW(LoadLanguageFile(dir / "missing.ini"), BuildError);
}

// --- target code pages ----------------------------------------------------------------------

TEST(Builder, UtfEightNamesAndLanguagesGoInAsTheirTargetCodePages)
{
    TempDir dir;
    WriteFile(dir.path() / HostPath("in/café.txt"), "c");
    WriteFile(dir.path() / HostPath("in/Docs/Übersicht.pdf"), "u");
    WriteFile(dir / "lang.ini",
              "[German]\n"
              "s1=Dateien werden entpackt, bitte warten…\n"
              "[Russian]\n"
              "Charset=204\n"
              "s1=Распаковка файлов...\n"
              "[Hebrew]\n"
              "Charset = 177\n"
              "s1=\"חילוץ קבצים \"\n");
    ContainerPlan plan;
    plan.stubBytes = MakeStub();
    plan.dates = false;
    // Payload names are converted to code page 1252; each language is converted by its own Charset
    // value, a section without one getting 1252 as the refusal messages below show.
    plan.files = EncodePayloadNames(CollectFolder(dir / "in"), 1252);
    plan.languages = EncodeLanguages(LoadLanguageFile(dir / "lang.ini"), "lang.ini");
    const Parsed p = Parse(BuildContainer(plan), 2);

    ASSERT_EQ(p.records.size(), 2u);
    // Records stay ordered by name: "Docs\..." comes before "café.txt" because 'D' sorts before
    // 'c'.
    EXPECT_EQ(p.records[0].body, Body("|Docs\\\xDC" "bersicht.pdf|0|", "u"));
    EXPECT_EQ(p.records[1].body, Body("|caf\xE9.txt|0|", "c"));
    const std::string& table = p.headers[0];
    ASSERT_EQ(SUB::Count(table), 3);
    EXPECT_EQ(SUB::Value(SUB::Item(table, 0, ""), "s1", "?", "!"), "Dateien werden entpackt, bitte warten\x85");
    EXPECT_EQ(SUB::Value(SUB::Item(table, 1, ""), "s1", "?", "!"),
              "\xD0\xE0\xF1\xEF\xE0\xEA\xEE\xE2\xEA\xE0 \xF4\xE0\xE9\xEB\xEE\xE2...");
    EXPECT_EQ(SUB::Value(SUB::Item(table, 2, ""), "s1", "?", "!"), "\xE7\xE9\xEC\xE5\xF5 \xF7\xE1\xF6\xE9\xED ");

    // Pure ASCII input gives the very bytes it gave before there were code pages.
    Fixture f;
    // ASCII-only names and texts converted to 932, against the same plan left unconverted: both
    // builds must produce identical bytes.
    ContainerPlan converted = f.plan;
    converted.files = EncodePayloadNames(f.plan.files, 932);
    converted.languages = EncodeLanguages({{"English", {{"s0", "My Setup"}, {"Charset", "128"}}}}, "lang.ini");
    f.plan.languages = {{"English", {{"s0", "My Setup"}, {"Charset", "128"}}}};
    EXPECT_EQ(BuildContainer(converted), BuildContainer(f.plan));
}

TEST(Builder, LanguageTextsTheirCharsetCannotHoldAreRefusedNamingFileSectionAndKey)
{
    struct Case {
        std::vector<LanguageEntry> languages;
        const char* message;
    };
    // The messages name file, section, key and Charset; cases cover a character missing from the
    // default 1252, one missing from 1251, a Charset with no known code page, bytes that are not
    // UTF-8, and a character whose 932 form would break a list.
    const Case cases[] = {
        {{{"Russian", {{"s1", "Распаковка"}}}},
         "language file 'lang.ini' [Russian] key 's1' (Charset=0): the character 'Р' (U+0420) cannot be written in "
         "code page 1252"},
        {{{"German", {{"Charset", "204"}, {"s1", "Größe"}}}},
         "[German] key 's1' (Charset=204): the character 'ö' (U+00F6) cannot be written in code page 1251"},
        {{{"Symbols", {{"Charset", "2"}, {"s0", "Ünïcode"}}}},
         "[Symbols] key 's0': Charset=2 names no code page the builder knows, so only ASCII text can be written"},
        {{{"Greek", {{"Charset", "161"}, {"Error", "Sf\xE1lma"}}}},
         "[Greek] key 'Error' (Charset=161): the byte 0xE1 at offset 2 is not UTF-8 text"},
        {{{"Japanese", {{"Charset", "128"}, {"BtnText", "|OK|a－b|"}}}},
         "[Japanese] key 'BtnText' (Charset=128): the character '－' (U+FF0D) is written in code page 932 as 0x81 0x7C"},
    };
    // In the Japanese case the 932 form ends in 0x7C, the '|' byte, which would split the
    // '|'-delimited BtnText list; the same character in s0 is accepted further down.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            EncodeLanguages(c.languages, "lang.ini");
            ADD_FAILURE() << "accepted";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The same characters elsewhere in 932, or ASCII in a set without a code page, are fine.
    EXPECT_NO_THROW(EncodeLanguages({{"Japanese", {{"Charset", "128"}, {"s0", "a－b"}}},
                                     {"Symbols", {{"Charset", "2"}, {"s0", "plain"}}}},
                                    "lang.ini"));
}

TEST(Builder, PayloadNamesTheCodePageCannotHoldAreRefusedNamingTheFile)
{
    TempDir dir;
    // A payload name with characters that code page 1252 lacks.
    WriteFile(dir.path() / HostPath("in/日本.txt"), "j");
    try {
        EncodePayloadNames(CollectFolder(dir / "in"), 1252);
        ADD_FAILURE() << "accepted";
    } catch (const BuildError& e) {
        const std::string message = e.what();
        // The message carries the record name, its source path and the first character that cannot
        // be written, with its code point.
        EXPECT_NE(message.find("payload file name '日本.txt'"), std::string::npos) << message;
        EXPECT_NE(message.find("日本.txt')"), std::string::npos) << message;  // and its path
        EXPECT_NE(message.find("'日' (U+65E5) cannot be written in code page 1252"), std::string::npos) << message;
    }
    // Code page 932 holds both characters, so the same folder converts there.
    EXPECT_EQ(EncodePayloadNames(CollectFolder(dir / "in"), 932)[0].name, "\x93\xFA\x96\x7B.txt");
    // The stub would cut "表.txt" into a folder "\x95" and a file ".txt".
    EXPECT_THROW(EncodePayloadNames({{dir / "x", "表.txt"}}, 932), BuildError);
}

// --- records ----------------------------------------------------------------------------------

TEST(Builder, RecordsCarryDescriptorNulAndContent)
{
    struct Case {
        const char* what;
        bool store;
        std::optional<std::string> main;
        std::string args;
        std::string engineDescriptor;
    };
    // Cases: stored against deflated, a main file matched without regard to case and marked by '*'
    // after its name, and main arguments appended after the '*' exactly as given.
    const Case cases[] = {
        {"deflated, no main", false, std::nullopt, "", "|Engine.exe|0|"},
        {"stored, main", true, "engine.EXE", "", "|Engine.exe*|0|"},
        {"deflated, main with arguments", false, "Engine.exe", " /a \"b c\"", "|Engine.exe* /a \"b c\"|0|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.plan.store = c.store;
        f.plan.mainFile = c.main;
        f.plan.mainArgs = c.args;
        const Parsed p = Parse(BuildContainer(f.plan), 2);
        ASSERT_EQ(p.records.size(), 2u);
        // Sorted by name: "Engine.exe" before "data\blob.bin".
        EXPECT_EQ(p.records[0].body, Body(c.engineDescriptor, "engine bytes"));
        EXPECT_EQ(p.records[1].body, Body("|data\\blob.bin|0|", Pattern(5000, 1)));
        for (const auto& r : p.records)
            EXPECT_EQ(r.length < 0, c.store) << r.length;
    }
}

TEST(Builder, DeflatedRecordsAreZlibStreamsAtTheChosenLevel)
{
    // 20000 repeated bytes followed by patterned data, so levels 1 and 9 shrink it to under half.
    const std::string content = std::string(20000, 'q') + Pattern(3000, 9);
    for (const int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        const std::string record = EncodeRecord("|x|0|", content.data(), content.size(), false, level);
        const auto length = static_cast<int32_t>(U32(record, 0));
        ASSERT_EQ(static_cast<size_t>(length) + 4, record.size());
        EXPECT_EQ(static_cast<unsigned char>(record[4]), 0x78u);  // zlib header, 32K window
        EXPECT_EQ(Inflate(record.substr(4)), Body("|x|0|", content));
        // Level 0 still wraps the data in zlib framing, so the record comes out larger than the
        // content.
        if (level == 0)
            EXPECT_GT(record.size(), content.size());
        else
            EXPECT_LT(record.size(), content.size() / 2);
    }
    const std::string stored = EncodeRecord("|x|0|", content.data(), content.size(), true, 9);
    // The stored length is the negated size of descriptor, NUL and content: -(23000 + 5 + 1) =
    // -23006, as "|x|0|" has 5 bytes.
    EXPECT_EQ(static_cast<int32_t>(U32(stored, 0)), -static_cast<int32_t>(content.size() + 6));
    EXPECT_EQ(stored.substr(4), Body("|x|0|", content));
}

TEST(Builder, LargeFilesAreSplitIntoRecordsOfTheSameName)
{
    struct Case {
        uint64_t chunk;
        size_t size;
        std::vector<size_t> pieces;
    };
    // Cases: 2500 bytes in pieces of 1000 leave a 500-byte tail; an exact multiple gives no empty
    // tail; a smaller file is one piece; an empty file is still one empty record; chunk size 0
    // disables splitting.
    const Case cases[] = {
        {1000, 2500, {1000, 1000, 500}},
        {1000, 2000, {1000, 1000}},
        {1000, 999, {999}},
        {1000, 0, {0}},
        {0, 3000, {3000}},
    };
    for (const bool store : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("store " + std::to_string(store) + " chunk " + std::to_string(c.chunk) +
                         " size " + std::to_string(c.size));
            TempDir dir;
            const std::string content = Pattern(c.size, 3);
            WriteFile(dir / "big.dat", content);
            WriteFile(dir / "z.txt", "last");
            ContainerPlan plan;
            plan.stubBytes = MakeStub();
            plan.files = {{dir / "big.dat", "sub\\big.dat"}, {dir / "z.txt", "z.txt"}};
            // The main file given with '/' still matches "sub\\big.dat", so every piece carries
            // the '*' mark.
            plan.mainFile = "sub/big.dat";
            plan.dates = false;
            plan.store = store;
            plan.chunkSize = c.chunk;
            const Parsed p = Parse(BuildContainer(plan), 2);
            ASSERT_EQ(p.records.size(), c.pieces.size() + 1);
            // The trailer's record count includes every piece, plus one for z.txt.
            EXPECT_EQ(U32(p.trailer, 8), c.pieces.size() + 1);
            size_t offset = 0;
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                EXPECT_EQ(p.records[i].body,
                          Body("|sub\\big.dat*|0|", content.substr(offset, c.pieces[i])));
                offset += c.pieces[i];
            }
            EXPECT_EQ(p.records.back().body, Body("|z.txt|0|", "last"));
        }
    }
}

TEST(Builder, DosDateTimePacksLocalTimeWithTheDateHigh)
{
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t expected;
    };
    // The date word (year-1980)<<9 | month<<5 | day fills the high 16 bits and hour<<11 |
    // minute<<5 | second/2 the low; 1980-01-01 00:00:00 gives 0x0021 and 0, and 2107-12-31
    // 23:59:58 gives 0xFF9F and 0xBF7D; years outside 1980 to 2107 give 0.
    const Case cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x00210000u},
        {2021, 6, 15, 13, 45, 30, 1389325743u},  // (41<<9|6<<5|15)<<16 | (13<<11|45<<5|15)
        {2021, 6, 15, 13, 45, 31, 1389325743u},  // two-second resolution
        {2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du},
        {1979, 12, 31, 23, 59, 59, 0},
        {2108, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected) << c.y << "-" << c.mo;
}

TEST(Builder, FileRecordsCarryTheModificationTimeUnlessDatesAreOff)
{
    TempDir dir;
    WriteFile(dir / "a.txt", "A");
    // The time is built in local time with tm_isdst -1, so mktime picks daylight saving itself and
    // the value matches the local-time packing checked above.
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    ASSERT_NE(when, std::time_t(-1));
    // file_clock::from_sys converts the system-clock point into the clock the file system uses for
    // write times.
    fs::last_write_time(dir / "a.txt", std::chrono::file_clock::from_sys(
                                           std::chrono::system_clock::from_time_t(when)));
    EXPECT_EQ(FileDosDateTime(dir / "a.txt"), 1389325743u);
    // A missing file gives 0 rather than throwing.
    EXPECT_EQ(FileDosDateTime(dir / "missing.txt"), 0u);

    for (const bool dates : {true, false}) {
        ContainerPlan plan;
        plan.stubBytes = MakeStub();
        plan.files = {{dir / "a.txt", "a.txt"}};
        plan.dates = dates;
        const Parsed p = Parse(BuildContainer(plan), 2);
        ASSERT_EQ(p.records.size(), 1u);
        // With dates on, the descriptor's time field is the DOS value in decimal.
        EXPECT_EQ(p.records[0].body, Body(dates ? "|a.txt|1389325743|" : "|a.txt|0|", "A"));
    }
}

// --- files and names --------------------------------------------------------------------------

TEST(Builder, FolderFilesAreNamedByRelativePathInSortedOrder)
{
    TempDir dir;
    // Each file holds its own relative name, so the content check ties every record name to its
    // source file.
    for (const char* name : {"b.txt", "A/z.txt", "A/B/c.bin", "a.txt", ".hidden"})
        WriteFile(dir / "in" / name, name);
    // Empty folders produce no entries.
    fs::create_directories(dir / "in/empty/folder");
    const auto files = CollectFolder(dir / "in");
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.name);
        std::string expected = file.name;
        std::replace(expected.begin(), expected.end(), '\\', '/');
        EXPECT_EQ(ReadFile(file.source), expected);
    }
    // Byte order puts '.' before 'A' before 'a', and "A\\B\\..." before "A\\z.txt" since 'B' sorts
    // before 'z'; the dot file is included.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A\\B\\c.bin", "A\\z.txt", "a.txt", "b.txt"}));
    // A folder that does not exist and a path naming a regular file are both refused.
    EXPECT_THROW(CollectFolder(dir / "nope"), BuildError);
    EXPECT_THROW(CollectFolder(dir / "in/a.txt"), BuildError);
}

TEST(Builder, NamesThatLeaveTheFolderOrAreInvalidOnWindowsAreRefused)
{
    // Refused: empty names and segments, absolute, drive, UNC and device-namespace forms, '.' and
    // '..' segments, Windows device names in any case, with an extension and in any segment,
    // segments ending in a dot or blank, reserved punctuation, control characters, stream suffixes
    // and '/' inside a name.
    const char* const bad[] = {
        "",           "\\abs.txt",   "/abs.txt",    "\\\\server\\share\\x", "C:\\x.txt",
        "C:x.txt",    "c:",          "..\\x",        "a\\..\\..\\x",         "a\\.\\x",
        ".",          "..",          "a\\\\b",       "a\\",                  "a/../b",
        "CON",        "con.txt",     "sub\\Nul.tar.gz", "AUX",               "prn.log",
        "COM1",       "com9.x",      "LPT1",         "lpt5.txt",             "COM\xB9",
        "CON .txt",   "a.",          "a ",           "x\\...",               "a<b",
        "a>b",        "a:b",         "a\"b",         "a|b",                  "a?b",
        "a*b",        "tab\there",   "nl\nx",        ("nul\x01" "x"),
        "\\\\?\\C:\\x",   "\\\\.\\CON",    "x::$DATA",     "x:$DATA",              "a. ",
        "a .",        "...",         "sub.\\x",     ".. \\x",              "CONOUT$",
        "conin$.txt", "Clock$",      "COM0",        "lpt0.x",             "Aux  .exe",
        "com\xB2.exe", "COM\xB3",    "LPT\xB9",      "sub\\lpt\xB2.txt",   "LPT\xB3 .x",
    };
    for (const char* name : bad)
        EXPECT_NE(RecordNameProblem(name), "") << "'" << name << "'";
    // Accepted: names that merely start with a device word or carry a longer number, '..' inside a
    // segment, a leading blank, and a device word that is not the part before the first dot, as in
    // "Upd.con.exe".
    const char* const good[] = {
        "Engine.exe", "sub\\data.bin", "a.b.c",     "console.txt", "COM10",     "LPT",
        "nul_file",   "CONX.txt",      ".hidden",   "..a",         "a..b",      " lead",
        "\xC4rger.txt", "deep\\er\\still\\x.y", "COMA",     "COM\xB4",    "LPT\xB9\xB9", "Upd.con.exe",
    };
    for (const char* name : good)
        EXPECT_EQ(RecordNameProblem(name), "") << "'" << name << "'";
    // NormaliseName swaps '/' for '\\'.
    EXPECT_EQ(NormaliseName("a/b/c.txt"), "a\\b\\c.txt");
}

// --- refusals ---------------------------------------------------------------------------------

TEST(Builder, BadInputsAreRefusedNamingTheCulprit)
{
    struct Case {
        const char* what;
        std::function<void(ContainerPlan&, const TempDir&)> spoil;
        const char* message;
    };
    // Each case spoils one field of a working fixture plan; the message must contain the text
    // naming the culprit and stay on one line.
    const Case cases[] = {
        {"main missing", [](ContainerPlan& s, const TempDir&) { s.mainFile = "Setup.exe"; },
         "main file 'Setup.exe' is not among"},
        {"arguments without main", [](ContainerPlan& s, const TempDir&) { s.mainArgs = "/x"; },
         "arguments given without a main file"},
        {"bar in arguments",
         [](ContainerPlan& s, const TempDir&) {
             s.mainFile = "Engine.exe";
             s.mainArgs = "a|b";
         },
         "--main-args must not contain '|'"},
        {"bar in update url", [](ContainerPlan& s, const TempDir&) { s.update.url = "http://a|b"; },
         "--update-url must not contain '|': 'http://a|b'"},
        {"bar in info file", [](ContainerPlan& s, const TempDir&) { s.update.infoFile = "|"; },
         "--info-file"},
        {"bar in agent", [](ContainerPlan& s, const TempDir&) { s.update.agentExe = "a|"; },
         "--agent-exe"},
        {"bar in update token", [](ContainerPlan& s, const TempDir&) { s.update.token = "t|"; },
         "--update-token"},
        {"bar in download token",
         [](ContainerPlan& s, const TempDir&) { s.download = DownloadInfo{"u", "f", false, "|", "", ""}; },
         "--download-token"},
        {"bar in download file",
         [](ContainerPlan& s, const TempDir&) { s.download = DownloadInfo{"u", "f|", false, "", "", ""}; },
         "--download-file"},
        {"size not a number",
         [](ContainerPlan& s, const TempDir&) { s.download = DownloadInfo{"u", "f", false, "", "12a", ""}; },
         "--download-size must be a decimal byte count up to 2147483647: '12a'"},
        {"size beyond 32 bits",
         [](ContainerPlan& s, const TempDir&) {
             // One past 2147483647, the largest size the message allows.
             s.download = DownloadInfo{"u", "f", false, "", "2147483648", ""};
         },
         "--download-size"},
        {"negative size",
         [](ContainerPlan& s, const TempDir&) { s.download = DownloadInfo{"u", "f", false, "", "-1", ""}; },
         "--download-size"},
        {"short stub", [](ContainerPlan& s, const TempDir&) { s.stubBytes = MakeStub(257); },
         "the stub has 257 bytes"},
        {"stub file missing",
         [](ContainerPlan& s, const TempDir& d) {
             // Dropping stubBytes makes the builder read stubPath instead.
             s.stubBytes.reset();
             s.stubPath = d / "nostub.exe";
         },
         "stub not found: '"},
        {"stub already built",
         [](ContainerPlan& s, const TempDir&) {
             std::string stub = MakeStub();
             // A nonzero end-of-data field on an executable stub is refused, since the builder
             // would overwrite it.
             stub[255] = '\x01';
             s.stubBytes = stub;
         },
         "end-of-data field (bytes 248-255) is not zero"},
        {"payload file missing",
         [](ContainerPlan& s, const TempDir& d) { s.files.push_back({d / "gone.txt", "gone.txt"}); },
         "payload file not found: '"},
        {"escaping name",
         [](ContainerPlan& s, const TempDir& d) { s.files.push_back({d / "in/Engine.exe", "..\\x"}); },
         "payload file name '..\\x' refused: the segment '..' would leave the setup folder"},
        {"device name",
         [](ContainerPlan& s, const TempDir& d) { s.files.push_back({d / "in/Engine.exe", "aux.dll"}); },
         "'aux.dll' refused: the segment 'aux.dll' is a Windows device name"},
        {"control character",
         [](ContainerPlan& s, const TempDir& d) { s.files.push_back({d / "in/Engine.exe", "a\x07" "b"}); },
         "'a\\x07b' refused"},
        {"forward slash left in a name",
         [](ContainerPlan& s, const TempDir& d) { s.files.push_back({d / "in/Engine.exe", "x/y"}); },
         "must use '\\' as separator"},
        {"same name twice",
         [](ContainerPlan& s, const TempDir& d) { s.files.push_back({d / "in/Engine.exe", "ENGINE.EXE"}); },
         "'ENGINE.EXE' appears twice"},
        {"level", [](ContainerPlan& s, const TempDir&) { s.level = 10; }, "level must be 0 to 9"},
        {"trailing bytes without end of data",
         [](ContainerPlan& s, const TempDir&) {
             // Trailing bytes are only allowed when the end-of-data field is written, as nothing
             // else tells the stub where the data ends.
             s.writeEndOfData = false;
             s.trailingBytes = 10;
         },
         "trailing bytes need the end-of-data field"},
        {"trailing bytes on a plain stub",
         [](ContainerPlan& s, const TempDir&) {
             // A plain stub gets no end-of-data field, so trailing bytes are refused there too.
             s.stubBytes = MakeStub(1024, false);
             s.trailingBytes = 10;
         },
         "only an executable stub"},
        {"language delimiter clash",
         [](ContainerPlan& s, const TempDir&) { s.languages = {{"English", {{"s0", "\x02"}}}}; },
         "language 'English': the character 0x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.spoil(f.plan, f.dir);
        try {
            BuildContainer(f.plan);
            ADD_FAILURE() << "accepted";
        } catch (const BuildError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            // Messages must hold no line break.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// --- web installers ---------------------------------------------------------------------------

// The real setup a web installer downloads, carrying `token` in its own download list.
fs::path BuildRealSetup(Fixture& f, const std::string& token)
{
    // A copy, so the web installer built afterwards from f.plan keeps no main file or download
    // list of this setup.
    ContainerPlan plan = f.plan;
    plan.mainFile = "Engine.exe";
    // An empty token leaves the setup without a download list, for the refusal case below.
    if (!token.empty())
        plan.download = DownloadInfo{"http://host/dl/", "", false, token, "", ""};
    // The blank in "Real Setup.exe" checks that the base name is taken whole.
    const fs::path setup = f.dir / "srv/Real Setup.exe";
    fs::create_directories(setup.parent_path());
    WriteContainerFile(plan, setup);
    return setup;
}

TEST(Builder, WebInstallerTakesNameSizeAndTokenFromTheSetupUnlessGiven)
{
    struct Case {
        const char* what;
        std::function<void(DownloadRequest&)> give;
        const char* fileName;  // nullptr: the setup's base name
        const char* size;      // nullptr: the setup's size
        const char* token;
    };
    const Case cases[] = {
        {"all from the setup", [](DownloadRequest&) {}, nullptr, nullptr, "W3b-T0ken"},
        {"file name given", [](DownloadRequest& r) { r.fileName = "setup_v2.exe"; }, "setup_v2.exe", nullptr,
         "W3b-T0ken"},
        {"size given", [](DownloadRequest& r) { r.size = "123"; }, nullptr, "123", "W3b-T0ken"},
        {"token given", [](DownloadRequest& r) { r.token = "Other"; }, nullptr, nullptr, "Other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const fs::path setup = BuildRealSetup(f, "W3b-T0ken");
        DownloadRequest request;
        request.url = "http://host/dl/";
        request.always = true;
        request.setup = setup;
        c.give(request);

        ContainerPlan plan = f.plan;
        plan.roles.internetSetup = true;
        // ResolveDownload fills file name, size and token from the setup wherever the request
        // leaves them empty.
        plan.download = ResolveDownload(request);
        const fs::path installer = f.dir / "out/websetup.exe";
        fs::create_directories(installer.parent_path());
        WriteContainerFile(plan, installer);

        const TGFileInfo web(installer.string());
        const TGFileInfo real(setup.string());
        EXPECT_TRUE(web.InternetSetup());
        EXPECT_EQ(web.DownloadUrl(), "http://host/dl/");
        EXPECT_TRUE(web.AlwaysDownload());
        EXPECT_EQ(web.DownloadFileName(), c.fileName ? c.fileName : "Real Setup.exe");
        // The size is the decimal text of the setup file's byte count.
        EXPECT_EQ(web.DownloadSize(), c.size ? c.size : std::to_string(fs::file_size(setup)));
        // Stored once more in clear and scrambled afresh: it reads back as the token and the one
        // NUL of every scramble, not two.
        EXPECT_EQ(web.DownloadToken(true), c.token + std::string(1, '\0'));
        // DownloadTokensMatch is true only when the installer carries the setup's own token.
        EXPECT_EQ(DownloadTokensMatch(web, real), c.token == std::string("W3b-T0ken"));
        // The raw stored texts differ even for the same token, since each build scrambles afresh.
        EXPECT_NE(web.DownloadToken(false), real.DownloadToken(false));
    }
}

TEST(Builder, WebInstallerRefusesASetupItCannotTakeTheTokenFrom)
{
    struct Case {
        const char* what;
        std::function<fs::path(Fixture&)> prepare;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", [](Fixture& f) { return f.dir / "srv/gone.exe"; }, "download setup not found: '"},
        {"folder",
         [](Fixture& f) {
             fs::create_directories(f.dir / "srv/setup.exe");
             return f.dir / "srv/setup.exe";
         },
         "download setup not found: '"},
        {"setup without a download token", [](Fixture& f) { return BuildRealSetup(f, ""); },
         "carries no download token"},
        {"no setup at all",
         [](Fixture& f) {
             WriteFile(f.dir / "srv/readme.txt", "just text");
             return f.dir / "srv/readme.txt";
         },
         "carries no download token"},
        {"damaged token",
         [](Fixture& f) {
             const fs::path setup = BuildRealSetup(f, "W3b-T0ken");
             // The raw scrambled text is read through TGFileInfo, then located in the file's bytes
             // so one character of it can be changed.
             const std::string stored = TGFileInfo(setup.string()).DownloadToken(false);
             std::string bytes = ReadFile(setup);
             const size_t at = bytes.find(stored);
             // Another digit in the fourth byte (a "0" and a "1" are stored as "b" and "c"):
             // the scramble's checksum no longer holds.
             char& digit = bytes[at + 6];
             digit = digit == 'b' ? 'c' : 'b';
             WriteFile(setup, bytes);
             return setup;
         },
         "download token of download setup '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        DownloadRequest request;
        request.url = "http://host/dl/";
        request.setup = c.prepare(f);
        try {
            ResolveDownload(request);
            ADD_FAILURE() << "accepted";
        } catch (const BuildError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }

    // With the token given, the file only has to exist: its name and size are all it gives.
    Fixture f;
    // With the token given, a file that is no container is accepted.
    WriteFile(f.dir / "srv/plain.bin", "12345");
    DownloadRequest request;
    request.url = "http://host/dl/";
    request.token = "T";
    request.setup = f.dir / "srv/plain.bin";
    const DownloadInfo download = ResolveDownload(request);
    EXPECT_EQ(download.fileName, "plain.bin");
    // The size is the byte count of the five-byte file, as text.
    EXPECT_EQ(download.size, "5");
    EXPECT_EQ(download.token, "T");
}

// --- the output file --------------------------------------------------------------------------

TEST(Builder, OutputFileMatchesTheBytesAndReplacesAnOldOne)
{
    Fixture f;
    // The stub comes from a file here rather than from stubBytes.
    WriteFile(f.dir / "stub.exe", MakeStub(2048));
    f.plan.stubBytes.reset();
    f.plan.stubPath = f.dir / "stub.exe";
    f.plan.mainFile = "Engine.exe";
    const fs::path out = f.dir / "out/setup.exe";
    fs::create_directories(out.parent_path());
    // An older, larger file at the output path: the result must hold no leftover tail of it.
    WriteFile(out, std::string(100000, 'o'));

    const BuildSummary summary = WriteContainerFile(f.plan, out);
    const std::string written = ReadFile(out);
    // Writing to a file gives the very bytes BuildContainer returns for the same plan.
    EXPECT_EQ(written, BuildContainer(f.plan));
    EXPECT_EQ(summary.outputSize, written.size());
    EXPECT_EQ(written.substr(0, 248), MakeStub(2048).substr(0, 248));
    // End of data equals the file size, as nothing follows the trailer.
    EXPECT_EQ(U32(written, 252), written.size());
    // One entry in the folder: no temporary file is left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST(Builder, RefusedOutputLeavesNothingBehind)
{
    struct Case {
        const char* what;
        std::function<fs::path(ContainerPlan&, const TempDir&)> prepare;
        const char* message;
    };
    // Cases: the output path is the stub, is a payload file, is a folder, or the plan fails only
    // once writing starts.
    const Case cases[] = {
        {"output is the stub",
         [](ContainerPlan& s, const TempDir& d) {
             WriteFile(d / "out/stub.exe", MakeStub());
             s.stubBytes.reset();
             s.stubPath = d / "out/stub.exe";
             return d / "out/stub.exe";
         },
         "is the stub itself"},
        {"output is a payload file",
         [](ContainerPlan& s, const TempDir& d) {
             WriteFile(d / "out/p.bin", "p");
             s.files.push_back({d / "out/p.bin", "p.bin"});
             return d / "out/p.bin";
         },
         "is one of the payload files"},
        {"output is a folder",
         [](ContainerPlan&, const TempDir& d) {
             fs::create_directories(d / "out/setup.exe");
             return d / "out/setup.exe";
         },
         "is a folder"},
        {"bad input found while writing",
         [](ContainerPlan& s, const TempDir& d) {
             s.files.push_back({d / "missing.bin", "missing.bin"});
             return d / "out/setup.exe";
         },
         "payload file not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        fs::create_directories(f.dir / "out");
        const fs::path out = c.prepare(f.plan, f.dir);
        // The folder listing before the attempt, compared after it.
        std::vector<fs::path> before;
        for (const auto& e : fs::directory_iterator(f.dir / "out"))
            before.push_back(e.path());
        try {
            WriteContainerFile(f.plan, out);
            ADD_FAILURE() << "accepted";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        std::vector<fs::path> after;
        for (const auto& e : fs::directory_iterator(f.dir / "out"))
            after.push_back(e.path());
        // An unchanged listing: the stub and payload files survive, and no partial output or
        // temporary file remains.
        EXPECT_EQ(after, before);
    }
}

}  // namespace

#ifndef _WIN32

namespace {

// Whether `signature` is a valid signature of `bytes` by the public key in `publicPem`, as
// `openssl dgst -sha256 -verify` checks it.
bool Verifies(const fs::path& publicPem, const std::string& bytes, const std::string& signature)
{
    // Succeeds only if the PEM parses as a public key, the context is allocated, and both the init
    // and the verify calls return 1.
    const std::string pem = ReadFile(publicPem);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = key && context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the comparison does not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The signing key is read and checked on its own, before the files it signs are written; the
// file and its signature are then replaced together, with no temporary file left.
TEST(Signing, KeyIsCheckedFirstAndTheSignedPairIsReplacedTogether)
{
    TempDir dir;
    const fs::path key = dir / "key.pem";
    // WriteNewKey leaves key.pem and the public key beside it as key.pem.pub.pem, as the listing
    // below shows.
    WriteNewKey(key);
    const fs::path publicKey = dir / "key.pem.pub.pem";
    WriteFile(dir / "other.pem", "no key at all\n");
    // A public key and a file with no PEM key are each refused with KeyError, before anything is
    // signed.
    for (const auto& [refused, message] : {std::pair{publicKey, "is a public key"},
                                          std::pair{dir / "other.pem", "is no PEM private key"}}) {
        try {
            SigningKey::Load(refused);
            ADD_FAILURE() << "accepted " << refused;
        } catch (const KeyError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }

    const fs::path info = dir / "Prog.info";
    WriteFile(info, "old");
    WriteFile(dir / "Prog.info.sig", "old signature");
    const SigningKey signer = SigningKey::Load(key);
    // The returned signature path is the signed file's path with ".sig" appended, and the old
    // signature there is replaced.
    EXPECT_EQ(WriteSignedFile(info, "[NewSetup]\r\nVersionNew=2\r\n", signer), dir / "Prog.info.sig");
    EXPECT_EQ(ReadFile(info), "[NewSetup]\r\nVersionNew=2\r\n");
    EXPECT_TRUE(Verifies(publicKey, ReadFile(info), ReadFile(dir / "Prog.info.sig")));
    // The new signature no longer verifies the old content, so it covers the new text only.
    EXPECT_FALSE(Verifies(publicKey, "old", ReadFile(dir / "Prog.info.sig")));
    // The listing holds only the expected files: no temporary file remains after the pair is
    // replaced.
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"Prog.info", "Prog.info.sig", "key.pem", "key.pem.pub.pem", "other.pem"}));

    // A folder in the way of the INFO file: nothing is renamed, and no temporary file stays.
    const fs::path blocked = dir / "sub" / "Blocked.info";
    fs::create_directories(blocked);
    WriteFile(dir / "sub" / "Blocked.info.sig", "old signature");
    // A folder at the file's path is refused with BuildError, and the old signature beside it is
    // kept unchanged.
    EXPECT_THROW(WriteSignedFile(blocked, "new", signer), BuildError);
    EXPECT_EQ(ReadFile(dir / "sub" / "Blocked.info.sig"), "old signature");
    EXPECT_EQ(Names(dir / "sub"), (std::vector<std::string>{"Blocked.info", "Blocked.info.sig"}));
}

#endif
