/*
 * Pure helpers for resuming a broken download. They parse a 206 answer's Content-Range, choose the
 * If-Range validator, derive a partial file's name digits from its version key, build the Range
 * headers and judge the answer. No state is shared; the transfer calls them in turn: validator,
 * key, continue test, headers, judgement.
 */
#include "inet/TransferResume.h"

#include <algorithm>

#include "util/Utils.h"

namespace {

// Reads decimal digits at `at`, skipping blanks before them; false when there are none or they
// do not fit in 63 bits.
bool ReadNumber(const std::string& text, size_t& at, uint64_t& value)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Stops before value * 10 + 9 could pass 2^63 - 1, so every number read also fits an
        // int64_t.
        if (value > (UINT64_C(0x7FFFFFFFFFFFFFFF) - 9) / 10)
            return false;
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        ++at;
    }
    return at > start;
}

bool Expect(const std::string& text, size_t& at, char c)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

}  // namespace

uint32_t ResumePauseMs(int retry)
{
    if (retry < 1)
        retry = 1;
    if (retry > ResumeRetries)
        retry = ResumeRetries;
    // Clamped to 1..3, so retry 1 gives 1000 ms, 2 gives 2000 and 3 gives 4000.
    return 1000u << (retry - 1);
}

bool ParseContentRange(const std::string& text, ContentRange& range)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // "bytes" must be followed directly by one blank or tab; "*" as a first or total fails in
    // ReadNumber.
    if (UpperCase(text.substr(at, 6)) != "BYTES " && UpperCase(text.substr(at, 6)) != "BYTES\t")
        return false;
    at += 6;
    ContentRange read;
    if (!ReadNumber(text, at, read.first) || !Expect(text, at, '-') || !ReadNumber(text, at, read.last) ||
        !Expect(text, at, '/') || !ReadNumber(text, at, read.total))
        return false;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // For example "bytes 100-199/200" passes, while "bytes 100-200/200" fails because LAST must
    // lie below TOTAL.
    if (at != text.size() || read.last < read.first || read.last >= read.total)
        return false;
    range = read;
    return true;
}

namespace {

// A value that can go back to the server as it came: no control character could end the header line.
bool OneHeaderValue(const std::string& value)
{
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

std::string ResumeValidator(const std::string& etag, const std::string& lastModified)
{
    const std::string tag = Trim(etag);
    if (!tag.empty()) {
        // A strong tag goes back with its quotes; a weak W/"..." tag fails this test and does not
        // fall back to the date.
        if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' && OneHeaderValue(tag))
            return tag;
        return std::string();  // weak or malformed: no safe way to name this version
    }
    const std::string date = Trim(lastModified);
    return OneHeaderValue(date) ? date : std::string();
}

std::string PartialVersionKey(const std::string& validator, uint64_t length)
{
    // The newline keeps the validator's text and the length from running together into another
    // key.
    return validator + "\n" + IntToStr(static_cast<int64_t>(length));
}

std::string PartialNameDigits(const std::string& sha256Hex)
{
    if (sha256Hex.size() != 64)
        return std::string();
    uint64_t value = 0;
    for (size_t i = 0; i < sha256Hex.size(); ++i) {
        const char c = sha256Hex[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::string();
        // Only the first 16 hex digits (64 bits) form the number; the other 48 are only checked to
        // be hexadecimal.
        if (i < 16)
            value = value << 4 | static_cast<uint64_t>(digit);
    }
    return std::to_string(value);
}

bool KeptPartialContinues(uint64_t onDisk, uint64_t length, const std::string& validator)
{
    // A file that holds nothing or already the whole length is not continued, and neither is any
    // file without a validator.
    return onDisk > 0 && onDisk < length && !validator.empty();
}

std::string ResumeRequestHeaders(uint64_t offset, const std::string& validator)
{
    // An open-ended range: for an offset of 1000 it asks for "bytes=1000-".
    return "Range: bytes=" + IntToStr(static_cast<int64_t>(offset)) + "-\r\nIf-Range: " + validator + "\r\n";
}

ResumeAnswer JudgeResumeAnswer(uint32_t status, const std::string& contentRange, uint64_t offset, uint64_t total)
{
    if (status == 200 || status == 416)
        return ResumeAnswer::StartAgain;
    if (status != 206)
        return ResumeAnswer::Failed;
    ContentRange range;
    // A range other than the one asked for (or of another length) cannot be put after our bytes.
    if (!ParseContentRange(contentRange, range) || range.first != offset || range.total != total ||
        range.last + 1 != total)
        return ResumeAnswer::StartAgain;
    return ResumeAnswer::Continue;
}
