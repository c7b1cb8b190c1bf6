#pragma once
// The container of the program's own file, read once by the entry and kept for the whole run,
// and the settings files that live beside it. The launcher (setup/) and the agent (autoupdate/)
// read it from here; only the entry (stub/) loads and releases it.
#include <string>

class TGFileInfo;

// The container of the program's own file; before the run has read it (and after it has let go),
// an empty container stands in.
TGFileInfo& OwnFileInfo();
// Reads the container of `path` as the run's own; an empty path lets go of it.
void LoadOwnFileInfo(const std::string& path);
// This executable is an auto-update agent (the own container's role byte, kept from the load).
bool ThisIs_AutoUpdateProg();
// The program file's name without its folder.
std::string OwnFileName();

// The settings files beside the running stub, named by its own container's INFO file name
// ('Prog.info') and the matching '.original' file ('Prog.original'); empty when the container
// names no INFO file.
std::string InfoFilePath();
std::string OriginalFilePath();
