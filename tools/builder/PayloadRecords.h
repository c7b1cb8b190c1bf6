#pragma once
// The payload files of a setup and the records they become. A file record is a signed 32-bit
// length (positive: zlib stream of that many bytes; negative: that many bytes stored as is)
// followed by its body. The body, once inflated, is the descriptor "|NAME|DOSDATETIME|", one NUL
// and the file's bytes. A "*" after NAME marks the main file.
//
// Every integer is written byte by byte in little-endian order; no structure is ever copied as
// a block of memory, so the layout does not depend on the compiler or the host.
//
// Nothing here touches <windows.h>: the builder runs natively as well as on Windows.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace builder {

// Record lengths are signed 32-bit; contents are cut into pieces no larger than this even when
// no piece size is asked for, so that a record (descriptor, NUL, zlib overhead) always fits.
inline constexpr uint64_t kMaxRecordContent = uint64_t{1} << 30;

// --- byte writers ---------------------------------------------------------------------------
void PutU32LE(std::string& out, uint32_t value);
// Overwrites four bytes at `offset` (which must lie inside `out`).
void SetU32LE(std::string& out, size_t offset, uint32_t value);
uint32_t GetU32LE(const std::string& bytes, size_t offset);

// --- payload files --------------------------------------------------------------------------
// One file of the payload.
struct PayloadFile {
    std::filesystem::path source;  // read while building
    std::string name;              // name relative to the unpacking folder, "\" as separator
};

// "/" becomes "\": the stored names use the Windows separator.
std::string NormaliseName(std::string name);
// Every regular file below `folder`, named by its relative path, sorted by that name.
std::vector<PayloadFile> CollectFolder(const std::filesystem::path& folder);
// The files with their names converted from UTF-8 to `codePage` (see CodePage.h). A name that
// code page cannot hold, or one whose double-byte character ends in the byte of "\" or "|", is
// refused, naming the file.
std::vector<PayloadFile> EncodePayloadNames(const std::vector<PayloadFile>& files, unsigned codePage);

// --- records --------------------------------------------------------------------------------
// DOS date-time of a broken-down local time: date in the high 16 bits. 0 outside 1980..2107.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);
// DOS date-time of a file's modification time, in local time; 0 when it cannot be read.
uint32_t FileDosDateTime(const std::filesystem::path& file);
// "|NAME|DATE|", NAME followed by "*" and the arguments for the main file.
std::string Descriptor(const std::string& name, uint32_t dosDateTime, bool isMain,
                       const std::string& mainArgs);
// One record: the signed length and the body (descriptor, NUL, content), deflated or stored.
std::string EncodeRecord(const std::string& descriptor, const char* content, size_t contentSize,
                         bool store, int level);

}  // namespace builder
