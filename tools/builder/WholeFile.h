#pragma once
// Whole-file reads and writes for the small inputs and outputs of the builder (language files,
// keys, INFO files, inform pages). Payload files are never read whole.
#include <filesystem>
#include <string>

namespace builder {

// The bytes of `file`; `what` names it in the refusal ("language file", "stub", ...). Throws
// BuildError when it is not a regular file or cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file, const std::string& what);
// Writes `bytes` to `file`, replacing it. Throws BuildError when it cannot be written.
void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace builder
