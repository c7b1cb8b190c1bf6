#include "builder/ContainerBuilder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "pack/ContainerChecksum.h"
#include "builder/WholeFile.h"
#include "pack/RecordName.h"
#include "util/Utils.h"

namespace builder {

namespace fs = std::filesystem;

// --- trailer --------------------------------------------------------------------------------

std::array<uint32_t, 9> ComputeSpaceRequired(const std::vector<uint64_t>& sizes)
{
    std::array<uint32_t, 9> result{};
    for (size_t k = 0; k < result.size(); ++k) {
        const uint64_t cluster = k == 0 ? 1 : (uint64_t{256} << k);
        uint64_t total = 0;
        for (const uint64_t size : sizes) {
            if (size > UINT32_MAX)
                throw BuildError("the payload needs more than 4294967295 bytes of space");
            total += (size + cluster - 1) / cluster * cluster;
            if (total > UINT32_MAX)
                throw BuildError("the payload needs more than 4294967295 bytes of space" +
                                 std::string(k == 0 ? "" : " on volumes with clusters of " +
                                                               std::to_string(cluster) + " bytes"));
        }
        result[k] = static_cast<uint32_t>(total);
    }
    return result;
}

namespace {

// The plan's flags as the trailer's flag byte.
uint8_t FlagsByte(const ContainerFlags& flags)
{
    return static_cast<uint8_t>((flags.showTempDriveInfo ? FlagShowTempDriveInfo : 0) |
                                (flags.nextDiskFollows ? FlagNextDiskFollows : 0) |
                                (flags.spanCopyToTemp ? FlagSpanCopyToTemp : 0) |
                                (flags.showExtractProgress ? FlagShowExtractProgress : 0) |
                                (flags.agentLogFile ? FlagAgentLogFile : 0));
}

void SetFlag(ContainerTrailer& trailer, ContainerFlag flag, bool on)
{
    trailer.Flags = static_cast<uint8_t>(on ? trailer.Flags | flag : trailer.Flags & ~flag);
}

}  // namespace

// --- building -------------------------------------------------------------------------------

namespace {

bool IsExecutableImage(const std::string& stub)
{
    return stub.size() >= kMinStubSize && stub[0] == 'M' && stub[1] == 'Z' && stub[PeSignatureOffset] == 'P' &&
           stub[PeSignatureOffset + 1] == 'E';
}

std::string EndOfDataBytes(uint64_t endOfData)
{
    std::string bytes;
    PutU32LE(bytes, static_cast<uint32_t>(endOfData >> 32));        // high word first
    PutU32LE(bytes, static_cast<uint32_t>(endOfData & 0xFFFFFFFF));
    return bytes;
}

const PayloadFile* FindMain(const ContainerPlan& plan)
{
    if (!plan.mainFile)
        return nullptr;
    const std::string wanted = NormaliseName(*plan.mainFile);
    for (const auto& file : plan.files)
        if (SameText(file.name, wanted))
            return &file;
    return nullptr;
}

std::string LoadStub(const ContainerPlan& plan)
{
    std::string stub = plan.stubBytes ? *plan.stubBytes : ReadWholeFile(plan.stubPath, "stub");
    const std::string what = plan.stubBytes ? std::string("the stub") : "stub " + PathText(plan.stubPath);
    if (stub.size() < kMinStubSize)
        throw BuildError(what + " has " + std::to_string(stub.size()) +
                         " bytes; a stub executable has at least 258");
    if (stub.size() > UINT32_MAX)
        throw BuildError(what + " is larger than 4294967295 bytes");
    return stub;
}

// The value of the trailer's checksum field, computed as the stub will check it: the 32-bit
// words of the written container up to just before the trailer, from offset 512 when the
// end-of-data field is set (the field itself is left out). Everything the sum covers is written
// by now; the trailer about to follow only closes it. A container over 50 MB is never compared,
// which the stored value 1234 says plainly.
uint32_t ChecksumField(const ContainerPlan& plan, ByteSink& written, uint64_t endOfData, bool executable)
{
    if (plan.checksum)
        return *plan.checksum;
    const uint64_t trailerStart = written.Position();
    if (trailerStart + TrailerSize + plan.trailingBytes > static_cast<uint64_t>(ChecksumSizeLimit))
        return ChecksumAcceptAny;
    const int64_t start = executable && (endOfData & 0xFFFFFFFF) != 0 ? 512 : 0;
    const ChecksumReader read = [&written](int64_t position, uint8_t* buffer, size_t n) {
        return written.ReadBack(static_cast<uint64_t>(position), buffer, n);
    };
    return ChecksumOfRegion(read, start, static_cast<int64_t>(trailerStart) - start);
}

// Reads a payload file piece by piece, so that a large file is never held in memory whole.
class PieceReader {
public:
    PieceReader(const PayloadFile& file, uint64_t expectedSize)
        : file_(file), remaining_(expectedSize), in_(file.source, std::ios::binary)
    {
        if (!in_)
            throw BuildError("cannot open payload file " + PathText(file.source));
    }

