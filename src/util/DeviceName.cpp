#include "util/DeviceName.h"

#include <string_view>

namespace {

// Letter case ignored, in ASCII only: no device name holds another letter.
bool SameLetters(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsDeviceName(const std::string& name)
{
    // Windows reads the device from the part before the first dot, whatever follows ("NUL.tar.gz"),
    // and drops the blanks at its end first ("CON .txt", "com1 ").
    std::string_view base(name);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (SameLetters(base, device))
            return true;
    if (base.size() != 4 || !(SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT")))
        return false;
    // Windows reserves the ports under the superscript digits 1, 2, 3 of the Western code page
    // too; the bytes are refused under every code page, as a name must hold under all of them.
    const char digit = base[3];
    return (digit >= '0' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
}
