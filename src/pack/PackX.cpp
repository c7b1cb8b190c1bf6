/*
 * Reads and writes the fixed-size trailer that ends a container, finds it through the end-of-data
 * mark an executable may record, and loads the header strings the trailer points to. TGFileInfo's
 * constructor drives the read: ReadTrailer locates and decodes the trailer, then up to three
 * length-prefixed strings are read from HeaderOffset, each bounded by the trailer's start. The
 * accessors pick items out of those strings. Language strings go through one entry selected per
 * process and shared by all containers.
 */
#include "pack/PackX.h"

#include <optional>

#include "pack/PackToken.h"
#include "ui/SLangId.h"
#include "util/BinFile.h"
#include "util/USUB.h"
#include "util/PathText.h"
#include "util/Utils.h"

// Little-endian fields at fixed offsets: 32-bit values at 4, 8, 12 and 16, reserved bytes from 20,
// 32-bit SpaceRequired entries from 28, single bytes from 64, and TrailerLength at 70;
// EncodeTrailer writes the same layout.
ContainerTrailer DecodeTrailer(const std::array<uint8_t, TrailerSize>& raw)
{
    ContainerTrailer t;
    t.Reserved0 = raw[0];
    t.HeaderCount = raw[1];
    t.Reserved2 = {raw[2], raw[3]};
    t.HeaderOffset = GetLE32(&raw[4]);
    t.FilesCount = GetLE32(&raw[8]);
    t.Magic = GetLE32(&raw[12]);
    t.Checksum = GetLE32(&raw[16]);
    for (size_t i = 0; i < t.Reserved20.size(); ++i)
        t.Reserved20[i] = raw[20 + i];
    for (size_t k = 0; k < t.SpaceRequired.size(); ++k)
        t.SpaceRequired[k] = GetLE32(&raw[28 + 4 * k]);
    t.Reserved64 = raw[64];
    t.Flags = raw[65];
    t.InternetSetup = raw[66];
    t.ConfirmDownload = raw[67];
    t.InstallAgent = raw[68];
    t.ThisIs_AutoUpdateProg = raw[AgentRoleOffset];
    t.TrailerLength = GetLE32(&raw[70]);
    return t;
}

std::array<uint8_t, TrailerSize> EncodeTrailer(const ContainerTrailer& t)
{
    std::array<uint8_t, TrailerSize> raw{};
    raw[0] = t.Reserved0;
    raw[1] = t.HeaderCount;
    raw[2] = t.Reserved2[0];
    raw[3] = t.Reserved2[1];
    PutLE32(&raw[4], t.HeaderOffset);
    PutLE32(&raw[8], t.FilesCount);
    PutLE32(&raw[12], t.Magic);
    PutLE32(&raw[16], t.Checksum);
    for (size_t i = 0; i < t.Reserved20.size(); ++i)
        raw[20 + i] = t.Reserved20[i];
    for (size_t k = 0; k < t.SpaceRequired.size(); ++k)
        PutLE32(&raw[28 + 4 * k], t.SpaceRequired[k]);
    raw[64] = t.Reserved64;
    raw[65] = t.Flags;
    raw[66] = t.InternetSetup;
    raw[67] = t.ConfirmDownload;
    raw[68] = t.InstallAgent;
    raw[AgentRoleOffset] = t.ThisIs_AutoUpdateProg;
    PutLE32(&raw[70], t.TrailerLength);
    return raw;
}

ContainerTrailer NewTrailer()
{
    ContainerTrailer t;
    t.Reserved0 = 1;
    t.Magic = ContainerMagic;
    t.TrailerLength = TrailerSize;
    return t;
}

void MarkAgentTrailer(std::string& image)
{
    // Takes the trailer to be the image's last bytes, so the role byte sits TrailerSize -
    // AgentRoleOffset bytes before the end; an image no longer than that is left unchanged.
    constexpr size_t fromEnd = TrailerSize - AgentRoleOffset;
    if (image.size() > fromEnd)
        image[image.size() - fromEnd] = 1;
}

bool IsExeFile(const std::string& fileName, BinFile* file)
{
    // A non-empty name opens a file of its own and the passed `file` is ignored; otherwise the
    // caller's open file is read.
    BinFile own;
    if (!fileName.empty()) {
        own = BinFile(fileName);
        file = &own;
    }
    if (!file || !file->IsOpen())
        return false;
    char mz[2] = {};
    char pe[2] = {};
    return file->ReadAt(0, mz, 2) && file->ReadAt(PeSignatureOffset, pe, 2) && mz[0] == 'M' &&
           mz[1] == 'Z' && pe[0] == 'P' && pe[1] == 'E';
}

namespace {

uint64_t EndOfDataFromBytes(const uint8_t* p)
{
    // The high 32 bits come first and each half is little-endian: bytes 00 00 00 00 00 10 00 00
    // give 4096.
    return static_cast<uint64_t>(GetLE32(p)) << 32 | GetLE32(p + 4);
}

}  // namespace

