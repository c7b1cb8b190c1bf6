#include <windows.h>

#include "setup/StubSetup.h"

#include <array>
#include <exception>

#include "inet/CommUtils.h"
#include "inet/InetHTTP.h"
#include "inet/UProgBar.h"
#include "pack/PackToken.h"
#include "pack/PackX.h"
#include "pack/OwnContainer.h"
#include "pack/UnPack.h"
#include "setup/SetupSignature.h"
#include "setup/SetupText.h"
#include "ui/MarkupText.h"
#include "ui/StubFace.h"
#include "ui/UMsgBox.h"
#include "util/FileHash.h"
#include "util/Files.h"
#include "util/HeldFile.h"
#include "util/HashText.h"
#include "util/IniFile.h"
#include "util/Process.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

// The error text of a download the user declined: it stops the flow like an error but is not shown.
constexpr char DeclinedMarker[] = "!";
constexpr char SpanDiskKey[] = "HKEY_CURRENT_USER\\Software\\Dravocel\\Ulvane\\SpanDisk";

// The alternative temporary root and work folder: chosen and made at most once per process.
bool g_alternativeProbed = false;
std::string g_alternativeRoot;
bool g_alternativeMade = false;
std::string g_alternativeWorkFolder;

// The setup work folder was made by this run (and so may be deleted by it).
bool g_workFolderMade = false;

// "ForcePrompt" under HKEY_CURRENT_USER\Software\Dravocel\Ulvane\SpanDisk is "1": every further
// disk is asked for.
bool ForcePromptEnabled()
{
    return ReadRegistryString(SpanDiskKey, "ForcePrompt", "0", RegistryView64) == "1";
}

// The free bytes a probe file could be written next to on a fixed drive; 0 when the drive is no
// fixed disk or refuses the probe.
double ProbeDrive(char drive)
{
    const std::string root = std::string(1, drive) + ":\\";
    if (GetDriveTypeA(root.c_str()) != DRIVE_FIXED)
        return 0;
    const std::string temp = root + "TEMP";
    // An existing TEMP folder is never the probe: only what the probe made is deleted again.
    const std::string probe = FolderExists(temp) ? temp + "\\TEMP" + RandomNumberText(10000, 100000) : temp;
    ForceDirectories(probe);
    WriteTextFile(probe + "\\~aa.tmp", "aa", 0, false);
    const double available = FileExists(probe + "\\~aa.tmp") ? DiskFreeBytes(probe) : 0;
    DeleteFolderTree(probe, false);
    return available > 0 ? available : 0;
}

