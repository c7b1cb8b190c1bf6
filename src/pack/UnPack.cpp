#include <windows.h>

#include "pack/UnPack.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "pack/ContainerChecksum.h"
#include "pack/PackX.h"
#include "pack/RecordName.h"
#include "ui/MarkupText.h"
#include "ui/UMsgBox.h"
#include "util/BinFile.h"
#include "util/Files.h"
#include "util/Handles.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

constexpr size_t kPiece = 65536;

// The state of the unpacking under way (none outside UnpackPayload).
struct UnpackRun {
    // Failed writes of this unpacking: only the first one is told, so that a full disk gives one
    // message instead of one per file; a later unpacking in the same process tells its own.
    int failedWrites = 0;
    // The first trouble of the unpacking, as the user is told it.
    std::string error;
    // The user closed the window during the unpacking: it stops after the piece in hand.
    bool stopRequested = false;
};
UnpackRun* g_run = nullptr;

bool StopRequested()
{
    return g_run && g_run->stopRequested;
}

// Keeps the first trouble's text for the result.
void NoteTrouble(const std::string& text)
{
    if (g_run && g_run->error.empty())
        g_run->error = text;
}

constexpr uint64_t kCloseAsideBytes = 8 * 1024 * 1024;

// Appends one record's content to its target file, remembering the first failure.
class TargetWriter {
public:
    explicit TargetWriter(const std::string& target)
        : target_(target),
          file_(CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        LARGE_INTEGER zero{};
        if (!file_ || !SetFilePointerEx(file_.Get(), zero, nullptr, FILE_END))
            Fail();
    }

    void Write(const char* data, size_t size)
    {
        written_ += size;
        if (failed_)
            return;
        DWORD done = 0;
        if (!WriteFile(file_.Get(), data, static_cast<DWORD>(size), &done, nullptr) || done != size)
            Fail();
    }

    // Closes the file, dating it when everything was written. True when it was.
    bool Close(uint32_t dosDate)
    {
        if (!failed_ && dosDate != 0)
            SetFileDosDate(file_.Get(), dosDate);
        // A large file may take the system a while to close: the window answers meanwhile. Small
        // ones, the most of a setup, close here (a thread for each would cost more than it saves).
        if (written_ >= kCloseAsideBytes)
            CloseFileAnswering(file_.Release());
        else
            file_.Reset();
        return !failed_;
    }

    const std::string& ErrorText() const { return errorText_; }
    uint64_t Written() const { return written_; }

private:
    void Fail()
    {
        if (!failed_)
            errorText_ = LastErrorText();  // right away, before another call changes the code
        failed_ = true;
    }

    std::string target_;
    UniqueFile file_;
    bool failed_ = false;
    std::string errorText_;
    uint64_t written_ = 0;
};

void ReportFailedWrite(const std::string& target, const std::string& details)
{
    if (g_run && ++g_run->failedWrites == 1)
        NoteTrouble(target + "<P><P>Unable to save Extracted File!<P><P>" + details);
}

// One file record: streams its body through the inflater (when packed) and the descriptor split
// into the target file. `mainFile` is set when the record marks the main file. `contentLeft` is
// what the payload may still deliver; false when the record went beyond it (then only what fits
// has been written).
bool UnpackRecord(BinFile& file, int64_t bodyLength, bool packed, const std::string& destFolder,
                  const ProgressFn& progress, std::string& mainFile, uint64_t& contentLeft)
{
    if (StopRequested())
        return false;  // no further record is begun
    std::unique_ptr<TargetWriter> writer;
    std::string target;
    std::string refused;
    FileDescriptor descriptor;
    RecordBodySplitter splitter(
        [&](const std::string& text) {
            if (text.empty())
                return;  // an empty descriptor marks no file
            descriptor = ParseDescriptor(text);
            if (!descriptor.mainText.empty())
                mainFile = descriptor.mainText;
            target = destFolder + "\\" + descriptor.name;
            refused = RecordNameProblem(descriptor.name);
            if (!refused.empty())
                return;  // never written: the name would land outside the folder or on a device
            if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
                progress(1, 0, 0, 0);
                // Names may hold folders; they are made inside the destination only.
                const size_t cut = target.find_last_of("\\/");
                ForceDirectories(target.substr(0, cut));
            }
            writer = std::make_unique<TargetWriter>(target);
        },
        [&](const char* data, size_t size) {
            if (writer)
                writer->Write(data, size);
        },
        contentLeft);

    const bool withinDeclared = StreamRecordBody([&file](char* buffer, size_t n) { return ReadBlock(file, buffer, n); },
                                                 bodyLength, packed, splitter, kPiece, StopRequested);
    contentLeft -= splitter.ContentSize();
    if (!withinDeclared) {
        if (writer)
            writer->Close(0);
        return false;
    }

    if (!refused.empty()) {
        ReportFailedWrite(target, "The file name is not allowed: " + refused + ".");
        return true;
    }
    if (!writer)
        return true;
    if (!writer->Close(descriptor.dosDate))
        ReportFailedWrite(target, ExtractErrorDetailsText(writer->ErrorText(), writer->Written(),
                                                          FileSizeByName(target), DiskFreeBytes(target)));
    return true;
}

