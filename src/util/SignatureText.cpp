/*
 * Turns the publisher's texts into fixed-size byte arrays for the verifier: a comma-separated
 * hexadecimal key list becomes uncompressed P-256 points, and a DER signature becomes r || s.
 * ReadDerSignature reads the outer SEQUENCE and then its two INTEGERs with ReadElement, each call
 * advancing a position it shares with the next read, and passes each INTEGER body to
 * ReadCoordinate. SignatureInputRefusal runs the checks in a fixed order, keys first, so the text
 * it returns names the first failure found.
 */
#include "util/SignatureText.h"

#include "util/HashText.h"

namespace {

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

// One DER element of tag `tag` with a short-form length at `pos`; its contents in `body`.
bool ReadElement(std::string_view der, size_t& pos, uint8_t tag, std::string_view& body)
{
    // `der.size() - pos` does not wrap because `pos` starts at 0 and only moves past bytes already
    // checked to fit.
    if (der.size() - pos < 2 || static_cast<uint8_t>(der[pos]) != tag)
        return false;
    const auto length = static_cast<uint8_t>(der[pos + 1]);
    // A length byte with the high bit set would start the long form, which is refused; for
    // example, 0x45 needs 69 content bytes after the two header bytes.
    if (length >= 0x80 || der.size() - pos - 2 < length)
        return false;
    body = der.substr(pos + 2, length);
    // This moves the shared position to the next sibling element.
    pos += 2 + length;
    return true;
}

// A positive DER integer of at most 32 significant bytes, right-aligned into `out`.
bool ReadCoordinate(std::string_view body, uint8_t* out)
{
    if (body.empty() || (static_cast<uint8_t>(body[0]) & 0x80) != 0)
        return false;  // empty, or negative
    // For example, 00 7F is refused because 7F alone is already positive, while 00 80 is kept
    // because 80 alone would read as negative.
    if (body.size() > 1 && body[0] == 0 && (static_cast<uint8_t>(body[1]) & 0x80) == 0)
        return false;  // a leading zero DER does not allow
    if (body[0] == 0)
        body.remove_prefix(1);
    // After the sign byte is stripped, a body of 00 alone is empty, which means zero.
    if (body.empty() || body.size() > P256CoordinateBytes)
        return false;  // zero, or longer than the curve's numbers
    for (size_t i = 0; i < P256CoordinateBytes; ++i)
        out[i] = 0;
    // A 31-byte value fills out[1..31], and out[0] stays 0.
    for (size_t i = 0; i < body.size(); ++i)
        out[P256CoordinateBytes - body.size() + i] = static_cast<uint8_t>(body[i]);
    return true;
}

}  // namespace

bool BytesFromHex(std::string_view hex, uint8_t* out, size_t count)
{
    // For example, a 65-byte point wants exactly 130 digits.
    if (hex.size() != 2 * count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

bool ReadDerSignature(std::string_view der, RawSignature& rs)
{
    size_t pos = 0;
    std::string_view sequence;
    // `pos` must equal the size, so any bytes after the sequence are refused.
    if (!ReadElement(der, pos, 0x30, sequence) || pos != der.size())
        return false;
    size_t inner = 0;
    std::string_view r;
    std::string_view s;
    // The sequence must hold exactly two INTEGERs and nothing else.
    if (!ReadElement(sequence, inner, 0x02, r) || !ReadElement(sequence, inner, 0x02, s) || inner != sequence.size())
        return false;
    // Decoding goes into a local copy, so `rs` is written only on full success.
    RawSignature out{};
    if (!ReadCoordinate(r, out.data()) || !ReadCoordinate(s, out.data() + P256CoordinateBytes))
        return false;
    rs = out;
    return true;
}

PublisherKeys ReadPublisherKeys(std::string_view text)
{
    PublisherKeys keys;
    // Blank text gives no keys, and `present` stays false.
    text = Trimmed(text);
    if (text.empty())
        return keys;
    // From here on every failure returns with `points` empty, which Damaged() reports.
    keys.present = true;
    std::vector<PublicPoint> points;
    for (;;) {
        const size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        PublicPoint point{};
        // This refuses a third item, a wrong-length or non-hex item, an empty item (from ",," or a
        // trailing comma), and a first byte other than 04.
        if (points.size() == MaxPublisherKeys || !BytesFromHex(item, point.data(), point.size()) || point[0] != 0x04)
            return keys;
        points.push_back(point);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    // Points are kept only after every item has passed.
    keys.points = points;
    return keys;
}

std::string PublicKeyText(const PublicPoint& point)
{
    return HexDigits(point.data(), point.size());
}

std::string SignatureInputRefusal(const PublisherKeys& keys, std::string_view signature, RawSignature& rs)
{
    // Damaged keys are reported before anything about the signature itself.
    if (keys.Damaged())
        return "the publisher key of this program is damaged";
    if (signature.empty())
        return "signature missing";
    // The size limit is checked before any DER parsing.
    if (signature.size() > SignatureFileLimit)
        return "signature file larger than " + std::to_string(SignatureFileLimit) + " bytes";
    if (!ReadDerSignature(signature, rs))
        return "signature is not a DER ECDSA signature";
    return std::string();
}
