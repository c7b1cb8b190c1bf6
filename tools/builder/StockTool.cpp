/*
 * Finds an executable by name in the PATH folders and runs it with posix_spawn, passing the
 * arguments as a list and waiting for its exit status. The Windows build throws BuildError from
 * both functions instead.
 */
#include "builder/StockTool.h"

#include <algorithm>

#include "builder/BuildError.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

// The process environment, handed unchanged to the spawned tool.
extern char** environ;
#endif

namespace builder {

#ifdef _WIN32

// The Windows builds of the builder leave the stock tools to the Linux builder, where Debian
// installs them.
std::filesystem::path FindStockTool(const std::string& name, const std::string& purpose)
{
    throw BuildError(purpose + " needs " + name + ": run the builder built for Linux");
}

int RunStockTool(const std::filesystem::path& program, const std::vector<std::string>&)
{
    throw BuildError("cannot start " + PathText(program) + " from the Windows builder");
}

#else

std::filesystem::path FindStockTool(const std::string& name, const std::string& purpose)
{
    // An unset PATH is treated as empty. The loop then sees one empty entry, skips it and ends in
    // the refusal.
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
    // The bound is <= so that the text after the last colon is still visited, and std::min turns
    // npos into the end. "/a::/b" visits "/a", then an empty entry that is skipped, then "/b".
    for (size_t from = 0; from <= folders.size();) {
        const size_t colon = std::min(folders.find(':', from), folders.size());
        const std::string folder = folders.substr(from, colon - from);
        from = colon + 1;
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        // access with X_OK requires the regular file to be executable by this process.
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw BuildError(name + " is not on PATH; " + purpose + " needs it (Debian's package " + name + ")");
}

int RunStockTool(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must live until posix_spawn has copied them.
    // argv[0] is the program's path, and the list ends with a null pointer.
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error number instead of setting errno.
    if (started != 0)
        throw BuildError("cannot start " + PathText(program) + ": " + std::strerror(started));
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure throws.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw BuildError("cannot wait for " + PathText(program) + ": " + std::strerror(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace builder
