#include <windows.h>

#include "autoupdate/DownloadFileAU.h"

#include "autoupdate/DeltaRules.h"
#include "autoupdate/InfoSignature.h"
#include "autoupdate/StubAURules.h"
#include "autoupdate/StubAUState.h"
#include "autoupdate/StubGlob.h"
#include "inet/CommUtils.h"
#include "inet/InetHTTP.h"
#include "inet/UProgBar.h"
#include "pack/OwnContainer.h"
#include "pack/PackToken.h"
#include "pack/PackX.h"
#include "ui/StubFace.h"
#include "ui/UMsgBox.h"
#include "util/FileHash.h"
#include "util/Files.h"
#include "util/Handles.h"
#include "util/HashText.h"
#include "util/PathText.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

// The bars of a copy from a folder, which has no transfer to follow: ten steps of 300 ms.
void AnimateLocalCopy()
{
    StubProgress(0, 10, 0, 1);
    for (int step = 0; step < 10; ++step) {
        StubProgress(1, 0, 0, 0);
        WaitPumping(0, 300);
    }
    StubProgress(0, 0, 0, 1);
}

std::string DownloadLabel(uint8_t kind)
{
    switch (kind) {
    case KindInfoFile:
        return AutoUpdateText("s31", "Downloading INFO File...");
    case KindUpdateFile:
        return AutoUpdateText("s32", "Downloading UPDATE File...");
    default:
        return AutoUpdateText("s33", "Downloading INFORM File...");
    }
}

