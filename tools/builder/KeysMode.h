#pragma once
// ulvbuild's key modes: a new publisher key pair (--new-key), and a detached signature of any file
// (--sign), for a publisher who signs outside --write-info.
#include "builder/BuilderOptions.h"

namespace ulvbuild {

// Each writes its files and reports them; returns the exit code. Throws UsageError for a
// malformed command line, builder::KeyError for a key file that is not what its option wants,
// builder::BuildError when a file cannot be read or written.
int NewKey(const Options& o);
int SignOnly(const Options& o);

}  // namespace ulvbuild