    uint64_t Remaining() const { return remaining_; }

    void Read(std::string& piece, size_t size)
    {
        piece.resize(size);
        in_.read(piece.data(), static_cast<std::streamsize>(size));
        if (static_cast<size_t>(in_.gcount()) != size)
            throw BuildError("payload file " + PathText(file_.source) +
                             " became shorter while it was read");
        remaining_ -= size;
    }

private:
    const PayloadFile& file_;
    uint64_t remaining_;
    std::ifstream in_;
};

class MemorySink : public ByteSink {
public:
    void Write(const char* data, size_t size) override { bytes_.append(data, size); }
    void Patch(uint64_t offset, const std::string& bytes) override
    {
        bytes_.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    }
    uint64_t Position() const override { return bytes_.size(); }
    size_t ReadBack(uint64_t offset, uint8_t* buffer, size_t size) override
    {
        if (offset >= bytes_.size())
            return 0;
        const size_t n = std::min<size_t>(size, bytes_.size() - static_cast<size_t>(offset));
        std::copy_n(bytes_.data() + offset, n, reinterpret_cast<char*>(buffer));
        return n;
    }
    std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(const fs::path& path)
        : path_(path), out_(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
    {
        if (!out_)
            throw BuildError("cannot create " + PathText(path));
    }
    void Write(const char* data, size_t size) override
    {
        out_.write(data, static_cast<std::streamsize>(size));
        Check();
        position_ += size;
    }
    void Patch(uint64_t offset, const std::string& bytes) override
    {
        out_.seekp(static_cast<std::streamoff>(offset));
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out_.seekp(static_cast<std::streamoff>(position_));
        Check();
    }
    uint64_t Position() const override { return position_; }
    size_t ReadBack(uint64_t offset, uint8_t* buffer, size_t size) override
    {
        if (offset >= position_)
            return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, position_ - offset));
        out_.flush();
        out_.seekg(static_cast<std::streamoff>(offset));
        out_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
        const size_t got = static_cast<size_t>(out_.gcount());
        out_.clear();
        out_.seekp(static_cast<std::streamoff>(position_));
        Check();
        return got;
    }
    void Close()
    {
        out_.close();
        Check();
    }

private:
    void Check()
    {
        if (!out_)
            throw BuildError("cannot write " + PathText(path_));
    }
    fs::path path_;
    std::fstream out_;
    uint64_t position_ = 0;
};

// Removes a temporary output file unless the build got to the point of renaming it.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
    ~TempFileGuard()
    {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void Release() { path_.clear(); }

private:
    fs::path path_;
};

}  // namespace

void ValidatePlan(const ContainerPlan& plan)
{
    if (plan.level < 0 || plan.level > 9)
        throw BuildError("the compression level must be 0 to 9, not " + std::to_string(plan.level));
    if (plan.trailingBytes > 0 && !plan.writeEndOfData)
        throw BuildError("trailing bytes need the end-of-data field; drop --no-end-of-data");
    if (plan.files.size() > UINT32_MAX)
        throw BuildError("too many payload files");

    std::set<std::string> seen;
    for (const auto& file : plan.files) {
        if (file.name != NormaliseName(file.name))
            throw BuildError("payload file name " + Quoted(file.name) + " must use '\\' as separator");
        const std::string problem = RecordNameProblem(file.name);
        if (!problem.empty())
            throw BuildError("payload file name " + Quoted(file.name) + " refused: " + problem);
        // Windows file names ignore letter case: two such records would land in one file.
        if (!seen.insert(UpperCase(file.name)).second)
            throw BuildError("payload file name " + Quoted(file.name) + " appears twice");
    }
    if (plan.mainFile) {
        if (!FindMain(plan))
            throw BuildError("main file " + Quoted(*plan.mainFile) + " is not among the payload files");
        if (plan.mainArgs.find_first_of(std::string("|\0", 2)) != std::string::npos)
            throw BuildError("--main-args must not contain '|': " + Quoted(plan.mainArgs));
    } else if (!plan.mainArgs.empty()) {
        throw BuildError("main file arguments given without a main file");
    }
    if (plan.download) {
        BuildDownloadList(*plan.download);
    }
    BuildUpdateList(plan.update);
    BuildLanguageTable(plan.languages);
}

