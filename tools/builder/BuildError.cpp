/*
 * Renders texts and host paths in quotes on one line for error messages.
 */
#include "builder/BuildError.h"

#include "builder/HostPath.h"

namespace builder {

std::string Quoted(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "'";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes 0-31 and 127 become \xNN, so a tab (9) gives \x09; bytes from 128 up pass
        // unchanged.
        if (u < 32 || u == 127)
            out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        else
            out += c;
    }
    return out + "'";
}

std::string PathText(const std::filesystem::path& path)
{
    return Quoted(HostText(path));
}

}  // namespace builder
