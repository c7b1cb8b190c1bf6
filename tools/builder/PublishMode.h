#pragma once
// ulvbuild's publishing modes: the INFO file of a new setup or an inform page (--write-info,
// signed with --sign-key), and the inform page itself (--inform-page). Every option is checked
// before anything is written.
#include "builder/BuilderOptions.h"

namespace ulvbuild {

// Each writes its file and reports it; returns the exit code. Throws UsageError for a malformed
// command line, builder::BuildError for a refused input.
int WriteInfo(Options& o);
int WriteInformPage(Options& o);

}  // namespace ulvbuild