uint64_t ReadEndOfData(BinFile& file)
{
    uint8_t raw[8] = {};
    // A failed read gives 0, the same as an executable that records no end of data, so the caller
    // then uses the whole file.
    if (!file.ReadAt(EndOfDataOffset, raw, sizeof raw))
        return 0;
    return EndOfDataFromBytes(raw);
}

uint64_t EndOfDataFromImage(const std::string& image)
{
    if (image.size() < static_cast<size_t>(EndOfDataOffset) + 8)
        return 0;
    return EndOfDataFromBytes(reinterpret_cast<const uint8_t*>(image.data()) + EndOfDataOffset);
}

bool ReadTrailer(const std::string& fileName, BinFile* file, ContainerTrailer& trailer,
                 int64_t* trailerStart)
{
    // The trailer is cleared first, so a caller sees defaults whichever check fails.
    trailer = ContainerTrailer{};
    BinFile own;
    if (!fileName.empty()) {
        own = BinFile(fileName);
        file = &own;
    }
    if (!file || !file->IsOpen())
        return false;

    const bool isExe = IsExeFile("", file);
    const int64_t size = file->Size();
    if (size < 4)
        return false;

    // The data ends at EndOfData in an executable that records it (a signature may follow),
    // otherwise at the end of the file. Its last four bytes hold the trailer's length.
    int64_t end = size;
    if (isExe) {
        const uint64_t eod = ReadEndOfData(*file);
        // An end of data beyond the file, or too short to hold the length field, rejects the file
        // outright rather than falling back to its size.
        if (eod > 0) {
            if (eod > static_cast<uint64_t>(size) || eod < 4)
                return false;
            end = static_cast<int64_t>(eod);
        }
    }
    uint8_t lenRaw[4] = {};
    if (!file->ReadAt(end - 4, lenRaw, sizeof lenRaw))
        return false;
    const int32_t length = static_cast<int32_t>(GetLE32(lenRaw));
    // A length that cannot hold even one field, or reaches before the file, is no trailer.
    if (length < 5 || length > end)
        return false;

    const int64_t start = end - length;
    // At most TrailerSize bytes are decoded, and the last four (the length field itself) are not
    // read: with end 1000 and length 30, start is 970, and bytes 970..995 fill raw[0..25], leaving
    // every later field zero.
    const uint32_t n = length < static_cast<int32_t>(TrailerSize) ? static_cast<uint32_t>(length) : TrailerSize;
    std::array<uint8_t, TrailerSize> raw{};
    if (!file->ReadAt(start, raw.data(), n - 4))
        return false;
    trailer = DecodeTrailer(raw);
    trailer.TrailerLength = n;  // the stored length field is never taken over
    // A count of 0 is taken as two headers, so the constructor then reads no download list.
    if (trailer.HeaderCount == 0)
        trailer.HeaderCount = 2;
    if (trailerStart)
        *trailerStart = start;
    return true;
}

double SpaceRequiredForCluster(const ContainerTrailer& trailer, uint64_t clusterSize)
{
    // Takes the entry of the largest k whose 256<<k does not exceed the cluster size: 4096 selects
    // entry 4, anything below 512 gives entry 0, and 65536 or more gives entry 8.
    uint32_t result = trailer.SpaceRequired[0];
    for (size_t k = 1; k <= 8; ++k)
        if ((uint64_t{256} << k) <= clusterSize)
            result = trailer.SpaceRequired[k];
    return static_cast<double>(result);
}

namespace {

// Reads one header string (u32 count + bytes) at `offset`, which must stay before `limit`.
std::optional<std::string> ReadHeaderString(BinFile& file, uint64_t& offset, int64_t limit)
{
    uint8_t countRaw[4] = {};
    if (offset + 4 > static_cast<uint64_t>(limit) || !file.ReadAt(static_cast<int64_t>(offset), countRaw, 4))
        return std::nullopt;
    // Checked in 64 bits against `limit`, so a count near 4294967295 cannot wrap; with offset 100,
    // count 20 and limit 110 the string is refused before any allocation.
    const uint32_t count = GetLE32(countRaw);
    // Never allocate more than the file can hold.
    if (offset + 4 + count > static_cast<uint64_t>(limit))
        return std::nullopt;
    std::string text(count, '\0');
    if (count > 0 && !file.ReadAt(static_cast<int64_t>(offset + 4), text.data(), count))
        return std::nullopt;
    offset += 4 + uint64_t{count};
    return text;
}

}  // namespace

