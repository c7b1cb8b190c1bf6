/*
 * Converts between host paths and UTF-8 text: on Windows through the path's UTF-8 form, elsewhere
 * byte for byte.
 */
#include "builder/HostPath.h"

namespace builder {

namespace fs = std::filesystem;

std::string HostText(const fs::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

fs::path HostPath(const std::string& utf8)
{
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

}  // namespace builder