namespace {

// Sizes are taken once, before writing, so that the space table and the records agree.
std::vector<uint64_t> PayloadSizes(const ContainerPlan& plan)
{
    std::vector<uint64_t> sizes;
    for (const auto& file : plan.files) {
        std::error_code ec;
        if (!fs::is_regular_file(file.source, ec))
            throw BuildError("payload file not found: " + PathText(file.source));
        const uint64_t size = fs::file_size(file.source, ec);
        if (ec)
            throw BuildError("cannot read the size of " + PathText(file.source) + ": " + ec.message());
        if (size > kMaxFieldLength)
            throw BuildError("payload file " + PathText(file.source) +
                             " is larger than 2147483647 bytes");
        sizes.push_back(size);
    }
    return sizes;
}

void WriteHeaderStrings(const std::vector<std::string>& headers, ByteSink& sink)
{
    for (const auto& header : headers) {
        std::string count;
        PutU32LE(count, static_cast<uint32_t>(header.size()));
        sink.Write(count.data(), count.size());
        sink.Write(header.data(), header.size());
    }
}

// Writes the records of every payload file and returns their number. Each file is read in
// pieces of at most the piece size, one record per piece, all with the same descriptor: the
// stub appends a record to the file it names when that file exists already. A setup spread
// over several disk files would cut this sequence between records, each disk file being a
// container of its own.
uint64_t RecordPieceLimit(const ContainerPlan& plan)
{
    return plan.chunkSize > 0 ? std::min(kMaxRecordContent, plan.chunkSize) : kMaxRecordContent;
}

// The number of file records the payload makes: one per piece, and one for an empty file.
uint32_t CountRecords(const ContainerPlan& plan, const std::vector<uint64_t>& sizes)
{
    const uint64_t limit = RecordPieceLimit(plan);
    uint64_t records = 0;
    for (const uint64_t size : sizes)
        records += size == 0 ? 1 : (size + limit - 1) / limit;
    if (records > UINT32_MAX)
        throw BuildError("too many file records");
    return static_cast<uint32_t>(records);
}

// Hands every encoded record to `take`, file by file, piece by piece.
void ForEachRecord(const ContainerPlan& plan, const std::vector<uint64_t>& sizes,
                   const std::function<void(const std::string&)>& take)
{
    const PayloadFile* mainFile = FindMain(plan);
    const uint64_t pieceLimit = RecordPieceLimit(plan);
    std::string piece;
    for (size_t i = 0; i < plan.files.size(); ++i) {
        const PayloadFile& file = plan.files[i];
        const uint32_t stamp = plan.dates ? FileDosDateTime(file.source) : 0;
        const std::string descriptor = Descriptor(file.name, stamp, &file == mainFile, plan.mainArgs);
        PieceReader reader(file, sizes[i]);
        // An empty file still gets its one record, which creates it.
        do {
            reader.Read(piece, static_cast<size_t>(std::min(reader.Remaining(), pieceLimit)));
            take(EncodeRecord(descriptor, piece.data(), piece.size(), plan.store, plan.level));
        } while (reader.Remaining() > 0);
    }
}

// Stands in for a certificate table added after the build. The pattern avoids zeros so that a
// reader ignoring the end-of-data field would not find a plausible trailer length.
void WriteFiller(uint64_t size, ByteSink& sink)
{
    std::string filler;
    for (uint64_t left = size; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, 65536));
        filler.assign(n, '\xA5');
        sink.Write(filler.data(), filler.size());
        left -= n;
    }
}

}  // namespace

