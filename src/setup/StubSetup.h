#pragma once
// The setup launcher's road from the first timer tick to the finished setup engine: the work
// folder (and another drive when the temporary drive is too small), the temporary-drive notice,
// unpacking the payload, starting the engine with its command line and token atom, waiting for
// it and its dialog window, taking over its exit code, and cleaning up.
#include <windows.h>

#include <cstdint>
#include <string>

class TGFileInfo;

// The launcher's work folder in the temporary area, "SETUP_" + the time half of the stub file's
// DOS date-time. On first use the folder is created; a folder of that name that exists already
// belongs to another run (or was left behind) and is never touched: "_2", "_3", ... is appended
// until a new folder can be made; the temporary copy of a multi-disk launcher, running from the
// folder of that name its launcher made, takes that one. Later uses return the kept name.
std::string SetupWorkFolder();
// Deletes the work folder with its content, only when this run made it; never makes one.
void DeleteSetupWorkFolder();
// The name SetupWorkFolder uses, without touching the disk.
std::string SetupWorkFolderName(const std::string& tempFolder, unsigned dosTime);

// Runs on the launcher's first timer tick (the stub window has stopped its timer): launches the
// setup of the own container (or of the first disk file named by "/SpanDiskFName1="), removes
// the work folder and ends the stub's message loop. Returns the exit code the process ends with:
// the engine's, 0 when nothing was to be started or the user declined, or one of the codes of
// SetupText.h.
int StartSetup();

// What a launch of the setup engine came to.
struct EngineLaunch {
    // The engine completed, that is, deleted the token atom.
    bool completed = false;
    // The engine's exit code; 0 when no engine was to be started or the user declined, one of the
    // codes of SetupText.h when the launch failed.
    int exitCode = 0;
};

// Unpacks the container file's payload into the work folder (or an alternative one when the
// temporary drive lacks room), starts the engine and waits until it and its dialog window are
// gone. `foreground`: the window, the temporary-drive notice and the engine are shown.
EngineLaunch LaunchSetupEngine(const std::string& workFolder, const std::string& containerFile,
                       const std::string& agentFileName, const std::string& extraSwitches, bool foreground);

// Room for the container's payload on the folder's volume (equal counts as too little); a folder
// that does not exist has no room.
bool HasRoomInTempFolder(const std::string& folder, const TGFileInfo& container);
// Shows the temporary-drive notice when the container asks for it or space is short; true when
// the launch may go on (no notice, or Yes).
bool ConfirmTempDrive(const std::string& workFolder, const TGFileInfo& reader);

// Probes the fixed drives C to E once and keeps "X:\TEMP" (or "X:\TEMP\TEMP") of the one with the
// most free space when that is not the temporary folder's drive. True when such a root is kept.
bool ChooseAlternativeTempRoot();
// The alternative work folder (root + "_" + a random number), created on first use; empty while
// no alternative root is kept.
std::string AlternativeWorkFolder();
void DeleteAlternativeWorkFolder();

// The Internet setup (the container's InternetSetup flag), run by StartSetup instead of its own
// unpacking: leaves the agent copy when the container asks for it, then fetches the setup file
// (or takes the copy beside the stub when the container allows) and launches it. Returns the exit
// code as StartSetup.
int RunInternetSetup(const TGFileInfo& own);
// Writes the stub's own file as an auto-update agent into the setup work folder under
// `agentFileName`: cut at its end of data (so it ends with the container's trailer whatever was
// appended after the build, such as a signature) and with the trailer's agent byte set.
void WriteAgentCopy(const std::string& agentFileName);
// Takes the setup file `fileName` from `location` (a folder beside the stub, or an Internet folder
// from which it is downloaded into the temporary folder after the user agreed and the connection
// test passed), checks that it carries the stub's download token, launches it from `workFolder`
// and deletes it again when it was downloaded. Errors are shown; returns the exit code, which says
// what failed (as StartSetup's).
int DownloadAndLaunchSetup(const std::string& workFolder, const std::string& location, const std::string& fileName);
