/*
 * Converts UTF-8 text to one of a fixed set of Windows ANSI code pages, one character at a time,
 * and checks text for well-formed UTF-8. DecodeOne is the shared decoder: IsUtf8 only walks the
 * text with it, while ToCodePage also hands each non-ASCII code point to a CharacterEncoder, which
 * converts through the host's own service and accepts a result only when it converts back to the
 * same code point. The encoder is opened lazily, once per ToCodePage call, and only when the text
 * holds a character above U+007F. The charset table maps the "Charset" numbers of language entries
 * onto the same set of code pages.
 */
#include "builder/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "util/Utils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace builder {

namespace {

// At least four hex digits, so 0xE9 gives "U+00E9" and 0x1F600 gives "U+1F600"; 16 bytes hold the
// longest form, "U+10FFFF".
std::string CodePointText(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string ByteText(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// One UTF-8 sequence at `pos`: its code point and length, or nothing when it is not UTF-8.
std::optional<std::pair<char32_t, size_t>> DecodeOne(std::string_view text, size_t pos)
{
    // A lead byte below 0x80 is the whole character; bytes 0x80 to 0xBF and 0xF8 to 0xFF fall
    // through to the refusal below.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return std::make_pair(char32_t{lead}, size_t{1});
    size_t length = 0;
    char32_t value = 0;
    // `lowest` is the smallest value that needs this length, so overlong forms are refused at the
    // range check: C0 80 decodes to 0, which is below 0x80.
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the text counts as not UTF-8.
    if (pos + length > text.size())
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: for C3 A9, (0x03 << 6) | 0x29 gives 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::make_pair(value, length);
}

// Converts single characters to one code page and back, on the host's own conversion service.
// Each character is converted alone, from a reset state, so that no converter composes or
// decomposes across characters: the result is the same on every host.
class CharacterEncoder {
public:
    // On Windows only the code page's presence is checked. Elsewhere two iconv descriptors are
    // opened, one for each direction. A constructor that throws never reaches the destructor, so
    // Close is called here to release whichever one did open.
    explicit CharacterEncoder(unsigned codePage) : codePage_(codePage)
    {
#ifdef _WIN32
        if (!IsValidCodePage(codePage))
            throw BuildError("code page " + std::to_string(codePage) + " is not installed on this system");
#else
        const std::string name = "CP" + std::to_string(codePage);
        to_ = iconv_open(name.c_str(), "UTF-32LE");
        from_ = iconv_open("UTF-32LE", name.c_str());
        if (to_ == Invalid() || from_ == Invalid()) {
            Close();
            throw BuildError("the C library's iconv has no code page " + std::to_string(codePage));
        }
#endif
    }
    ~CharacterEncoder() { Close(); }
    CharacterEncoder(const CharacterEncoder&) = delete;
    CharacterEncoder& operator=(const CharacterEncoder&) = delete;

    // The bytes of `c`, or nothing when the code page cannot hold it exactly.
    std::optional<std::string> Encode(char32_t c)
    {
        // Three checks in turn: the conversion must give at least one byte; it must fit one
        // character of this code page (two bytes for double-byte pages, one otherwise); and it
        // must convert back to exactly `c`.
        const std::optional<std::string> bytes = Forward(c);
        if (!bytes || bytes->empty())
            return std::nullopt;
        if (bytes->size() > (IsDoubleByteCodePage(codePage_) ? 2u : 1u))
            return std::nullopt;
        if (Backward(*bytes) != std::optional<char32_t>(c))
            return std::nullopt;
        return bytes;
    }

private:
#ifdef _WIN32
    std::optional<std::string> Forward(char32_t c)
    {
        wchar_t wide[2];
        int units = 1;
        if (c < 0x10000) {
            wide[0] = static_cast<wchar_t>(c);
        } else {
            // Code points above U+FFFF become a UTF-16 surrogate pair: U+1F600 gives 0xF600 after
            // the subtraction, so D83D then DE00.
            wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            units = 2;
        }
        char out[8];
        BOOL usedDefault = FALSE;
        const int length = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide, units, out,
                                               static_cast<int>(sizeof out), nullptr, &usedDefault);
        // usedDefault is set when the code page had no mapping and put in its default character,
        // which must not count as a success.
        if (length <= 0 || usedDefault)
            return std::nullopt;
        return std::string(out, static_cast<size_t>(length));
    }

    std::optional<char32_t> Backward(const std::string& bytes)
    {
        wchar_t wide[4];
        // MB_ERR_INVALID_CHARS makes invalid byte sequences fail instead of being replaced.
        const int units = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), wide, 4);
        // Only a single non-surrogate unit or one valid surrogate pair counts as one code point;
        // anything else, such as two characters, fails the round trip.
        if (units == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF))
            return static_cast<char32_t>(wide[0]);
        if (units == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF)
            return static_cast<char32_t>(0x10000 + ((wide[0] - 0xD800) << 10) + (wide[1] - 0xDC00));
        return std::nullopt;
    }

    // The Windows converters hold no handles, so there is nothing to release.
    void Close() {}