namespace {

// What every container of a build shares: the stub, the header strings and the trailer fields
// that describe the whole payload.
struct ContainerParts {
    std::string stub;
    bool executable = false;
    std::vector<std::string> headers;
    std::vector<uint64_t> sizes;
    ContainerTrailer trailer = NewTrailer();
};

ContainerParts PrepareContainer(const ContainerPlan& plan)
{
    ValidatePlan(plan);
    ContainerParts parts;
    parts.stub = LoadStub(plan);
    parts.executable = IsExecutableImage(parts.stub);
    if (parts.executable) {
        // A nonzero field means the stub already carries a container (or uses these bytes
        // for something else): appending a second one would hide or damage it.
        if (parts.stub.compare(EndOfDataOffset, 8, std::string(8, '\0')) != 0)
            throw BuildError("the stub's end-of-data field (bytes 248-255) is not zero; is it an "
                             "already built setup?");
    } else if (plan.trailingBytes > 0) {
        throw BuildError("trailing bytes need the end-of-data field, which only an executable "
                         "stub (MZ at 0, PE at 256) has");
    }
    parts.headers = {BuildLanguageTable(plan.languages), BuildUpdateList(plan.update, plan.updateKeys)};
    if (plan.download)
        parts.headers.push_back(BuildDownloadList(*plan.download, plan.downloadKeys));
    parts.sizes = PayloadSizes(plan);
    parts.trailer.SpaceRequired = ComputeSpaceRequired(parts.sizes);
    parts.trailer.HeaderCount = plan.headerCountByte.value_or(static_cast<uint8_t>(parts.headers.size()));
    parts.trailer.Flags = FlagsByte(plan.flags);
    parts.trailer.InternetSetup = plan.roles.internetSetup ? 1 : 0;
    parts.trailer.ConfirmDownload = plan.roles.confirmDownload ? 1 : 0;
    parts.trailer.InstallAgent = plan.roles.installAgent ? 1 : 0;
    parts.trailer.ThisIs_AutoUpdateProg = plan.roles.autoUpdateAgent ? 1 : 0;
    parts.trailer.FilesCount = CountRecords(plan, parts.sizes);
    return parts;
}

// Starts one container: the stub image (when it has one) and the header strings.
void BeginContainer(const ContainerParts& parts, bool withStub, ByteSink& sink)
{
    if (withStub)
        sink.Write(parts.stub.data(), parts.stub.size());
    WriteHeaderStrings(parts.headers, sink);
}

// Closes one container: the end-of-data field, the checksum over what was written, the trailer
// and the filler after it.
BuildSummary FinishContainer(const ContainerPlan& plan, const ContainerParts& parts, bool withStub,
                             ContainerTrailer trailer, ByteSink& sink)
{
    BuildSummary summary;
    summary.headerOffset = withStub ? parts.stub.size() : 0;
    summary.headerCount = static_cast<uint32_t>(parts.headers.size());
    summary.fileRecords = trailer.FilesCount;
    trailer.HeaderOffset = static_cast<uint32_t>(summary.headerOffset);
    const bool executable = withStub && parts.executable;
    // The field is written even when it stays 0, which tells the stub that the trailer ends
    // the file. It goes in before the checksum, which covers the stub image.
    if (executable) {
        const uint64_t endOfData = plan.writeEndOfData ? sink.Position() + TrailerSize : 0;
        sink.Patch(EndOfDataOffset, EndOfDataBytes(endOfData));
        summary.endOfData = endOfData;
    }
    trailer.Checksum = ChecksumField(plan, sink, summary.endOfData, executable);
    summary.checksum = trailer.Checksum;
    const std::array<uint8_t, TrailerSize> trailerBytes = EncodeTrailer(trailer);
    sink.Write(reinterpret_cast<const char*>(trailerBytes.data()), trailerBytes.size());
    if (executable)
        WriteFiller(plan.trailingBytes, sink);
    summary.outputSize = sink.Position();
    return summary;
}

// A file written through a temporary name beside it, renamed when complete.
class OutputFile {
public:
    explicit OutputFile(fs::path path) : path_(std::move(path)), temp_(path_.string() + ".part"), guard_(temp_),
                                         sink_(temp_) {}
    ByteSink& Sink() { return sink_; }
    void Commit()
    {
        sink_.Close();
        std::error_code ec;
        fs::rename(temp_, path_, ec);
        if (ec)
            throw BuildError("cannot rename " + PathText(temp_) + " to " + PathText(path_) + ": " + ec.message());
        guard_.Release();
    }

private:
    fs::path path_;
    fs::path temp_;
    TempFileGuard guard_;
    FileSink sink_;
};

void CheckOutputPath(const ContainerPlan& plan, const fs::path& output)
{
    std::error_code ec;
    if (output.empty())
        throw BuildError("no output file given");
    if (fs::is_directory(output, ec))
        throw BuildError("output " + PathText(output) + " is a folder");
    const fs::path folder = output.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw BuildError("output folder not found: " + PathText(folder));
    if (!plan.stubBytes && fs::exists(output, ec) && fs::equivalent(output, plan.stubPath, ec))
        throw BuildError("output " + PathText(output) + " is the stub itself");
    for (const auto& file : plan.files)
        if (fs::exists(output, ec) && fs::equivalent(output, file.source, ec))
            throw BuildError("output " + PathText(output) + " is one of the payload files");
}

// A payload split over disk files: records go to the current disk until the next one would
// pass the disk size; each disk is finished (NextDiskFollows set) when the next one starts.
BuildSummary WriteSpannedFiles(const ContainerPlan& plan, const fs::path& output)
{
    const ContainerParts parts = PrepareContainer(plan);
    BuildSummary first;
    uint32_t disks = 0;
    if (plan.separateLauncher) {
        // The launcher runs from the first disk and copies itself to the temporary folder before
        // unpacking, so that the disk can be changed; it carries no payload itself.
        OutputFile launcher(output);
        BeginContainer(parts, true, launcher.Sink());
        ContainerTrailer trailer = parts.trailer;
        SetFlag(trailer, FlagSpanCopyToTemp, true);
        SetFlag(trailer, FlagNextDiskFollows, false);
        trailer.FilesCount = 0;
        first = FinishContainer(plan, parts, true, trailer, launcher.Sink());
        launcher.Commit();
    }

    std::unique_ptr<OutputFile> disk;
    uint64_t recordsOnDisk = 0;
    const auto diskPath = [&](uint32_t number) {
        return OutputFiles(plan, output, number).back();
    };
    const auto startDisk = [&] {
        ++disks;
        disk = std::make_unique<OutputFile>(diskPath(disks));
        BeginContainer(parts, disks == 1, disk->Sink());
        recordsOnDisk = 0;
    };
    const auto finishDisk = [&](bool more) {
        ContainerTrailer trailer = parts.trailer;
        SetFlag(trailer, FlagNextDiskFollows, more);
        const BuildSummary summary = FinishContainer(plan, parts, disks == 1, trailer, disk->Sink());
        if (disks == 1 && !plan.separateLauncher)
            first = summary;
        disk->Commit();
        disk.reset();
    };
    startDisk();
    ForEachRecord(plan, parts.sizes, [&](const std::string& record) {
        if (recordsOnDisk > 0 && disk->Sink().Position() + record.size() + TrailerSize > plan.diskSize) {
            finishDisk(true);
            startDisk();
        }
        disk->Sink().Write(record.data(), record.size());
        ++recordsOnDisk;
    });
    finishDisk(false);
    first.disks = disks;
    first.fileRecords = parts.trailer.FilesCount;
    return first;
}

}  // namespace