// The executable image and header strings of disk 1, marked as a payload-free agent.
void WriteAgentCopy(BinFile& file, const std::string& containerFile, uint64_t headerEnd, const std::string& destFolder,
                    const std::string& agentName)
{
    ContainerTrailer trailer;
    if (headerEnd == 0 || !ReadTrailer("", &file, trailer) || !RecordNameProblem(agentName).empty())
        return;
    std::string image(static_cast<size_t>(headerEnd), '\0');
    if (!file.ReadAt(0, image.data(), image.size()))
        return;
    if (image.size() >= static_cast<size_t>(EndOfDataOffset) + 8)
        PutLE32(reinterpret_cast<uint8_t*>(&image[static_cast<size_t>(EndOfDataOffset) + 4]), 0);
    trailer.ThisIs_AutoUpdateProg = 1;
    trailer.TrailerLength = TrailerSize;
    const auto raw = EncodeTrailer(trailer);
    image.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    const std::string path = destFolder + "\\" + agentName;
    WriteTextFile(path, image, FileDosDate(containerFile), false);
    TracePid(" New AU-Agent: " + path);
}

enum class DiskOutcome { Done, NoTrailer, BadChecksum, Damaged };

DiskOutcome UnpackDisk(const std::string& current, int disk, const std::string& destFolder,
                       const std::string& agentExeName, const ProgressFn& progress,
                       ContainerTrailer& trailer, std::string& mainFile, uint64_t& contentLeft)
{
    int64_t trailerStart = 0;
    BinFile file(current);
    const bool located = ReadTrailer("", &file, trailer, &trailerStart);
    if (disk == 1)
        TraceLine("FileInfo.FilesCount=" + IntToStr(trailer.FilesCount));
    // A disk file without a trailer (cut short, or no setup file at all) holds nothing that
    // could be checked or read.
    if (!located)
        return DiskOutcome::NoTrailer;

    if (!ChecksumAccepted(ContainerChecksum(current, trailer.TrailerLength), trailer.Checksum))
        return DiskOutcome::BadChecksum;

    int64_t end = file.Size();
    if (IsExeFile("", &file)) {
        const uint64_t eod = ReadEndOfData(file);
        if (eod > 0)
            end = static_cast<int64_t>(eod);
    }
    TraceLine("FileLen=" + IntToStr(end));
    // The disk file of a setup that the chain needs: without its payload the setup is incomplete.
    if (trailer.Magic != ContainerMagic)
        return DiskOutcome::Damaged;

    int64_t position = trailer.HeaderOffset;
    if (disk == 1) {
        progress(0, trailer.FilesCount, 0, 1);
        contentLeft = DeclaredContentSize(trailer);
    }
    if (!ForceDirectories(destFolder)) {
        NoteTrouble(destFolder + "<P><P>Unable to create Directory!<P><P>" + LastErrorText());
        // This message says why every file will fail: no second one for the first of them.
        if (g_run)
            ++g_run->failedWrites;
    }

    RecordWalkCallbacks walk;
    walk.readAt = [&file](int64_t at, uint8_t* buffer, size_t n) { return file.ReadAt(at, buffer, n); };
    walk.beforeRecord = [] { DispatchPendingMessages(); };
    walk.fileRecord = [&](int64_t bodyStart, int64_t bodyLength, bool packed) {
        file.Seek(bodyStart);
        return UnpackRecord(file, bodyLength, packed, destFolder, progress, mainFile, contentLeft);
    };
    int64_t headerEnd = 0;
    if (WalkRecords(walk, position, trailerStart, end, trailer.HeaderCount, headerEnd) != RecordWalk::Done)
        return DiskOutcome::Damaged;

    if (disk == 1 && AgentCopyWanted(agentExeName, current))
        WriteAgentCopy(file, current, static_cast<uint64_t>(headerEnd), destFolder, AgentFileName(agentExeName));
    return DiskOutcome::Done;
}

// The file asked for as the next disk is there, and is not a disk of another setup. A file
// without a readable container is no other setup's: the unpacking finds it damaged.
bool DiskPresent(const std::string& path, const TGFileInfo& first)
{
    if (!FileReadable(path))
        return false;
    const TGFileInfo disk(path);
    if (disk.HasMagic() && !SameSetup(first, disk)) {
        TraceLine("Foreign disk file: " + path);
        return false;
    }
    return true;
}

}  // namespace

bool RequestUnpackStop()
{
    if (!g_run)
        return false;
    g_run->stopRequested = true;
    return true;
}

size_t ReadBlock(BinFile& file, char* buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const size_t piece = std::min(n - done, kPiece);
        const size_t got = file.Read(buffer + done, piece);
        done += got;
        DispatchPendingMessages();
        if (got < piece)
            break;
    }
    return done;
}

