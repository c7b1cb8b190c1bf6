#pragma once
// Host paths and their text. The builder carries every name as UTF-8 text until it is written in
// the setup's target code page: on Linux a path's bytes are UTF-8 already, on Windows the wide
// name is converted.
#include <filesystem>
#include <string>

namespace builder {

// A host path as UTF-8 text, and the host path of a UTF-8 text (identical bytes on Linux; on
// Windows the wide name).
std::string HostText(const std::filesystem::path& path);
std::filesystem::path HostPath(const std::string& utf8);

}  // namespace builder