BuildSummary WriteContainer(const ContainerPlan& plan, ByteSink& sink)
{
    if (plan.diskSize > 0)
        throw BuildError("a payload split over disk files is written with WriteContainerFile");
    const ContainerParts parts = PrepareContainer(plan);
    BeginContainer(parts, true, sink);
    ForEachRecord(plan, parts.sizes, [&sink](const std::string& record) { sink.Write(record.data(), record.size()); });
    return FinishContainer(plan, parts, true, parts.trailer, sink);
}

std::vector<fs::path> OutputFiles(const ContainerPlan& plan, const fs::path& output, size_t disks)
{
    std::vector<fs::path> files;
    if (plan.diskSize == 0)
        return {output};
    if (plan.separateLauncher)
        files.push_back(output);
    for (size_t k = 1; k <= disks; ++k) {
        if (k == 1 && !plan.separateLauncher) {
            files.push_back(output);
            continue;
        }
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03u", static_cast<unsigned>(k));
        files.push_back(output.string() + suffix);
    }
    return files;
}

std::string BuildContainer(const ContainerPlan& plan, BuildSummary* summary)
{
    MemorySink sink;
    const BuildSummary result = WriteContainer(plan, sink);
    if (summary)
        *summary = result;
    return sink.Take();
}

BuildSummary WriteContainerFile(const ContainerPlan& plan, const fs::path& output)
{
    CheckOutputPath(plan, output);
    if (plan.diskSize > 0)
        return WriteSpannedFiles(plan, output);
    OutputFile file(output);
    const BuildSummary summary = WriteContainer(plan, file.Sink());
    file.Commit();
    return summary;
}

}  // namespace builder