std::string ExtractErrorDetails(const std::string& fileName, uint64_t dataSize)
{
    return ExtractErrorDetailsText(LastErrorText(), dataSize, FileSizeByName(fileName), DiskFreeBytes(fileName));
}

UnpackResult UnpackPayload(const TGFileInfo& container, const std::string& destFolder, const std::string& agentExeName,
                           const ProgressFn& progress, const DiskPromptTexts& diskPrompt)
{
    const ULONGLONG started = GetTickCount64();
    const std::string& containerFile = container.FileName();
    const std::string base = DiskBaseName(containerFile);
    int disk = 1;
    UnpackResult result;
    UnpackRun run;
    // Made current for this unpacking, and no longer when it ends, a record that does not
    // inflate included.
    struct RunScope {
        UnpackRun* outer;
        ~RunScope() { g_run = outer; }
    } scope{std::exchange(g_run, &run)};
    uint64_t contentLeft = UINT64_MAX;
    progress(0, 0, 0, 1);

    // Every further disk must carry the header strings of the first.
    std::string current = containerFile;
    ContainerTrailer trailer;
    try {
        for (;;) {
            // A missing first disk file (a later one was waited for at the prompt).
            if (!FileReadable(current))
                break;
            const DiskOutcome outcome =
                UnpackDisk(current, disk, destFolder, agentExeName, progress, trailer, result.mainFile, contentLeft);
            // Stopped by the user: the record in hand is cut short, which is no damage to report.
            if (run.stopRequested) {
                TraceLine("Unpacking stopped: " + current);
                result.outcome = UnpackOutcome::Incomplete;
                break;
            }
            if (outcome == DiskOutcome::BadChecksum) {
                result.outcome = UnpackOutcome::BadChecksum;
                break;
            }
            // A first disk file without a trailer (cut short, or no setup file at all) holds no
            // container; a later one breaks the chain of a setup that has one.
            if (outcome == DiskOutcome::NoTrailer && disk == 1)
                break;
            if (outcome != DiskOutcome::Done) {
                result.outcome = UnpackOutcome::Damaged;
                NoteTrouble(current + "<P><P>Unable to read the Setup File: it is damaged or incomplete!");
                break;
            }
            if (!(trailer.Flags & FlagNextDiskFollows)) {
                result.outcome = UnpackOutcome::Whole;
                break;
            }
            AutoPlayCancelMessage(true);
            ++disk;
            current = DiskFileName(base, disk);
            // Another setup's disk is no answer to the prompt: it is asked for again, as a missing one.
            bool carryOn = true;
            if (diskPrompt.forcePrompt || !DiskPresent(current, container)) {
                EjectCD(current);
                const std::string prompt = ReplaceText(diskPrompt.prompt, "<DISK_NUM>", IntToStr(disk));
                do {
                    const bool ok =
                        AskOkCancel(0, prompt, diskPrompt.caption, diskPrompt.buttons, diskPrompt.charset);
                    WaitPumping(0, 500);
                    if (!ok || run.stopRequested) {
                        carryOn = false;
                        break;
                    }
                } while (!DiskPresent(current, container));
            }
            progress(1, 0, 0, 0);
            if (!carryOn) {
                result.outcome = UnpackOutcome::Incomplete;
                break;
            }
        }
    } catch (const std::exception& e) {
        // A record that does not inflate (EZLibError, with zlib's text) or anything else that
        // stops the unpacking half-way.
        result.outcome = UnpackOutcome::NotInflated;
        run.error = containerFile + "<P><P>Unable to extract the Setup File!<P><P>" + e.what();
    } catch (...) {
        result.outcome = UnpackOutcome::NotInflated;
        run.error = containerFile + "<P><P>Unable to extract the Setup File!<P><P>Unknown error";
    }

    // A file that could not be written leaves the setup incomplete as much as a missing disk:
    // nothing may be started on it.
    if (result.outcome == UnpackOutcome::Whole && (run.failedWrites != 0 || run.stopRequested))
        result.outcome = UnpackOutcome::Incomplete;
    if (result.outcome != UnpackOutcome::Whole)
        result.mainFile.clear();
    // A failed checksum and a missing container are the caller's to tell in the setup's words.
    if (result.outcome != UnpackOutcome::BadChecksum && result.outcome != UnpackOutcome::NoContainer)
        result.error = run.error;
    TraceLine("UnCompressTime: " + IntToStr(static_cast<int64_t>(GetTickCount64() - started)) + " MS");
    TraceLine("");
    WaitPumping(0, 500);
    return result;
}

void TellUnpackResult(const UnpackResult& result, const TGFileInfo& container)
{
    std::string text = result.error;
    if (result.outcome == UnpackOutcome::NoContainer || result.outcome == UnpackOutcome::BadChecksum)
        text = container.LangString("s7", "Bad CRC!<P>This indicates that your setup file might be corrupted...");
    if (result.outcome != UnpackOutcome::Whole && !text.empty())
        ShowError(0, text, container.LangString("Error", "Error"), container.LangString("BtnText", DefaultButtonTexts),
                  container.LangCharset());
}
