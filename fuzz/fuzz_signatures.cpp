// Publisher signatures and keys on arbitrary bytes: the DER reader accepts exactly the one
// canonical encoding of what it reads, and every key list it accepts reads back the same.
#include <cstdint>
#include <string>

#include "util/SignatureText.h"

namespace {

// The DER encoding of one 32-byte big-endian number as a positive integer.
std::string DerInteger(const uint8_t* number)
{
    size_t first = 0;
    while (first < P256CoordinateBytes - 1 && number[first] == 0)
        ++first;
    std::string contents;
    if (number[first] & 0x80)
        contents += '\0';
    contents.append(reinterpret_cast<const char*>(number + first), P256CoordinateBytes - first);
    return std::string(1, '\x02') + static_cast<char>(contents.size()) + contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    RawSignature rs{};
    if (ReadDerSignature(text, rs)) {
        const std::string body = DerInteger(rs.data()) + DerInteger(rs.data() + P256CoordinateBytes);
        if (std::string(1, '\x30') + static_cast<char>(body.size()) + body != text)
            __builtin_trap();
    }

    const PublisherKeys keys = ReadPublisherKeys(text);
    if (keys.points.size() > MaxPublisherKeys || (keys.Damaged() && !keys.points.empty()))
        __builtin_trap();
    if (!keys.points.empty()) {
        std::string again;
        for (const auto& point : keys.points)
            again += (again.empty() ? "" : ",") + PublicKeyText(point);
        if (ReadPublisherKeys(again).points != keys.points)
            __builtin_trap();
    }

    // The input as the signature file and as the key text at once.
    (void)SignatureInputRefusal(keys, text, rs);
    return 0;
}
