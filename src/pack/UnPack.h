#pragma once
// Unpacking the payload of a container, across its disk files, into a folder: per-disk checksum,
// record walk, streaming inflate, files appended in order, the next-disk prompt, and the
// payload-free agent copy. Runs on the user-interface thread and keeps dispatching its messages.
#include <cstdint>
#include <functional>
#include <string>

#include "pack/UnPackRules.h"

class BinFile;

// Progress: kind 0 resets (maximum, position, step), kind 1 steps once.
using ProgressFn = std::function<void(int kind, int64_t maximum, int64_t position, int64_t step)>;

class TGFileInfo;

struct UnpackResult {
    UnpackOutcome outcome = UnpackOutcome::NoContainer;
    // The main file's descriptor item ("Engine.exe* /a"); empty unless the payload is whole.
    std::string mainFile;
    // What went wrong, as the user is told it: the damaged disk file, the first file that could
    // not be written (a full disk gives one text, not one per file), zlib's text of a record that
    // did not inflate. Empty when there is nothing to tell: a whole payload, a missing container,
    // a failed checksum (the caller's own text says it), a stop or a cancelled prompt.
    std::string error;
};

// The question for a further disk file and how it is asked.
struct DiskPromptTexts {
    std::string prompt;   // "<DISK_NUM>" is replaced by the disk's number
    std::string caption;
    std::string buttons;
    int charset = 0;
    bool forcePrompt = false;  // every further disk is asked for, even when it is there
};

// Unpacks the payload of `container` (the first disk file) into `destFolder`, across its disk
// files. Leaves an agent copy named `agentExeName` beside the files when that is given. Nothing
// is shown but the disk prompts: the caller tells the user what the result says.
UnpackResult UnpackPayload(const TGFileInfo& container, const std::string& destFolder, const std::string& agentExeName,
                           const ProgressFn& progress, const DiskPromptTexts& diskPrompt);

// Tells the user what an unpacking that did not end whole came to, in the container's own words:
// a missing container or a failed checksum as a damaged setup file ("s7"), anything else by the
// result's text (nothing for a stop or a cancelled disk prompt).
void TellUnpackResult(const UnpackResult& result, const TGFileInfo& container);

// A close request while UnpackPayload runs: the unpacking stops after the piece in hand, as after
// a cancelled disk prompt (no message; the result is Incomplete, with no main file). False
// when no unpacking runs.
bool RequestUnpackStop();

// Reads n bytes in pieces of at most 65536, dispatching waiting messages after each piece;
// stops at the first failed read. Returns the bytes read.
size_t ReadBlock(BinFile& file, char* buffer, size_t n);

// The detail text of a failed write of `dataSize` bytes to `fileName`.
std::string ExtractErrorDetails(const std::string& fileName, uint64_t dataSize);
