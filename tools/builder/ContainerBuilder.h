#pragma once
// The builder's portable core: it copies a stub executable and appends a container of setup
// data to it, laid out as the stub's reader expects:
//
//   stub image | header strings (u32 count + bytes each) | file records | 74-byte trailer | filler
//
// The header strings are the language table (LanguageFile.h) and the update and download lists
// (HeaderLists.h); the records are described in PayloadRecords.h; the trailer is the container
// core's own (pack/PackX.h), written by its encoder. Sizes and offsets are 64-bit until the point
// where a 32-bit field is filled, which is checked.
//
// Nothing here touches <windows.h>: the builder runs natively as well as on Windows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/BuildError.h"
#include "builder/HeaderLists.h"
#include "builder/LanguageFile.h"
#include "builder/PayloadRecords.h"
#include "pack/PackX.h"

namespace builder {

// The stub's executable test reads "MZ" at 0 and "PE" at 256, so a stub must reach byte 257.
inline constexpr uint64_t kMinStubSize = PeSignatureOffset + 2;

// --- the description of a container ---------------------------------------------------------

// Bits of the trailer's flag byte.
struct ContainerFlags {
    bool showTempDriveInfo = false;    // bit 0
    bool nextDiskFollows = false;      // bit 1
    bool spanCopyToTemp = false;       // bit 2
    bool showExtractProgress = false;  // bit 3
    bool agentLogFile = false;         // bit 4
};

// The role bytes at trailer offsets 66 to 69.
struct RoleBytes {
    bool internetSetup = false;    // 66
    bool confirmDownload = false;  // 67
    bool installAgent = false;     // 68
    bool autoUpdateAgent = false;  // 69: this executable is an auto-update agent
};

struct ContainerPlan {
    std::filesystem::path stubPath;         // the stub executable to copy...
    std::optional<std::string> stubBytes;   // ...or its bytes, used instead when set

    std::vector<LanguageEntry> languages;   // empty: the table without entries
    UpdateInfo update;
    std::optional<DownloadInfo> download;   // present: a third header string is written
    // The publisher's public keys ("," between two; empty: none): an agent's after the update
    // list's five items, a web installer's after the download list's six.
    std::string updateKeys;
    std::string downloadKeys;

    std::vector<PayloadFile> files;         // in record order
    std::optional<std::string> mainFile;    // name of the main file, one of `files`
    std::string mainArgs;                   // its arguments

    bool store = false;                     // store records instead of deflating them
    int level = 9;                          // zlib level 0..9
    uint64_t chunkSize = 0;                 // 0: no split (beyond kMaxRecordContent)
    bool dates = true;                      // false: every date field is 0

    ContainerFlags flags;
    RoleBytes roles;
    std::optional<uint8_t> headerCountByte;  // stored instead of the real header count
    std::optional<uint32_t> checksum;        // stored instead of the computed checksum

    bool writeEndOfData = true;             // false: the end-of-data field stays 0
    uint64_t trailingBytes = 0;             // filler after the end of the data

    // Splitting over disk files (0: one file). Each disk file is a complete container that takes
    // records until the next one would pass this size; a record larger than a disk gets a disk
    // of its own. Disk 1 is the output itself and disk k the output + ".00k"; with
    // `separateLauncher` the output is a launcher without payload (SpanCopyToTemp set) and the
    // disks are the output + ".001" onward. Only disk 1 carries the stub image.
    uint64_t diskSize = 0;
    bool separateLauncher = false;
};

// What a build produced.
struct BuildSummary {
    uint64_t outputSize = 0;
    uint64_t headerOffset = 0;  // = stub size
    uint64_t endOfData = 0;     // 0 when not written
    uint32_t fileRecords = 0;
    uint32_t checksum = 0;
    uint32_t headerCount = 0;   // header strings actually written
    uint32_t disks = 1;         // disk files written (the launcher not counted)
};

// --- trailer --------------------------------------------------------------------------------
// Entry 0: the sum of the sizes; entry k: the sum of the sizes each rounded up to a multiple of
// 256 * 2^k bytes. Refused when a sum exceeds 32 bits.
std::array<uint32_t, 9> ComputeSpaceRequired(const std::vector<uint64_t>& sizes);

// --- building -------------------------------------------------------------------------------
// Where the container is written: appended bytes, and overwrites of bytes already written
// (the end-of-data field lies in the stub image, and is known only at the end).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const char* data, size_t size) = 0;
    virtual void Patch(uint64_t offset, const std::string& bytes) = 0;
    virtual uint64_t Position() const = 0;
    // Reads back up to `size` bytes already written at `offset`; fewer at the end.
    virtual size_t ReadBack(uint64_t offset, uint8_t* buffer, size_t size) = 0;
};

// Checks the whole description (names, main file, header items, options) without reading the
// payload; throws BuildError on the first problem.
void ValidatePlan(const ContainerPlan& plan);
// Writes the stub and the container into `sink`.
BuildSummary WriteContainer(const ContainerPlan& plan, ByteSink& sink);
// The whole output in memory.
std::string BuildContainer(const ContainerPlan& plan, BuildSummary* summary = nullptr);
// Writes the output file (through a temporary file beside it, renamed at the end, so that a
// refused build leaves no partial output), and the further disk files of a split payload.
BuildSummary WriteContainerFile(const ContainerPlan& plan, const std::filesystem::path& output);
// The files a plan writes for `output`, in order (one, or the launcher and its disks).
std::vector<std::filesystem::path> OutputFiles(const ContainerPlan& plan, const std::filesystem::path& output,
                                               size_t disks);

}  // namespace builder
