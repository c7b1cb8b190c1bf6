#include <windows.h>

#include "autoupdate/DeltaUpdate.h"

#include <algorithm>

#include "autoupdate/DeltaRules.h"
#include "autoupdate/DownloadFileAU.h"
#include "autoupdate/StubAURules.h"
#include "autoupdate/StubGlob.h"
#include "inet/InetHTTP.h"
#include "pack/OwnContainer.h"
#include "pack/PackToken.h"
#include "pack/PackX.h"
#include "pack/Vcdiff.h"
#include "ui/StubFace.h"
#include "util/FileHash.h"
#include "util/Files.h"
#include "util/HashText.h"
#include "util/HeldFile.h"
#include "util/Handles.h"
#include "util/PathText.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

// The three files of a rebuilding, and the bar that shows it in hundredths.
struct Rebuild {
    HANDLE patch = nullptr;
    HANDLE base = nullptr;
    HANDLE target = nullptr;
    uint64_t expected = 1;
    int64_t drawn = 0;
    // The digest of the rebuilt setup, taken of the very bytes written through the held handle
    // that nobody else may write through: no second reading of 100 MB.
    Sha256Stream written;
};

bool ReadExactly(HANDLE file, uint8_t* buffer, size_t size)
{
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(file, buffer, piece, &read, nullptr) || read == 0)
            return false;
        buffer += read;
        size -= read;
    }
    return true;
}

int64_t ReadPatch(void* context, uint8_t* buffer, size_t size)
{
    DWORD read = 0;
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    if (!ReadFile(static_cast<Rebuild*>(context)->patch, buffer, piece, &read, nullptr))
        return -1;
    return read;
}

bool ReadBase(void* context, uint64_t offset, uint8_t* buffer, size_t size)
{
    const HANDLE base = static_cast<Rebuild*>(context)->base;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(base, at, nullptr, FILE_BEGIN) && ReadExactly(base, buffer, size);
}

// One window's bytes hashed on a thread of their own while this one writes them: the two take
// about as long as each other, and the machine has a second core for one of them.
struct HashJob {
    Sha256Stream* hash;
    const uint8_t* data;
    size_t size;
};

DWORD WINAPI HashWindow(void* context)
{
    const HashJob& job = *static_cast<HashJob*>(context);
    job.hash->Add(job.data, job.size);
    return 0;
}

bool WriteTarget(void* context, const uint8_t* data, size_t size)
{
    Rebuild& rebuild = *static_cast<Rebuild*>(context);
    const HANDLE target = rebuild.target;
    HashJob job{&rebuild.written, data, size};
    // The window stays as it is until this call returns, and the hash is waited for before then.
    const UniqueKernelHandle hashing(CreateThread(nullptr, 0, HashWindow, &job, 0, nullptr));
    if (!hashing)
        HashWindow(&job);
    bool ok = true;
    while (ok && size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(target, data, piece, &written, nullptr) && written == piece;
        data += piece;
        size -= piece;
    }
    if (hashing)
        WaitForSingleObject(hashing.Get(), INFINITE);
    return ok;
}

void ShowRebuilding(void* context, uint64_t written)
{
    Rebuild& rebuild = *static_cast<Rebuild*>(context);
    const int64_t share = static_cast<int64_t>(std::min<uint64_t>(written, rebuild.expected) * 100 / rebuild.expected);
    for (; rebuild.drawn < share; ++rebuild.drawn)
        StubProgress(1, 0, 0, 0);
    DispatchPendingMessages();
}

bool Rewind(HANDLE file)
{
    LARGE_INTEGER start{};
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE;
}

std::string BasePath()
{
    return ExeFolder(true) + AgentBaseFileName(OwnFileInfo().AgentExeName());
}

// What identifies the held base on disk for its recorded digest: its size and its last write.
std::string BaseIdentity(const HeldFile& base)
{
    FILETIME written{};
    if (!base.IsOpen() || !GetFileTime(base.Get(), nullptr, nullptr, &written))
        return std::string();
    const uint64_t time = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return IntToStr(base.Size()) + ":" + IntToStr(static_cast<int64_t>(time)) + ":";
}

// The base's digest: the one recorded when the agent kept it, while the file is still the one it
// was taken of, else computed (and recorded). A base changed behind the record's back cannot do
// harm: the rebuilt setup must still have the published digest.
std::string BaseDigest(const HeldFile& base)
{
    if (!base.IsOpen())
        return std::string();
    const std::string identity = BaseIdentity(base);
    const std::string record = BaseDigestRecord();
    if (!identity.empty() && record.size() == identity.size() + 64 && record.compare(0, identity.size(), identity) == 0)
        return record.substr(identity.size());
    const std::string digest = base.Sha256();
    if (!identity.empty() && digest.size() == 64)
        WriteBaseDigestRecord(identity + digest);
    return digest;
}

std::vector<PublishedPatch> PatchesOfTheInfoFile()
{
    return PublishedPatches(NewSetupValue);
}

