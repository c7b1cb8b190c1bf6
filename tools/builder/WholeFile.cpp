/*
 * Reads a file whole into a string and writes a string to a file, both in binary mode, with
 * failures thrown as BuildError.
 */
#include "builder/WholeFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "builder/BuildError.h"

namespace builder {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& file, const std::string& what)
{
    std::error_code ec;
    // Checked first, so a missing file or a folder is reported as not found.
    if (!fs::is_regular_file(file, ec))
        throw BuildError(what + " not found: " + PathText(file));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw BuildError("cannot open " + what + " " + PathText(file));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw BuildError("cannot read " + what + " " + PathText(file));
    return bytes;
}

void WriteWholeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The state is checked after close, which flushes, so a write that fails only on flushing is
    // still reported.
    if (!out)
        throw BuildError("cannot write " + PathText(file));
}

}  // namespace builder
