#pragma once
// Stock command-line tools the builder runs as they are (xdelta3 for patches): found on PATH and
// started with an argument list, never through a shell, so that no name is ever read as shell
// syntax. The one place where the builder starts another program.
#include <filesystem>
#include <string>
#include <vector>

namespace builder {

// The executable `name` in the first folder of PATH that holds one (empty entries, which would
// mean the current folder, are passed over). Throws BuildError naming the tool and `purpose`
// ("xdelta3 is not on PATH; ...") when there is none.
std::filesystem::path FindStockTool(const std::string& name, const std::string& purpose);

// Runs `program` with `args` (after its own name), sharing the builder's standard handles, and
// waits for it; returns its exit code, or -1 when a signal ended it. Throws BuildError when it
// cannot be started.
int RunStockTool(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace builder
