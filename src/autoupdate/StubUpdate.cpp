#include <windows.h>

#include "autoupdate/StubUpdate.h"

#include "autoupdate/DeltaUpdate.h"
#include "autoupdate/DownloadFileAU.h"
#include "autoupdate/ReportOutcome.h"
#include "autoupdate/StubAURules.h"
#include "autoupdate/StubAUState.h"
#include "autoupdate/StubGlob.h"
#include "inet/InetHTTP.h"
#include "pack/OwnContainer.h"
#include "pack/PackX.h"
#include "setup/StubSetup.h"
#include "ui/StubFace.h"
#include "ui/UMsgBox.h"
#include "util/Common.h"
#include "util/Files.h"
#include "util/HeldFile.h"
#include "util/PathText.h"
#include "util/Process.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

UpdateTexts ReadUpdateTexts()
{
    UpdateTexts t;
    t.s11 = AutoUpdateText("s11", "");
    t.s12 = AutoUpdateText("s12", "");
    t.s13 = AutoUpdateText("s13", "");
    t.s14 = AutoUpdateText("s14", "");
    t.s15 = AutoUpdateText("s15", "");
    t.s16 = AutoUpdateText("s16", "");
    t.s17 = AutoUpdateText("s17", "");
    t.s18 = AutoUpdateText("s18", "");
    t.s19 = AutoUpdateText("s19", "");
    t.s20 = AutoUpdateText("s20", "");
    return t;
}

// A forced notice only tells (mode 2: no close command); otherwise the user decides.
bool NoticeOrQuestion(bool force, const std::string& text)
{
    if (force) {
        ShowAttention(2, text, MsgBoxTitle("Attention"), MsgBoxButtons(), MsgBoxCharSet());
        return true;
    }
    return AskYesNo(0, text, MsgBoxTitle("Confirm"), MsgBoxButtons(), MsgBoxCharSet());
}

// The product ended by the method the INFO file names (its exact text); every method but "Don't
// Shut Down" then waits, without a limit, until the program no longer runs.
void ShutDownProduct(const std::string& program, const std::string& method, const UpdateTexts& texts)
{
    if (method == "Issue a Message Box") {
        const std::string text = ShutDownNoticeText(texts, program);
        TraceLine("s1=" + text + "<");
        while (IsProcessRunning(program))
            ShowAttention(0, text, MsgBoxTitle("Attention"), MsgBoxButtons(), MsgBoxCharSet());
    }
    TraceLine(" ==== PerformAutoUpdate-8 ====");
    if (method == "Using WM_CLOSE")
        CloseProcessWindow(program, true);
    else if (method == "Using WM_QUIT")
        QuitProcessWindow(program, true);
    else if (method == "Using Terminate Process")
        TerminateProcessByPath(program, true);
    if (method != "Don't Shut Down")
        WaitWhileProcessRuns(program, 0);
}

// The update download of this publication broke off (a failed or cut transfer, not a refused file
// or a user's No): the next due check offers the publication again.
bool g_downloadBroke = false;
// The exit code of the last update's setup engine, the agent process's own at its end.
int g_engineExitCode = 0;

// Counts a broken update download of the publication, or forgets the count when the update ran,
// was refused or declined. Past the retries its partial file goes: nothing waits for ever.
void KeepBrokenDownloadCount(bool broke)
{
    const int32_t stamp = StampNew();
    const int32_t before = BrokenDownloadsOf(BrokenDownloadStamp(), BrokenDownloadCount(), stamp);
    if (!broke) {
        if (BrokenDownloadCount() != 0)
            WriteBrokenDownloads(0, 0);
        return;
    }
    const int32_t broken = before + 1;
    if (BrokenDownloadRetried(broken)) {
        WriteBrokenDownloads(stamp, broken);
        LogLine("Update download broke off (" + IntToStr(broken) + " of " + IntToStr(BrokenDownloadRetries + 1) +
                "): tried again at the next check");
        return;
    }
    WriteBrokenDownloads(0, 0);
    const std::string name = FileNamePart(NameOfUpdateFile());
    DeleteTemporaryDownloads(ExeFolder(true) + name);
    if (SameText(BrokenDownloadFile(), name))
        WriteBrokenDownloadFile(std::string());
    LogLine("Update download broke off " + IntToStr(broken) + " times: its partial file is removed");
}

