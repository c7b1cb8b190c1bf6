/*
 * Entry of the stub's main routine: RunStub loads the program's own container data, sets up
 * logging and hands over to DoRunStubWin, which picks a role from the container and the
 * command-line switches and runs it. RoleInputs gathers everything the role choice needs, and
 * StubDispatch turns it into a role without touching the system. The main window's class name,
 * kept in g_stubClassName, is also the single-instance key, so DoRunStubWin must set it before any
 * role runs or registers a window. The span-copy role copies the executable into the work folder
 * and starts that copy without waiting.
 */
#include <windows.h>

#include "stub/Stub.h"

#include "autoupdate/StubAU.h"
#include "autoupdate/StubAUState.h"
#include "autoupdate/StubGlob.h"
#include "pack/OwnContainer.h"
#include "pack/PackX.h"
#include "setup/StubSetup.h"
#include "stub/StubDispatch.h"
#include "stub/StubWin.h"
#include "stub/TransientCopy.h"
#include "util/Files.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

// Empty until DoRunStubWin fills it; WindowClassExists treats empty as "no running instance".
std::string g_stubClassName;


// Rebuilt on every role test, so the answers depend on the container most recently loaded by
// LoadOwnFileInfo.
StubRoleInputs RoleInputs()
{
    StubRoleInputs in;
    in.isAgent = ThisIs_AutoUpdateProg();
    in.ownFileName = OwnFileName();
    in.agentExeName = OwnFileInfo().AgentExeName();
    in.spanCopyToTemp = OwnFileInfo().SpanCopyToTemp();
    // Without the switch the level is 1; the copy that RunSpanCopy starts passes 2.
    in.spanCdLvl = SwitchInt("/SpanCdLvl=", 1);
    return in;
}

bool WindowClassExists(const std::string& className)
{
    // An empty name never reaches FindWindowA.
    return !className.empty() && FindWindowA(className.c_str(), nullptr) != nullptr;
}

}  // namespace

const std::string& StubClassName() { return g_stubClassName; }

bool ThisIs_Plain_AutoUpdate_Exe() { return IsPlainAgent(RoleInputs()); }
bool ThisIs_X_AutoUpdate_Exe() { return IsTransientAgent(RoleInputs()); }
bool SpanCopyWanted() { return SpanCopyWanted(RoleInputs()); }
// Reads only the switch, so it needs no container data.
bool IsSpanCopy() { return IsSpanCopyLevel(SwitchInt("/SpanCdLvl=", 1)); }

int RunStub()
{
    const std::string commandLine = GetCommandLineA();
    TracePid(" ==== STUB START ====> " + commandLine + "<");

    // Must come first: ThisIs_AutoUpdateProg and OwnFileInfo read what is loaded here.
    LoadOwnFileInfo(ExePath());
    SetAgentLogSwitch(ThisIs_AutoUpdateProg() && OwnFileInfo().AgentLogFile());
    if (ThisIs_X_AutoUpdate_Exe())
        SetLogPrefix(" X ");

    LogLine("");
    LogLine("");
    LogLine("=== START === " + ExePath());
    LogLine("CommandLine=" + commandLine);
    LogLine("Agent Version=" + FileVersionText(""));
    TracePid(" ==== ThisIs_AutoUpdateProg=" + BoolText(ThisIs_AutoUpdateProg()));

    const int exitCode = DoRunStubWin();

    // Cleared only after the exit code is known.
    LoadOwnFileInfo("");
    TracePid(" ==== STUB END ====> " + commandLine + "<");
    TraceLine("");
    LogLine("=== EXIT === " + ExePath());
    LogLine("");
    return exitCode;
}

int DoRunStubWin()
{
    LogLine("DoRunStubWin() --- Start");
    // For example, the agent "Upd.exe" gets ".AutoUpdate.Upd"; any other program gets its full
    // path, so two launchers from different folders do not block each other.
    g_stubClassName = StubClassNameFor(ThisIs_AutoUpdateProg(), ExePath(), OwnFileName());

    // Read before the role runs, so HandleParamOK gets the state as it was at start.
    const bool xRunning = X_ExeIsRunning();
    const StubRoleInputs in = RoleInputs();
    const bool plainAgent = IsPlainAgent(in);
    LogLine("X_ExeIsRunning=" + BoolText(xRunning));
    LogLine("ThisIs_Plain_AutoUpdate_Exe=" + BoolText(plainAgent));
    LogLine("ThisIs_X_AutoUpdate_Exe=" + BoolText(IsTransientAgent(in)));

    // The main window of a running instance is the single-instance guard.
    int exitCode = 0;
    // When a window of this class exists, no role runs and the exit code stays 0.
    if (!WindowClassExists(g_stubClassName)) {
        switch (ChooseStubRole(in)) {
        case StubRole::PlainAgent:
            // The plain agent's exit code stays 0.
            CreateAndRun_X_Exe();
            break;
        case StubRole::TransientAgent:
            // The settings chosen by command before a restart come along with the new copy.
            if (!SwitchValue("/TRANSIENTx=").empty())
                Overrides().Apply(SwitchValue("/TRANSIENTx="));
            LogLine("CheckTestMode");
            CheckTestMode(true);
            LogLine("WinMain");
            exitCode = StubWin::WinMain();
            LogLine("DeleteMySelf");
            // The copy removes itself once its window has closed.
            DeleteMySelf(false, false);
            break;
        case StubRole::SpanCopyStart:
            RunSpanCopy();
            break;
        case StubRole::Launcher:
            exitCode = StubWin::WinMain();
            // Only the copy started by RunSpanCopy (level 2) removes itself after its window has
            // closed.
            if (IsSpanCopy())
                DeleteMySelf(true, false);
            break;
        }
    }

    // A second start of the plain agent still forwards its control switches.
    if (plainAgent)
        HandleParamOK(xRunning);
    LogLine("DoRunStubWin() --- End");
    return exitCode;
}

void RunSpanCopy()
{
    const std::string copy = SetupWorkFolder() + "\\Y_" + OwnFileName();
    // Passing FALSE replaces a copy of the same name that is already there.
    CopyFileA(ExePath().c_str(), copy.c_str(), FALSE);
    // For example, tail "/S" and path "D:\Setup.exe" give /S /SpanCdLvl=2
    // /SpanDiskFName1="D:\Setup.exe.001" /OriginExe="D:\Setup.exe".
    const std::string args = SpanCopyArguments(CommandTail(), ExePath());
    // Quoted: unquoted, a temporary folder whose name holds blanks could start another program
    // (such as 'C:\Documents.exe'); the copy finds its arguments after its quoted name all the same.
    const std::string commandLine = "\"" + copy + "\" " + args;
    // Returns at once; this run then ends with exit code 0.
    WinExec(commandLine.c_str(), SW_HIDE);
}