// A new folder `base`, or "_2", "_3", ... appended when a folder of that name exists already (it
// belongs to another run, or was left behind, and is never touched). `made`: this call made the
// folder returned (false when none could be made; the name of the last try is returned then).
std::string MakeFolderOfOwn(const std::string& base, bool& made)
{
    made = false;
    std::string name = base;
    for (int next = 2; next <= 1000; ++next) {
        if (CreateDirectoryA(name.c_str(), nullptr)) {
            made = true;
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
        name = base + "_" + IntToStr(next);
    }
    return name;
}

// Deletes the shortcut a completed setup no longer wants, when the INFO file asks for it.
void RemoveShortcut(const std::string& infoFile, const std::string& flagKey, const std::string& link)
{
    if (ReadIniString(infoFile, "NewSetup", flagKey, "0") == "1" && !link.empty() && FileExists(link))
        DeleteFileA(link.c_str());
}

// Starts the engine and waits for it and its dialog window.
EngineLaunch RunEngine(const TGFileInfo& reader, const std::string& workFolder, const std::string& mainFile,
               const std::string& extraSwitches, bool foreground)
{
    EngineCommandInput in;
    in.workFolder = workFolder;
    in.mainFile = mainFile;
    in.extraSwitches = extraSwitches;
    in.tokenSuffix = TokenSuffix(GetCurrentThreadId());
    in.ownPath = ExePath();
    // A setup that runs as an update: launched from an agent's container, or itself one.
    in.updateContainer = reader.ThisIs_AutoUpdateProg() || ThisIs_AutoUpdateProg();
    const std::string commandLine =
        EngineCommandLine(in, [](unsigned char c) { return IsDBCSLeadByte(c) != FALSE; });

    // Read before the engine runs: the engine may rewrite the .original file.
    const std::string original = OriginalFilePath();
    const std::string startUpLink = ReadIniString(original, "UnInstall", "StartUpLink", "");
    const std::string checkLink = ReadIniString(original, "UnInstall", "CheckforNewUpdateLink", "");

    TracePid(" ==== WinExec(Engine.exe) >>" + commandLine + "<<");
    const std::string atomName = TokenAtomPrefix + in.tokenSuffix;
    UniqueGlobalAtom atom(GlobalAddAtomA(atomName.c_str()));
    const UniqueKernelHandle process = StartProcess(commandLine, foreground ? SW_SHOW : SW_HIDE);
    const std::string startError = process ? std::string() : LastErrorText();  // before other calls reset it
    ShowWindow(StubWindow(), SW_HIDE);
    WaitPumping(0, 1000);
    EngineLaunch launch;
    if (process) {
        WaitForProcessEnd(process.Get());
        DWORD code = 0;
        launch.exitCode = GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : 0;
    } else {
        // A setup whose engine never ran has failed, even though there is no engine code to pass on.
        TracePid(" ==== Engine not started: " + startError);
        launch.exitCode = static_cast<int>(ExitCodeEngineNotStarted);
    }
    WaitWhileWindowExists(EngineDialogClassPrefix + in.tokenSuffix, "");
    WaitPumping(0, 1000);

    launch.completed = GlobalFindAtomA(atomName.c_str()) == 0;
    if (launch.completed)
        atom.Release();  // the engine deleted it; its number may already name another program's atom
    else
        atom.Reset();
    if (launch.completed) {
        const std::string info = InfoFilePath();
        RemoveShortcut(info, "RemoveStartUpShortcut", startUpLink);
        RemoveShortcut(info, "RemoveCheckForNewUpdateShortcut", checkLink);
    }
    return launch;
}

}  // namespace

std::string SetupWorkFolderName(const std::string& tempFolder, unsigned dosTime)
{
    return SetTrailingBackslash(tempFolder, true) + "SETUP_" + IntToStr(dosTime & 0xFFFF);
}

std::string SetupWorkFolder()
{
    static const std::string folder = [] {
        const std::string base = SetupWorkFolderName(TempFolder(true), FileDosDate(ExePath()) & 0xFFFF);
        // The temporary copy of a multi-disk launcher runs from the folder its launcher made for
        // it ("SETUP_n", or "SETUP_n_k" when that name was taken): that one is this setup's own.
        const std::string own = ExeFolder(false);
        const std::string tail = own.size() > base.size() + 1 ? own.substr(base.size() + 1) : std::string();
        const bool ownIsWorkFolder =
            SameText(own, base) || (SameText(own.substr(0, base.size() + 1), base + "_") && !tail.empty() &&
                                    tail.find_first_not_of("0123456789") == std::string::npos);
        if (SwitchInt("/SpanCdLvl=", 1) == 2 && ownIsWorkFolder) {
            g_workFolderMade = true;
            return own;
        }
        // Every program made from one stub at one time shares the number (a product's setup and
        // the agent it installs): a folder of that name may be the work folder of a setup running
        // right now. Only a folder made here is ours to fill and delete, so a taken name is
        // passed by for the next free one.
        ForceDirectories(TempFolder(true));
        return MakeFolderOfOwn(base, g_workFolderMade);
    }();
    return folder;
}

void DeleteSetupWorkFolder()
{
    if (g_workFolderMade)
        DeleteFolderTree(SetupWorkFolder(), false);
}

