#pragma once
// The text of ulvbuild --help: every mode, option and input format of the builder's command line.

namespace ulvbuild {

const char* HelpText();

}  // namespace ulvbuild
