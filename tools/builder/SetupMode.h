#pragma once
// ulvbuild's first mode: building a setup. The options become a container description (every
// input file read, every name and text converted to the target code pages), which is written to
// --out.
#include "builder/BuilderOptions.h"

namespace ulvbuild {

// Builds the setup the options describe and reports what was written; returns the exit code.
// Throws UsageError for a malformed command line, builder::BuildError for a refused input.
int BuildSetup(Options& o);

}  // namespace ulvbuild