int RunInternetSetup(const TGFileInfo& own)
{
    std::string location = own.DownloadUrl();
    if (own.InstallAgent() && !own.AgentExeName().empty())
        WriteAgentCopy(own.AgentExeName());
    // A copy of the setup file beside the stub (a CD, a network share) spares the download.
    if (!own.AlwaysDownload() && FileExists(ExeFolder(true) + own.DownloadFileName()))
        location = ExeFolder(false);
    return DownloadAndLaunchSetup(SetupWorkFolder(), location, own.DownloadFileName());
}

void WriteAgentCopy(const std::string& agentFileName)
{
    const std::string image = AgentCopyImage(ReadFilePart(ExePath(), 0, 0));
    WriteTextFile(SetupWorkFolder() + "\\" + agentFileName, image, FileDosDate(ExePath()), false);
}

int DownloadAndLaunchSetup(const std::string& workFolder, const std::string& location, const std::string& fileName)
{
    const TGFileInfo& own = OwnFileInfo();
    const std::string buttons = own.LangString("BtnText", DefaultButtonTexts);
    const int charset = own.LangCharset();
    std::string error;
    bool downloaded = false;
    const std::string localCandidate = SetTrailingBackslash(location, true) + fileName;
    const std::string address = FileAddress(location, fileName);
    const bool hidden = SwitchPresent("/hide") || own.HiddenSetup();
    uint32_t failureCode = 0;

    // The setup is checked and launched through one handle that lets nobody else write, rename or
    // delete it: what passed the checks is what is unpacked.
    HeldFile setup;
    std::string setupFile;
    std::string downloadFolder;  // the download's folder, this run's own
    if (FileExists(localCandidate)) {
        setupFile = localCandidate;
        setup = HeldFile::Open(setupFile, false);
        if (!setup.IsOpen()) {
            error = setupFile + " --- " + LastErrorText();
            failureCode = ExitCodeDownloadFailed;
        }
    } else {
        SetStatusText(own.LangString("s10", "Downloading File..."), own.LangFontName(), charset,
                      own.LangFontSize());
        if (own.ConfirmDownload() && !hidden) {
            const std::string question = DownloadQuestion(
                own.LangString("s11", "<b>INTERNET DOWNLOAD</b><p><p>Ulvane will download the Setup File from the "
                                      "Internet...<p>Please make sure your Internet connection is properly "
                                      "set.<p><p>Continue with Setup?<p><P>Size: <SIZE> MB<P>"),
                own.DownloadSize());
            if (!AskYesNo(0, question, own.LangString("Confirm", "Confirm"), buttons, charset))
                error = DeclinedMarker;
        }
        // Asked even after a No: a user without a connection learns why nothing could happen.
        std::string detail;
        if (!InternetConnected(detail)) {
            error = NoConnectionMessage(own.LangString("s12", "No valid Internet Connection.<p>Can not Download File!"),
                                        detail);
            failureCode = ExitCodeDownloadFailed;
        }
        SetDownloadAbortFlag(false);
        TProgBar& bar = SharedProgBar(StubProgress);
        if (error.empty()) {
            // Into a folder of this run's own: the temporary folder is shared with every other
            // program of the user, and with another web installer fetching the same name.
            bool made = false;
            const std::string folder = MakeFolderOfOwn(workFolder + "_DL", made);
            if (made)
                downloadFolder = folder;
            else
                error = folder + " --- " + LastErrorText();
            setupFile = SetTrailingBackslash(folder, true) + fileName;
        }
        if (error.empty()) {
            std::string unused;
            HTTP_DownloadFile_Incremental(hidden ? nullptr : StubWindow(), address, setupFile, error, &bar, unused,
                                          PinnedDownloadLimit(own.DownloadSha256(), own.DownloadSize()), false,
                                          nullptr, &setup);
            if (error.empty() && !setup.MoveTo(setupFile))
                error = fileName + " --- Unable to save the file as " + setupFile + " (" + LastErrorText() + ")";
            downloaded = error.empty();
        }
        if (!error.empty() && error != DeclinedMarker && failureCode == 0)
            failureCode = ExitCodeDownloadFailed;
        WaitPumping(0, 300);
        StubProgress(0, 10, 0, 1);
        WaitPumping(0, 700);
    }

    // A pinned setup must be the very file its web installer was built for, before anything else
    // is read from it; a copy beside the launcher is held to it as well.
    if (error.empty() && !own.DownloadSha256().empty() && !Sha256Accepts(own.DownloadSha256(), setup.Sha256())) {
        error = ErrorPageText(setupFile, "", address, "Bad SHA-256 Hash!", false);
        failureCode = ExitCodeForeignSetup;
    }
    if (error.empty()) {
        error = SetupSignatureRefusal(own, setupFile, downloaded, address);
        if (!error.empty())
            failureCode = ExitCodeForeignSetup;
    }
    if (error.empty()) {
        const TGFileInfo reader(setupFile);
        if (!DownloadTokensMatch(own, reader)) {
            // A server's error page saved under the setup's name is told apart from another
            // product's setup: the user can do something about the first.
            error = ErrorPageText(setupFile, "", address, "Bad Secret Token!", false);
            failureCode = ExitCodeForeignSetup;
        }
    }
    // The engine learns which setup file it runs from ("/OriginExe=" names this web installer): an
    // engine that keeps the setup for later patches copies it from there while it runs.
    int exitCode = 0;
    if (error.empty())
        exitCode = LaunchSetupEngine(workFolder, setupFile, "", CommandTail() + " /SetupFile=\"" + setupFile + "\"",
                                     !hidden)
                       .exitCode;
    if (downloaded)
        setup.Delete();
    setup.Close();
    // The download's folder goes with whatever a broken download left in it: every run starts afresh.
    if (!downloadFolder.empty())
        DeleteFolderTree(downloadFolder, false);
    if (failureCode != 0)
        exitCode = static_cast<int>(failureCode);
    TracePid(" ==== DownloadAndLaunchSetup: " + (error.empty() ? std::string("OK") : error));
    if (!error.empty() && error != DeclinedMarker)
        ShowError(0, error, own.LangString("Error", "Error"), buttons, charset);
    return exitCode;
}

