#pragma once
// How a transfer to disk that broke off goes on: the rest of the body is asked for with a Range
// request that holds only while the server still has the same version of the file (If-Range with
// the first answer's validator), and the answer decides whether the bytes on disk are continued or
// the file starts again. Portable: the transfer (InetHTTP) sends the requests and moves the bytes.
#include <cstdint>
#include <string>

// More tries after the first one broke off, and the pause before each (1, 2 and 4 seconds).
constexpr int ResumeRetries = 3;
uint32_t ResumePauseMs(int retry);  // retry 1..ResumeRetries

// "bytes FIRST-LAST/TOTAL" of a 206 answer (letter case and blanks around the parts ignored).
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
};
// False for anything else: another unit, a missing or "*" total, LAST before FIRST or beyond TOTAL.
bool ParseContentRange(const std::string& text, ContentRange& range);

// What names one version of the file for If-Range: a strong ETag when the server sent one, else
// the Last-Modified date as sent when the server sent no ETag at all; empty when there is neither,
// when the ETag is weak (the server says its versions may differ under one tag, and a date is no
// stronger then), or when the value could not be sent back as one header line. Empty means a broken
// transfer is never continued: it starts again.
std::string ResumeValidator(const std::string& etag, const std::string& lastModified);

// A partial file is tied to the version it holds by its name: the text whose SHA-256 names it is
// made of the validator and the whole length, so that another version (another tag or date, or
// another length) never finds the partial file of this one, however their sizes and dates add up.
std::string PartialVersionKey(const std::string& validator, uint64_t length);
// The digits of a partial file's name from the SHA-256 of its version key (64 hexadecimal
// digits): the decimal value of its first 16 digits. Empty for anything but 64 hexadecimal digits.
std::string PartialNameDigits(const std::string& sha256Hex);
// A partial file of `onDisk` bytes, named after the version the server has now (`validator`, a
// body of `length`), may be continued: it holds some but not all of the body, and the version is
// named by a validator the server will check.
bool KeptPartialContinues(uint64_t onDisk, uint64_t length, const std::string& validator);

// The extra request headers that ask for the body from `offset` on, of the version `validator`.
std::string ResumeRequestHeaders(uint64_t offset, const std::string& validator);

// What the answer to a Range request means for the bytes already on disk.
enum class ResumeAnswer {
    Continue,    // 206 with exactly the asked range of a body of the expected length
    StartAgain,  // 200 (the range ignored, or the file changed: If-Range not met) or 416
    Failed,      // anything else (a busy or broken server): this try counts as broken
};
// `status` and `contentRange` of the answer; `offset` the bytes on disk, `total` the whole length
// the first answer announced.
ResumeAnswer JudgeResumeAnswer(uint32_t status, const std::string& contentRange, uint64_t offset, uint64_t total);
