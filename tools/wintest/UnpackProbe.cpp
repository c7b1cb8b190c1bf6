// ulvunpack: unpacks a container the way the launcher does and prints what the unpacking said.
//   ulvunpack CONTAINER DEST [--agent NAME] [--force-prompt] [--prompt TEXT] [--quiet] [--repeat N]
// With --repeat the unpacking runs N times in this one process, as in a long-running agent that
// installs one update after another; the report lines are printed after each.
// Prints "progress=KIND,MAX,POS,STEP" for every progress call (not with --quiet), then
// "verdict=TRUE|FALSE", "main=TEXT", "whole=TRUE|FALSE" (the whole payload was written) and "ms=T peakworkingset=BYTES peakprivate=BYTES"; a record
// that does not inflate prints "zliberror=TEXT" and exits with 3.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pack/PackX.h"
#include "pack/UnPack.h"
#include "util/Utils.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ulvunpack CONTAINER DEST [--agent NAME] [--force-prompt] [--prompt TEXT]\n");
        return 2;
    }
    std::string agent;
    std::string prompt = "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue";
    bool force = false;
    bool quiet = false;
    int repeat = 1;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--agent" && i + 1 < argc)
            agent = argv[++i];
        else if (arg == "--prompt" && i + 1 < argc)
            prompt = argv[++i];
        else if (arg == "--force-prompt")
            force = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
    }
    DiskPromptTexts diskPrompt;
    diskPrompt.prompt = prompt;
    diskPrompt.caption = "Attention";
    diskPrompt.forcePrompt = force;
    const TGFileInfo container(argv[1]);
    const ProgressFn progress = [quiet](int kind, int64_t maximum, int64_t position, int64_t step) {
        if (quiet)
            return;
        std::printf("progress=%d,%lld,%lld,%lld\n", kind, static_cast<long long>(maximum),
                    static_cast<long long>(position), static_cast<long long>(step));
        std::fflush(stdout);
    };
    const ULONGLONG started = GetTickCount64();
    for (int round = 0; round < repeat; ++round) {
        const UnpackResult result = UnpackPayload(container, argv[2], agent, progress, diskPrompt);
        if (result.outcome == UnpackOutcome::NotInflated) {
            std::printf("zliberror=%s\n", result.error.c_str());
            return 3;
        }
        // What the unpacking itself has to say (a damaged disk file, a file it could not write) is
        // told as the launcher tells it; a failed checksum is only printed.
        if (result.outcome == UnpackOutcome::Damaged || result.outcome == UnpackOutcome::Incomplete)
            TellUnpackResult(result, container);
        // The verdict: every disk file read passed its checksum.
        const bool verdict =
            result.outcome != UnpackOutcome::NoContainer && result.outcome != UnpackOutcome::BadChecksum;
        std::printf("verdict=%s\nmain=%s\nwhole=%s\n", BoolText(verdict).c_str(), result.mainFile.c_str(),
                    BoolText(result.outcome == UnpackOutcome::Whole).c_str());
        if (!result.error.empty())
            std::printf("error=%s\n", result.error.c_str());
        std::fflush(stdout);
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("ms=%llu peakworkingset=%llu peakprivate=%llu\n",
                static_cast<unsigned long long>(GetTickCount64() - started),
                static_cast<unsigned long long>(counters.PeakWorkingSetSize),
                static_cast<unsigned long long>(counters.PeakPagefileUsage));
    return 0;
}