int StartSetup()
{
    const TGFileInfo& own = OwnFileInfo();
    const std::string agentFileName = own.InstallAgent() ? own.AgentExeName() : std::string();
    int exitCode = 0;
    if (own.InternetSetup()) {
        exitCode = RunInternetSetup(own);
    } else {
        // The launcher's temporary copy reads the disk files beside the launcher the user started.
        const std::string firstDisk = SwitchValue("/SpanDiskFName1=");
        const std::string containerFile = firstDisk.empty() ? ExePath() : firstDisk;
        const bool hidden = SwitchPresent("/hide") || own.HiddenSetup();
        exitCode = LaunchSetupEngine(SetupWorkFolder(), containerFile, agentFileName, CommandTail(), !hidden).exitCode;
    }
    DeleteSetupWorkFolder();
    PostQuitMessage(0);
    return exitCode;
}

EngineLaunch LaunchSetupEngine(const std::string& workFolder, const std::string& containerFile,
                       const std::string& agentFileName, const std::string& extraSwitches, bool foreground)
{
    const TGFileInfo reader(containerFile);
    // A file without a readable container (no trailer where it should be, a wrong magic, header
    // strings beyond the file) has nothing to unpack and nothing to ask about; it is told like a
    // failed checksum: the setup file is not what it should be.
    const bool hasContainer = reader.HasMagic();
    EngineLaunch launch;
    std::string folder = workFolder;

    if (reader.ShowExtractProgress())
        ShowWindow(StubActivityBar(), SW_SHOW);
    SetStatusText(reader.LangString("s1", "Extracting Files..."), reader.LangFontName(),
                  reader.LangCharset(), reader.LangFontSize());
    if (!HasRoomInTempFolder(folder, reader) && ChooseAlternativeTempRoot() && !AlternativeWorkFolder().empty())
        folder = AlternativeWorkFolder();
    TraceLine("========= ForegroundOp=" + BoolText(foreground) + " ==========");

    if (!foreground || !hasContainer || ConfirmTempDrive(folder, reader)) {
        if (foreground)
            ShowWindow(StubWindow(), SW_SHOW);
        WaitPumping(1, 1000);

        DiskPromptTexts prompt;
        prompt.prompt = reader.LangString("s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
        prompt.caption = reader.LangString("Attention", "Attention");
        prompt.buttons = reader.LangString("BtnText", DefaultButtonTexts);
        prompt.charset = reader.LangCharset();
        prompt.forcePrompt = ForcePromptEnabled();
        UnpackResult unpacked;
        if (hasContainer)
            unpacked = UnpackPayload(reader, folder, agentFileName, StubProgress, prompt);
        WaitPumping(0, 1000);

        TellUnpackResult(unpacked, reader);
        if (unpacked.outcome != UnpackOutcome::Whole)
            launch.exitCode = static_cast<int>(UnpackExitCode(unpacked.outcome));
        else if (!unpacked.mainFile.empty())
            launch = RunEngine(reader, folder, unpacked.mainFile, extraSwitches, foreground);
    }

    DeleteAlternativeWorkFolder();
    TracePid(" ==== LaunchSetupEngine: Completed=" + BoolText(launch.completed) + " ExitCode=" +
             IntToStr(static_cast<uint32_t>(launch.exitCode)));
    return launch;
}

bool HasRoomInTempFolder(const std::string& folder, const TGFileInfo& container)
{
    return HasRoom(container.SpaceRequired(folder), DiskFreeBytes(folder)) && FolderExists(folder);
}

bool ConfirmTempDrive(const std::string& workFolder, const TGFileInfo& reader)
{
    TempDriveTexts texts;
    texts.s2 = reader.LangString("s2", "Ulvane will extract files to your Temp Drive (<DRIVE>)<P>");
    texts.s3 = reader.LangString("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
    texts.s4 = reader.LangString("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
    texts.s5 = reader.LangString("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
    texts.s6 = reader.LangString("s6", "<P>Continue with Setup?<P>");
    const std::string message = TempDriveMessage(reader.ShowTempDriveInfo(), reader.SpaceRequired(workFolder),
                                                 DiskFreeBytes(workFolder), workFolder, texts);
    if (message.empty())
        return true;
    return AskYesNo(0, message, reader.LangString("Confirm", "Confirm"), reader.LangString("BtnText", DefaultButtonTexts),
                    reader.LangCharset());
}

bool ChooseAlternativeTempRoot()
{
    if (!g_alternativeProbed) {
        g_alternativeProbed = true;
        std::array<double, AlternativeDrives.size()> available{};
        for (size_t k = 0; k < AlternativeDrives.size(); ++k)
            available[k] = ProbeDrive(AlternativeDrives[k]);
        const std::string temp = TempFolder(false);
        const char best = ChooseAlternativeDrive(temp.empty() ? '\0' : temp[0], available);
        if (best != '\0')
            g_alternativeRoot = AlternativeTempRoot(best, FolderExists(std::string(1, best) + ":\\TEMP"));
    }
    return !g_alternativeRoot.empty();
}

std::string AlternativeWorkFolder()
{
    if (!g_alternativeMade && !g_alternativeRoot.empty()) {
        g_alternativeMade = true;
        // A random name that is taken belongs to another setup running right now far more likely
        // than to a leftover: look for a free one first, and clear a taken one only as a last resort.
        std::string name;
        for (int attempt = 0; attempt < 20; ++attempt) {
            name = g_alternativeRoot + "_" + RandomNumberText(10000, 100000);
            if (!FolderExists(name))
                break;
        }
        DeleteFolderTree(name, true);
        if (ForceDirectories(name))
            g_alternativeWorkFolder = name;
    }
    return g_alternativeWorkFolder;
}

void DeleteAlternativeWorkFolder()
{
    if (!g_alternativeWorkFolder.empty())
        DeleteFolderTree(g_alternativeWorkFolder, false);
}

