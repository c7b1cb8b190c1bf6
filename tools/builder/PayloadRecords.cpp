/*
 * Turns a folder of payload files into setup records. CollectFolder gathers every regular file
 * under a backslash-separated relative name, and EncodePayloadNames converts those names to the
 * target code page. For each file, Descriptor builds "|NAME|DOSDATETIME|" from a FileDosDateTime
 * stamp. EncodeRecord then writes a 4-byte little-endian signed length and the body, stored as is
 * or deflated through DeflateStream.
 */
#include "builder/PayloadRecords.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "builder/BuildError.h"
#include "builder/CodePage.h"
#include "builder/HeaderLists.h"
#include "builder/HostPath.h"

namespace builder {

namespace fs = std::filesystem;

// --- byte writers ---------------------------------------------------------------------------

void PutU32LE(std::string& out, uint32_t value)
{
    // Least significant byte first: 0x12345678 becomes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void SetU32LE(std::string& out, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        out.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetU32LE(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
    return value;
}

// --- payload files --------------------------------------------------------------------------

std::string NormaliseName(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::vector<PayloadFile> CollectFolder(const fs::path& folder)
{
    std::error_code ec;
    // The error_code overloads turn a missing or unreadable folder into a BuildError instead of a
    // filesystem_error.
    if (!fs::is_directory(folder, ec))
        throw BuildError("files folder not found: " + PathText(folder));
    std::vector<PayloadFile> files;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec)
        throw BuildError("cannot read the folder " + PathText(folder) + ": " + ec.message());
    // On an error `increment` leaves `it` unchanged; the break keeps `ec` set for the check after
    // the loop.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        // An entry whose type cannot be read is skipped like any non-file.
        if (!it->is_regular_file(typeError))
            continue;
        std::string name;
        // The name is built one path component at a time, so "sub/a.txt" becomes "sub\a.txt"
        // whatever the host separator is.
        for (const auto& part : it->path().lexically_relative(folder)) {
            if (!name.empty())
                name += '\\';
            name += HostText(part);
        }
        files.push_back({it->path(), name});
    }
    if (ec)
        throw BuildError("cannot read the folder " + PathText(folder) + ": " + ec.message());
    // Byte-wise order of the UTF-8 names, so the record order does not depend on the order of
    // directory iteration.
    std::sort(files.begin(), files.end(),
              [](const PayloadFile& a, const PayloadFile& b) { return a.name < b.name; });
    return files;
}

std::vector<PayloadFile> EncodePayloadNames(const std::vector<PayloadFile>& files, unsigned codePage)
{
    std::vector<PayloadFile> encoded;
    encoded.reserve(files.size());
    for (const auto& file : files) {
        // The stub cuts a name into folders at every backslash byte and a descriptor at every "|".
        encoded.push_back({file.source, ToCodePage(file.name, codePage,
                                                   "payload file name " + Quoted(file.name) + " (" +
                                                       PathText(file.source) + ")",
                                                   "\\|")});
    }
    return encoded;
}

// --- records --------------------------------------------------------------------------------

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 61)
        return 0;
    // Date: year-1980 in bits 9-15, month in 5-8, day in 0-4. Time: hour in 11-15, minute in 5-10,
    // seconds halved in 0-4.
    const auto date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const auto time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (std::min(second, 59) / 2));
    return (date << 16) | time;
}

uint32_t FileDosDateTime(const fs::path& file)
{
    std::error_code ec;
    const auto stamp = fs::last_write_time(file, ec);
    if (ec)
        return 0;
    const auto system = std::chrono::file_clock::to_sys(stamp);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(system));
    std::tm local{};
#ifdef _WIN32
    // localtime_s on Windows takes the tm first and returns nonzero on failure; POSIX localtime_r
    // returns null instead.
    if (localtime_s(&local, &seconds) != 0)
        return 0;
#else
    if (localtime_r(&seconds, &local) == nullptr)
        return 0;
#endif
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    return DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

std::string Descriptor(const std::string& name, uint32_t dosDateTime, bool isMain,
                       const std::string& mainArgs)
{
    std::string item0 = name;
    if (isMain)
        item0 += "*" + mainArgs;
    return "|" + item0 + "|" + std::to_string(dosDateTime) + "|";
}

namespace {

// Owns a deflate stream; deflateEnd runs whatever happens.
class DeflateStream {
public:
    explicit DeflateStream(int level)
    {
        const int rc = deflateInit(&stream_, level);
        // An invalid level makes deflateInit fail, which becomes a BuildError here.
        if (rc != Z_OK)
            throw BuildError(std::string("zlib failed to start deflating: ") + zError(rc));
    }
    // This runs only after a successful deflateInit, since a throwing constructor skips the
    // destructor.
    ~DeflateStream() { deflateEnd(&stream_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    uLong Bound(uLong sourceLength) { return deflateBound(&stream_, sourceLength); }

    // Deflates `size` bytes into `out` from `produced` on, growing `out` when it fills up.
    void Feed(const char* data, size_t size, bool finish, std::string& out, size_t& produced)
    {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            if (produced == out.size())
                out.resize(out.size() + out.size() / 8 + 65536);
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            stream_.avail_out = static_cast<uInt>(out.size() - produced);
            const int rc = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            // avail_out counts the unused room, so this is the total number of bytes written so
            // far.
            produced = out.size() - stream_.avail_out;
            if (rc == Z_STREAM_END)
                return;
            if (rc != Z_OK)
                throw BuildError(std::string("zlib failed to deflate a record: ") +
                                 (stream_.msg ? stream_.msg : zError(rc)));
            // A non-final piece returns once all its input is consumed; the final piece loops
            // until zlib reports Z_STREAM_END.
            if (!finish && stream_.avail_in == 0)
                return;
        }
    }

private:
    z_stream stream_{};
};

}  // namespace

std::string EncodeRecord(const std::string& descriptor, const char* content, size_t contentSize,
                         bool store, int level)
{
    // Computed in 64 bits so that a huge contentSize cannot wrap before the limit check.
    const uint64_t bodySize = uint64_t{descriptor.size()} + 1 + contentSize;
    if (bodySize > kMaxFieldLength)
        throw BuildError("a record of " + std::to_string(bodySize) + " bytes is too long");
    const std::string head = descriptor + '\0';

    std::string record;
    if (store) {
        record.reserve(4 + static_cast<size_t>(bodySize));
        // A stored body of 10 bytes gets length -10, written as F6 FF FF FF.
        PutU32LE(record, static_cast<uint32_t>(-static_cast<int64_t>(bodySize)));
        record += head;
        record.append(content, contentSize);
        return record;
    }
    // The descriptor and the content are fed as two pieces of one zlib stream, so the content
    // is never copied next to its descriptor first.
    DeflateStream stream(level);
    // Sized to deflateBound plus the four length bytes, so Feed usually never needs to grow the
    // buffer.
    record.assign(4 + stream.Bound(static_cast<uLong>(bodySize)), '\0');
    // Output starts after the four placeholder bytes that SetU32LE fills in at the end.
    size_t produced = 4;
    stream.Feed(head.data(), head.size(), false, record, produced);
    stream.Feed(content, contentSize, true, record, produced);
    const size_t packedLength = produced - 4;
    if (packedLength > kMaxFieldLength)
        throw BuildError("a deflated record of " + std::to_string(packedLength) +
                         " bytes is too long");
    record.resize(produced);
    // A positive length marks the body as deflated; it excludes the four length bytes themselves.
    SetU32LE(record, 0, static_cast<uint32_t>(packedLength));
    return record;
}

}  // namespace builder