#else
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

    // Runs `cd` over `input` from its initial state and flushes what it holds back.
    static std::optional<std::string> Run(iconv_t cd, const std::string& input)
    {
        // Resetting first means no shift state is left over from the previous character, so each
        // character converts the same way on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const input pointer, so it works on a copy.
        std::string in = input;
        char out[32];
        char* inPtr = in.data();
        size_t inLeft = in.size();
        char* outPtr = out;
        size_t outLeft = sizeof out;
        // Input left unconsumed means the converter stopped partway, so the result is refused.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return std::nullopt;
        // The flush call writes out any closing sequence the converter is still holding back.
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        return std::string(out, static_cast<size_t>(outPtr - out));
    }

    std::optional<std::string> Forward(char32_t c)
    {
        // The four little-endian bytes of `c`, matching the UTF-32LE source encoding.
        std::string in(4, '\0');
        for (int i = 0; i < 4; ++i)
            in[static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
        return Run(to_, in);
    }

    std::optional<char32_t> Backward(const std::string& bytes)
    {
        const std::optional<std::string> back = Run(from_, bytes);
        // Exactly four bytes means exactly one code point came back; more would be several
        // characters.
        if (!back || back->size() != 4)
            return std::nullopt;
        char32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= static_cast<char32_t>(static_cast<unsigned char>((*back)[i])) << (8 * i);
        return value;
    }

    void Close()
    {
        if (to_ != Invalid())
            iconv_close(to_);
        if (from_ != Invalid())
            iconv_close(from_);
        // Resetting both to Invalid makes a second Close harmless.
        to_ = from_ = Invalid();
    }

    iconv_t to_ = Invalid();
    iconv_t from_ = Invalid();
#endif
    unsigned codePage_;
};

}  // namespace

const std::vector<unsigned>& SupportedCodePages()
{
    // A function-local static, built once on first use and kept in increasing order.
    static const std::vector<unsigned> pages = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253,
                                                1254, 1255, 1256, 1257, 1258};
    return pages;
}

bool IsSupportedCodePage(unsigned codePage)
{
    const auto& pages = SupportedCodePages();
    return std::find(pages.begin(), pages.end(), codePage) != pages.end();
}

bool IsDoubleByteCodePage(unsigned codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// 0 matches no supported code page, so IsSupportedCodePage refuses it.
unsigned CodePageOfCharset(int64_t charset)
{
    switch (charset) {
    case 0:    // ANSI_CHARSET
    case 1:    // DEFAULT_CHARSET
        return 1252;
    case 238:  // EASTEUROPE_CHARSET
        return 1250;
    case 204:  // RUSSIAN_CHARSET
        return 1251;
    case 161:  // GREEK_CHARSET
        return 1253;
    case 162:  // TURKISH_CHARSET
        return 1254;
    case 177:  // HEBREW_CHARSET
        return 1255;
    case 178:  // ARABIC_CHARSET
        return 1256;
    case 186:  // BALTIC_CHARSET
        return 1257;
    case 163:  // VIETNAMESE_CHARSET
        return 1258;
    case 222:  // THAI_CHARSET
        return 874;
    case 128:  // SHIFTJIS_CHARSET
        return 932;
    case 134:  // GB2312_CHARSET
        return 936;
    case 129:  // HANGUL_CHARSET
        return 949;
    case 136:  // CHINESEBIG5_CHARSET
        return 950;
    default:
        return 0;
    }
}

unsigned CodePageOfCharsetText(const std::string& value)
{
    // For example " 204 " trims to 204, which gives 1251.
    return CodePageOfCharset(StrToInt64Def(Trim(value), 0));
}

// Stops at the first bad sequence. badOffset is left untouched when the whole text is UTF-8.
bool IsUtf8(std::string_view text, size_t* badOffset)
{
    for (size_t pos = 0; pos < text.size();) {
        const auto one = DecodeOne(text, pos);
        if (!one) {
            if (badOffset)
                *badOffset = pos;
            return false;
        }
        pos += one->second;
    }
    return true;
}

std::string ToCodePage(std::string_view utf8, unsigned codePage, const std::string& what,
                       std::string_view reserved)
{
    // The check comes before the ASCII shortcut, so an unsupported page is refused even for plain
    // ASCII text.
    if (!IsSupportedCodePage(codePage))
        throw BuildError(what + ": code page " + std::to_string(codePage) + " is not one the builder writes");
    // Text that is all ASCII is valid UTF-8 and needs no converter, so it builds even on a host
    // that lacks the code page.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(utf8);
    // Opened only at the first non-ASCII character. Its constructor throws BuildError when the
    // host cannot convert this code page.
    std::optional<CharacterEncoder> encoder;
    std::string out;
    for (size_t pos = 0; pos < utf8.size();) {
        const auto one = DecodeOne(utf8, pos);
        if (!one)
            throw BuildError(what + ": the byte " + ByteText(static_cast<unsigned char>(utf8[pos])) +
                             " at offset " + std::to_string(pos) + " is not UTF-8 text");
        const auto [c, length] = *one;
        // The original UTF-8 bytes are kept before `pos` moves on, so the error can quote the
        // character as it was given.
        const std::string shown(utf8.substr(pos, length));
        pos += length;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // At this point `c` is at least 0x80, so this refuses exactly the range U+0080 to U+009F.
        if (c <= 0x9F)
            throw BuildError(what + ": the control character " + CodePointText(c) + " is not allowed");
        if (!encoder)
            encoder.emplace(codePage);
        const std::optional<std::string> bytes = encoder->Encode(c);
        if (!bytes)
            throw BuildError(what + ": the character '" + shown + "' (" + CodePointText(c) +
                             ") cannot be written in code page " + std::to_string(codePage));
        // Only the second byte of a double-byte character is checked against `reserved`, since the
        // stub scans byte by byte and could split the text at that byte.
        if (bytes->size() == 2 && reserved.find((*bytes)[1]) != std::string_view::npos)
            throw BuildError(what + ": the character '" + shown + "' (" + CodePointText(c) +
                             ") is written in code page " + std::to_string(codePage) + " as " +
                             ByteText(static_cast<unsigned char>((*bytes)[0])) + " " +
                             ByteText(static_cast<unsigned char>((*bytes)[1])) +
                             ", and the stub would take its second byte for '" + (*bytes)[1] + "'");
        out += *bytes;
    }
    return out;
}

}  // namespace builder