// Steps from the download notice to the product's restart; false as soon as one ends the update.
bool DownloadAndInstall()
{
    TraceLine(" ==== PerformAutoUpdate-5 ====");
    const UpdateTexts texts = ReadUpdateTexts();
    const bool asked = RequestedCheck() != 1;  // the user's own check skips the questions
    bool go = true;
    if (RequestConfirmationBeforeDownload() && asked) {
        const bool force = RequestConfirmationBeforeDownloadForce();
        go = NoticeOrQuestion(force, DownloadNoticeText(texts, RequestConfirmationBeforeInstall(), force,
                                                        InfoProgramName()));
        WaitPumping(0, 500);
    }
    if (!go) {
        ReportOutcome(OutcomeEvent::Declined, 1);  // at the download question
        return false;
    }

    TraceLine(" ==== PerformAutoUpdate-6 ====");
    SetAgentState(2);
    NotifyMonitor(41, 1);
    std::string error;
    // Held from its check until the setup has run: the questions and the shut-down may wait without
    // limit, and nobody may change the checked file meanwhile.
    HeldFile setup;
    // A patch for the setup kept from the last update saves most of the download; any doubt on its
    // road ends in the full download.
    const bool ok = RebuildUpdateFromPatch(setup) ||
                    DownloadFileAU(DownloadURL_UPDATE(), NameOfUpdateFile(), KindUpdateFile, error, nullptr, &setup);
    NotifyMonitor(41, 2);
    g_downloadBroke = !ok && !error.empty() && error.rfind("Bad File Name!", 0) != 0;
    // A file that arrived and was refused (its digest, its token, its name) is no failed transfer.
    if (!ok)
        ReportOutcome(g_downloadBroke ? OutcomeEvent::DownloadFailed : OutcomeEvent::Refused, 0);
    go = ok;
    if (ok && RequestConfirmationBeforeInstall() && asked) {
        const bool force = RequestConfirmationBeforeInstallForce();
        go = NoticeOrQuestion(force, InstallNoticeText(texts, force, InfoProgramName()));
        WaitPumping(0, 100);
        if (!go)
            ReportOutcome(OutcomeEvent::Declined, 2);  // at the installation question
    }
    if (!go)
        return false;

    TraceLine(" ==== PerformAutoUpdate-7 ====");
    SetInstallFolders(OriginalDirectory("TargetDir"), OriginalDirectory("SharedDir"),
                      OriginalDirectory("AuxiliaryDir"));
    const std::string program = ExpandPathMacros(RunningProcess(), "\\", true, true);
    const bool wasRunning = IsProcessRunning(program);
    const std::string method = ShutDownMethod();
    LogLine("Shut Down Process() - START  (" + program + ")  Method: " + method);
    ShutDownProduct(program, method, texts);
    TraceLine(" ==== PerformAutoUpdate-9 ====");
    LogLine("Shut Down Process() - END");
    const bool shutDown = wasRunning && !IsProcessRunning(program);
    const bool restart = RestartProcess() && shutDown;

    const std::string setupFile = ExeFolder(true) + FileNamePart(NameOfUpdateFile());
    const std::string extra = "/OriginalInfoFile=\"" + InfoFilePath() + "\"";
    SetAgentState(3);
    NotifyMonitor(42, 1);
    TraceLine(" ==== PerformAutoUpdate-10 ====");
    const std::string workFolder = SetupWorkFolder();
    const EngineLaunch launch =
        LaunchSetupEngine(workFolder, setupFile, OwnFileInfo().AgentExeName(), extra, !BackgroundUpdate());
    g_engineExitCode = launch.exitCode;
    const bool result = launch.completed;
    // A product that was still running through the setup is told apart: the update may not have
    // taken whatever the setup says.
    const OutcomeEvent outcome = wasRunning && !shutDown ? OutcomeEvent::ShutDownFailed
                                 : result                ? OutcomeEvent::Installed
                                                         : OutcomeEvent::InstallFailed;
    ReportOutcome(outcome, launch.exitCode);
    DeleteFolderTree(workFolder, true);
    TraceLine(" ==== PerformAutoUpdate-11 ====");
    NotifyMonitor(42, 2);
    if (result) {
        WriteVersionOriginal(VersionNew());
        KeepUpdateAsBase(setup);
    }
    if (!FoundInPlace(DownloadURL_UPDATE(), NameOfUpdateFile()))
        setup.Delete();
    setup.Close();

    const FinishNotice notice =
        FinishNoticeOf(texts, result, InformFinish(), RequestedCheck() == 1, restart, InfoProgramName());
    bool answer = true;
    if (notice.show && notice.question)
        answer = AskYesNo(1, notice.text, MsgBoxTitle("Confirm"), MsgBoxButtons(), MsgBoxCharSet());
    else if (notice.show)
        ShowAttention(1, notice.text, MsgBoxTitle("Attention"), MsgBoxButtons(), MsgBoxCharSet());
    TraceLine(" ==== PerformAutoUpdate-12 ====");
    TraceLine(BoolText(restart) + " " + BoolText(answer) + " >" + program + "<");
    if (restart && answer)
        WinExec(QuotedProgram(program).c_str(), SW_SHOW);
    return result;
}

}  // namespace

int UpdateEngineExitCode()
{
    return g_engineExitCode;
}

bool PerformAutoUpdate()
{
    LogLine("PerformAutoUpdate() - START");
    bool result = false;
    TraceLine(" ==== PerformAutoUpdate-4 ====");
    g_downloadBroke = false;
    if (!DownloadURL_UPDATE().empty() && !NameOfUpdateFile().empty())
        result = DownloadAndInstall();
    KeepBrokenDownloadCount(g_downloadBroke);
    TraceLine(" ==== PerformAutoUpdate-13 ====");
    LogLine("PerformAutoUpdate() - END    Result=" + BoolText(result));
    return result;
}