TGFileInfo::TGFileInfo(const std::string& fileName) : fileName_(fileName)
{
    BinFile file(fileName);
    if (!file.IsOpen())
        return;
    int64_t trailerStart = 0;
    // A trailer without ContainerMagic keeps its decoded fields but leaves every string empty.
    if (!ReadTrailer("", &file, trailer_, &trailerStart) || trailer_.Magic != ContainerMagic)
        return;

    // Header strings that run past the trailer mean a damaged container: it is treated like none.
    uint64_t offset = trailer_.HeaderOffset;
    auto language = ReadHeaderString(file, offset, trailerStart);
    auto update = language ? ReadHeaderString(file, offset, trailerStart) : std::nullopt;
    // Starts present and empty, so a container with fewer than three headers gets an empty
    // download list instead of counting as damaged.
    std::optional<std::string> download = std::string();
    if (update && trailer_.HeaderCount >= 3)
        download = ReadHeaderString(file, offset, trailerStart);
    if (!language || !update || !download) {
        trailer_ = ContainerTrailer{};
        return;
    }
    languageTable_ = std::move(*language);
    updateList_ = std::move(*update);
    downloadList_ = std::move(*download);
    // From here on, HeaderOffset holds the offset just past the last string read, not where the
    // headers began.
    trailer_.HeaderOffset = static_cast<uint32_t>(offset);
}

namespace {

std::string FileNameOnly(const std::string& path)
{
    return FileNamePartOf(path, "\\:", SystemLeadByte);
}

std::string MaybeDescramble(const std::string& stored, bool descramble)
{
    return descramble ? DescrambleToken(stored) : stored;
}

}  // namespace

std::string TGFileInfo::UpdateUrl() const { return SUB::Item(updateList_, 0, ""); }
std::string TGFileInfo::InfoFileName() const { return FileNameOnly(SUB::Item(updateList_, 1, "")); }

std::string TGFileInfo::OriginalFileName() const
{
    const std::string name = InfoFileName();
    // Cuts at the first dot: 'Prog.info' gives 'Prog.original', 'a.b.info' gives 'a.original', and
    // a name without a dot gets '.original' appended to the whole name.
    return name.substr(0, name.find('.')) + ".original";
}

std::string TGFileInfo::AgentExeName() const { return SUB::Item(updateList_, 2, ""); }
std::string TGFileInfo::UpdateToken(bool descramble) const
{
    return MaybeDescramble(SUB::Item(updateList_, 3, ""), descramble);
}
// Only the exact text "1" counts as set.
bool TGFileInfo::HiddenSetup() const { return SUB::Item(updateList_, 4, "") == "1"; }
std::string TGFileInfo::DownloadUrl() const { return SUB::Item(downloadList_, 0, ""); }
std::string TGFileInfo::DownloadFileName() const { return SUB::Item(downloadList_, 1, ""); }
bool TGFileInfo::AlwaysDownload() const { return SUB::Item(downloadList_, 2, "") == "1"; }
std::string TGFileInfo::DownloadToken(bool descramble) const
{
    return MaybeDescramble(SUB::Item(downloadList_, 3, ""), descramble);
}
std::string TGFileInfo::DownloadSize() const { return SUB::Item(downloadList_, 4, ""); }
std::string TGFileInfo::DownloadSha256() const { return SUB::Item(downloadList_, 5, ""); }
std::string TGFileInfo::UpdateKeys() const { return SUB::Item(updateList_, 5, ""); }
std::string TGFileInfo::DownloadKeys() const { return SUB::Item(downloadList_, 6, ""); }

namespace {

// The selected language entry, computed by the first LangString of the process and shared by
// every container object after it (also those opened on downloaded files).
std::optional<std::string>& SelectedEntry()
{
    static std::optional<std::string> entry;
    return entry;
}

}  // namespace

std::string SelectLanguageEntry(const std::string& table, const std::string& wantedName)
{
    // Each table item is an entry whose item 0 is its language name, compared through
    // SameTrimmedText; the first match wins.
    const int32_t count = SUB::Count(table);
    for (int32_t i = 0; i < count; ++i) {
        const std::string entry = SUB::Item(table, i, "");
        if (SameTrimmedText(SUB::Item(entry, 0, ""), wantedName))
            return entry;
    }
    // With no match, a table of exactly one entry yields that entry; otherwise the result is "*".
    if (count == 1)
        return SUB::Item(table, 0, "*");
    return "*";
}

void ResetLanguageSelection()
{
    SelectedEntry().reset();
}

std::string TGFileInfo::LangString(const std::string& key, const std::string& def) const
{
    auto& selected = SelectedEntry();
    // Computed once per process from the first caller's table (the user's language, else English)
    // and kept even when both give "*", until ResetLanguageSelection clears it.
    if (!selected) {
        std::string entry = SelectLanguageEntry(languageTable_, UserLanguageName());
        if (entry == "*")
            entry = SelectLanguageEntry(languageTable_, "English");
        selected = entry;
    }
    // An entry of one character or less, such as "*", gives the default for every key.
    if (selected->size() > 1)
        return SUB::Value(*selected, key, def, "");
    return def;
}

int TGFileInfo::LangCharset() const
{
    // Text that is not a number gives 0, the same as a missing key.
    return static_cast<int>(StrToInt64Def(Trim(LangString("Charset", "0")), 0));
}

int TGFileInfo::LangFontSize() const
{
    return static_cast<int>(StrToInt64Def(Trim(LangString("FontSize", "8")), 8));
}

std::string TGFileInfo::LangFontName() const { return LangString("FontName", "Tahoma"); }