// The road itself; an empty text when the new setup is in `setup`, else the reason.
std::string TakeTheRoad(HeldFile& setup, const DeltaChoice& choice, HeldFile& base)
{
    const PublishedPatch& patch = *choice.patch;
    LogLine("Delta: base found, patch " + patch.file + " (" + IntToStr(static_cast<int64_t>(patch.size)) + " bytes)");
    TraceLine(" ==== Delta: patch " + patch.file);

    std::string error;
    HeldFile patchFile;
    if (!DownloadFileAU(DownloadURL_UPDATE(), patch.file, KindPatchFile, error, nullptr, &patchFile, &patch))
        return "the patch did not arrive (" + (error.empty() ? std::string("not found") : error) + ")";
    // The patch served its purpose whatever comes of it: it goes with this road.
    struct PatchGoes {
        HeldFile& file;
        ~PatchGoes()
        {
            if (!FoundInPlace(DownloadURL_UPDATE(), file.Path()))
                file.Delete();
            file.Close();
        }
    } patchGoes{patchFile};

    const std::string localPath = ExeFolder(true) + FileNamePart(NameOfUpdateFile());
    const std::string temporary = localPath + ".0";  // a name the clean-up of partial downloads knows
    HeldFile target(OpenTransferFile(temporary), temporary);
    if (!target.IsOpen())
        return "the rebuilt setup cannot be written (" + LastErrorText() + ")";

    Rebuild rebuild;
    rebuild.patch = patchFile.Get();
    rebuild.base = base.Get();
    rebuild.target = target.Get();
    const uint64_t limit = PublishedDownloadLimit(SizeOfUpdateFile());
    rebuild.expected = SizeOfUpdateFile() > 0 ? static_cast<uint64_t>(SizeOfUpdateFile()) : 1;
    VcdiffIo io;
    io.context = &rebuild;
    io.readPatch = ReadPatch;
    io.readBase = ReadBase;
    io.writeTarget = WriteTarget;
    io.progress = ShowRebuilding;
    StubProgress(0, 100, 0, 1);
    const VcdiffOutcome outcome = Rewind(rebuild.patch)
                                      ? ApplyVcdiff(io, static_cast<uint64_t>(base.Size()), limit)
                                      : VcdiffOutcome{false, "the patch cannot be read", 0};
    StubProgress(2, 0, 0, 0);
    std::string reason;
    if (!outcome.ok)
        reason = "the patch does not apply (" + outcome.reason + ")";
    // The rebuilt file is judged by the bytes written through the handle that holds it.
    else if (!Sha256Accepts(SHA256OfUpdateFile(), rebuild.written.Finish()))
        reason = "the rebuilt setup does not match SHA256OfUpdateFile";
    else if (!UpdateTokenMatches(OwnFileInfo(), target.Path(), TokenKindSetup))
        reason = "the rebuilt setup does not carry the update token";
    else if (!target.MoveTo(localPath))
        reason = "the rebuilt setup cannot be saved as " + localPath + " (" + LastErrorText() + ")";
    if (!reason.empty()) {
        target.Delete();
        return reason;
    }
    setup = std::move(target);
    return std::string();
}

}  // namespace

bool RebuildUpdateFromPatch(HeldFile& setup)
{
    const std::vector<PublishedPatch> patches = PatchesOfTheInfoFile();
    if (patches.empty())
        return false;
    // The base is held for reading until the road ends: nobody may change it under the rebuilding.
    HeldFile base = FileExists(BasePath()) ? HeldFile::Open(BasePath(), false) : HeldFile();
    const DeltaChoice choice = ChoosePatch(patches, SHA256OfUpdateFile(), BaseDigest(base));
    std::string reason = choice.reason;
    if (choice.patch) {
        reason = TakeTheRoad(setup, choice, base);
        if (reason.empty()) {
            LogLine("Delta: applied, result verified");
            return true;
        }
    }
    LogLine("Delta: " + reason + "; downloading the full setup");
    return false;
}

void KeepUpdateAsBase(const HeldFile& setup)
{
    // Copied beside the agent under a temporary name first: a base cut short by a full disk must
    // not replace a whole one. A base whose digest no patch names is merely useless.
    const std::string base = BasePath();
    const std::string temporary = base + ".0";
    if (CopyFileA(setup.Path().c_str(), temporary.c_str(), FALSE) &&
        MoveFileExA(temporary.c_str(), base.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        LogLine("Delta: the installed setup is kept as the base for later patches");
        // The setup that ran had the published digest: the next update need not read 100 MB to
        // learn it again.
        const HeldFile kept = HeldFile::Open(base, false);
        const std::string digest = PublishedSha256(SHA256OfUpdateFile());
        WriteBaseDigestRecord(digest.size() == 64 && kept.IsOpen() ? BaseIdentity(kept) + digest : std::string());
    } else {
        DeleteFileA(temporary.c_str());
    }
    for (const PublishedPatch& patch : PatchesOfTheInfoFile())
        DeleteTemporaryDownloads(ExeFolder(true) + FileNamePart(patch.file));
}