// Both names lead to one file (any spelling of the path, a short name, another way to the same
// folder): the same volume and the same file index.
bool SameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::string* names[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const UniqueFile file(CreateFileA(names[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file || !GetFileInformationByHandle(file.Get(), &info[i]))
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// A file from a folder, put beside the agent under a temporary name (`target` + ".0", a name the
// clean-up of partial downloads knows) and held there; a copy onto itself would fail, so a file
// found in the agent's own folder is taken as it lies (`inPlace`), held without the right to
// delete it.
HeldFile CopyBesideAgent(const std::string& source, const std::string& target, bool& inPlace)
{
    inPlace = SameFile(source, target);
    if (inPlace)
        return HeldFile::Open(target, false);
    const std::string temporary = target + ".0";
    if (!CopyFileA(source.c_str(), temporary.c_str(), FALSE))
        return HeldFile();
    return HeldFile::Open(temporary, true);
}

// The name an update or inform file is published under must stay a file of its own beside the
// agent: a path, a stream, a wildcard or one of the agent's own files (also under the name the
// file system shows for it) is refused before anything is fetched, as a file with a foreign token
// is refused after; the user hears of it when the check was theirs and `tell` allows.
bool PublishedNameRefused(const std::string& file, std::string& error, bool tell)
{
    const TGFileInfo& own = OwnFileInfo();
    const std::vector<std::string> ownNames =
        AgentOwnFileNames(own.AgentExeName(), own.InfoFileName(), own.OriginalFileName());
    bool allowed = PublishedFileNameAllowed(file, ownNames, SystemLeadByte) && !NamesOwnFile(file, {OwnFileName()});
    if (allowed) {
        WIN32_FIND_DATAA found{};
        const UniqueFindHandle find(FindFirstFileA((ExeFolder(true) + file).c_str(), &found));
        if (find)
            allowed = !NamesOwnFile(found.cFileName, ownNames) && !NamesOwnFile(found.cFileName, {OwnFileName()});
    }
    if (allowed)
        return false;
    error = "Bad File Name!<P><P>" + file;
    LogLine("ERROR: " + error);
    if (tell && RequestedCheck() == 1)
        ShowAgentError(error);
    return true;
}

}  // namespace

bool FoundInPlace(const std::string& address, const std::string& file)
{
    const std::string name = FileNamePart(file);
    const std::string folder = TestMode() ? TestModeURL() : address;
    return SameFile(folder + "\\" + name, ExeFolder(true) + name);
}

void ShowAgentError(const std::string& text)
{
    ShowError(0, text, MsgBoxTitle("Error"), MsgBoxButtons(), MsgBoxCharSet());
}

bool DownloadFileAU(const std::string& address, const std::string& file, uint8_t kind, std::string& error,
                    TransferReport* report, HeldFile* held, const PublishedPatch* patch)
{
    if (kind == KindPatchFile && !patch)
        return false;
    const bool quiet = kind == KindPatchFile;
    if (held)
        *held = HeldFile();
    bool success = false;
    std::string content;
    error.clear();
    if (kind != KindInfoFile && PublishedNameRefused(file, error, !quiet))
        return false;
    std::string localPath;
    const std::string name = FileNamePart(file);
    const std::string folder = TestMode() ? TestModeURL() : address;
    std::string source = folder + "\\" + name;
    TracePid(" DownloadFileAU: " + source);
    LogLine("TestMode=" + BoolText(TestMode()));
    LogLine("Download START: " + source);

    const bool show = kind == KindUpdateFile && RequestConfirmationBeforeDownload() && RequestedCheck() != 1;
    if (show)
        ShowWindow(StubWindow(), SW_SHOW);
    SetStatusText(DownloadLabel(kind), MsgBoxFontName(), MsgBoxCharSet(), MsgBoxFontSize());

    // Nothing larger than its publication allows is taken in, from a server or a folder.
    const uint64_t limit = kind == KindInfoFile     ? InfoFileLimit
                           : kind == KindUpdateFile  ? PublishedDownloadLimit(SizeOfUpdateFile())
                           : kind == KindPatchFile   ? patch->size
                                                     : PublishedDownloadLimit(SizeOfInformFile());
    bool fetched = false;  // something arrived to be judged
    bool inPlace = false;  // the file was already beside the agent: no copy of ours to delete
    // An update or inform file is judged, named and used through one handle that nobody else may
    // write or delete through: what passed the checks is what the agent installs or shows.
    HeldFile arrived;
    if (FileExists(source)) {
        // A local or network folder (and the test mode's folder).
        const int64_t size = FileSizeByName(source);
        if (size > 0 && static_cast<uint64_t>(size) > limit) {
            error = DownloadTooLargeText(source, limit);
        } else if (kind == KindInfoFile) {
            content = ReadFilePart(source, 0, 0);
            fetched = true;
        } else if (size > 0) {
            // Copied rather than read: an update can be far larger than memory wants to hold.
            localPath = ExeFolder(true) + name;
            arrived = CopyBesideAgent(source, localPath, inPlace);
            fetched = arrived.IsOpen();
            if (!fetched)
                error = source + " --- " + LastErrorText();
        }
        if (show)
            AnimateLocalCopy();
    } else if (!TestMode() && InternetConnected()) {
        if (!quiet)
            WaitPumping(0, 500);
        source = FileAddress(folder, name);
        SetDownloadAbortFlag(false);
        if (kind != KindInfoFile)
            localPath = ExeFolder(true) + name;
        HTTP_DownloadFile_Incremental(RequestedCheck() == 1 ? StubWindow() : nullptr, source, localPath, error,
                                      &SharedProgBar(StubProgress), content, limit, kind != KindInfoFile, report,
                                      kind != KindInfoFile ? &arrived : nullptr);
        fetched = error.empty();
        // What broke off keeps its partial file for the next check; the name is kept too, so that
        // the partial goes once nothing published names it any more. (A patch's partial goes
        // with the update that no longer needs it.)
        if (kind != KindInfoFile && kind != KindPatchFile && !fetched)
            WriteBrokenDownloadFile(name);
        else if (kind != KindInfoFile && kind != KindPatchFile && SameText(BrokenDownloadFile(), name))
            WriteBrokenDownloadFile(std::string());
        if (!quiet)
            WaitPumping(0, 500);
    }
    if (show)
        ShowWindow(StubWindow(), SW_HIDE);
    LogLine("Download END:   " + source);

    if (kind == KindInfoFile) {
        if (error.empty() && !content.empty())
            error = ErrorPageText("", content, source, "", true);
        // An agent with a publisher key takes nothing of an INFO file its signature does not cover.
        if (error.empty() && !content.empty())
            error = CheckInfoSignature(folder, name, source == folder + "\\" + name, content);
        success = error.empty() && !content.empty();
        if (!success && AgentHasPublisherKey())
            content.clear();
        // Always written, even empty: a check that got nothing must not leave the previous
        // publication to be read as if it had just arrived. Every value of the check is read
        // from the file afterwards, so the file must hold exactly what was judged: a write that
        // failed or fell short (a full disk, the file held by another program) fails the check
        // rather than letting the old or a cut publication decide.
        const std::string infoPath = ExeFolder(true) + name;
        const bool saved = WriteTextFile(infoPath, content, 0, false) &&
                           FileSizeByName(infoPath) == static_cast<int64_t>(content.size()) &&
                           ReadFilePart(infoPath, 0, 0) == content;
        if (!saved) {
            const std::string problem = name + " --- Unable to save the INFO file as " + infoPath;
            LogLine("ERROR: " + problem);
            if (success)
                error = problem;
            success = false;
        }
        if (!error.empty() && error[0] == '3')
            error.clear();
        return success;
    }

    // An update or inform file that is nowhere to be found is a failed download, not a file whose
    // token could be compared.
    if (error.empty() && !fetched)
        error = source + " --- File Not Found !";
    if (error.empty()) {
        // A published hash is checked first: a file that is not the published one is not even
        // looked into. Either refusal costs the file.
        const std::string published = kind == KindUpdateFile  ? SHA256OfUpdateFile()
                                      : kind == KindPatchFile ? patch->sha256
                                                              : SHA256OfInformFile();
        // With a publisher key the signed INFO file must pin the file by its digest.
        // Judged while it still has its temporary name and cannot change: a refused file never
        // takes the published name, and the file there before stays.
        std::string refusal = UnpinnedFileRefusal(published);
        if (refusal.empty() && !published.empty() && !Sha256Accepts(published, arrived.Sha256()))
            refusal = "Bad SHA-256 Hash!";
        if (refusal.empty() && kind == KindPatchFile && arrived.Size() != static_cast<int64_t>(patch->size))
            refusal = "Bad File Size!";
        if (refusal.empty() && kind != KindPatchFile &&
            !UpdateTokenMatches(OwnFileInfo(), arrived.Path(),
                                kind == KindUpdateFile ? TokenKindSetup : TokenKindInformPage))
            refusal = "Bad Secret Token!";
        if (refusal.empty() && !inPlace && !arrived.MoveTo(localPath)) {
            error = source + " --- Unable to save the file as " + localPath + " (" + LastErrorText() + ")";
            LogLine("ERROR: " + error);
        }
        success = refusal.empty() && error.empty();
        if (!refusal.empty()) {
            const std::string message = ErrorPageText(arrived.Path(), "", source, refusal, false);
            LogLine("ERROR: " + message);
            if (quiet)
                error = refusal;
            else
                ShowAgentError(message);
        }
    }
    if (!success && !inPlace)  // a refused file is deleted only when it is our copy, never a file we found
        arrived.Delete();
    if (success && held)
        *held = std::move(arrived);
    arrived.Close();
    if (!quiet && !error.empty() && source.size() > 2 && RequestConfirmationBeforeDownload()) {
        const std::string message = DownloadFailureText(DownloadAbortFlag(), source,
                                                        AutoUpdateText("s3", "File Download Aborted!"),
                                                        AutoUpdateText("s4", "File not Found!"),
                                                        AutoUpdateText("s5", "Unable to Download File!"));
        LogLine("ATTENTION: " + message);
        ShowAttention(0, message, MsgBoxTitle("Attention"), MsgBoxButtons(), MsgBoxCharSet());
    }
    return success;
}
