/*
 * Reads the "[Signed]" section out of an INFO file's text and judges it against the agent's
 * product digest, the latest Published it accepted, and its clock. It also converts between
 * seconds and the strict UTC text form in both directions. JudgeSignedInfo parses the section with
 * ParseSignedSection and then checks it in a fixed order: section present, Kind, Product,
 * Published's form, ahead of the clock, replay, expiry. The first failed check returns a refusal
 * carrying its reason, and ErrorText turns the outcome into the agent's message.
 */
#include "autoupdate/SignedInfo.h"

#include <algorithm>
#include <utility>

#include "util/CivilDate.h"
#include "util/Utils.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kFirstYear = 1970;
constexpr int64_t kLastYear = 9999;

// Digits `text[at..at+count)` as a number; nothing unless every one is an ASCII digit.
std::optional<int64_t> Digits(std::string_view text, size_t at, size_t count)
{
    // Callers must keep `at+count` within `text`; ParseUtcTime checks the length of 20 first. At
    // most four digits are read, so `value` cannot overflow.
    int64_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// `value` in decimal, with leading zeros to `digits` digits.
std::string Padded(int64_t value, size_t digits)
{
    const std::string text = std::to_string(value);
    // Values longer than `digits` are not cut: Padded(7, 2) gives "07", and Padded(123, 2) gives
    // "123".
    return std::string(text.size() < digits ? digits - text.size() : 0, '0') + text;
}

std::string_view Trimmed(std::string_view text)
{
    // Only spaces and tabs count as blanks; ParseSignedSection has already removed a CR at the
    // line's end.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return SameText(std::string(a), std::string(b));
}

// A value of the signed file as a log line and a box may show it: quoted, control characters
// replaced, long texts cut.
std::string Shown(std::string_view value)
{
    constexpr size_t kLongest = 80;
    std::string out = "'";
    for (size_t i = 0; i < value.size() && i < kLongest; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // A 100-byte value shows its first 80 bytes followed by "...'".
        out += c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    return out + (value.size() > kLongest ? "...'" : "'");
}

// `published` stays empty, so only an accepted verdict carries a time to store.
SignedInfoVerdict Refused(SignedInfoOutcome outcome, std::string reason)
{
    SignedInfoVerdict verdict;
    verdict.outcome = outcome;
    verdict.reason = std::move(reason);
    return verdict;
}

const char kTimeForm[] = "a UTC time of the form YYYY-MM-DDTHH:MM:SSZ";

}  // namespace

std::optional<int64_t> ParseUtcTime(std::string_view text)
{
    // The length and fixed separators are checked before any digit is read, which is what keeps
    // Digits within bounds.
    if (text.size() != UtcTimeTextLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // The day is checked against its own month, so April 31 fails, and a second of 60 fails. Four
    // digits cap the year at 9999, so no upper check is needed.
    if (*year < kFirstYear || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // For the second day of the count at 01:00:00, this gives 1*86400 + 3600 = 90000.
    return DaysFromCivil(*year, *month, *day) * kDaySeconds + *hour * 3600 + *minute * 60 + *second;
}

std::string UtcTimeText(int64_t seconds)
{
    // The upper limit is the first second of year 10000. Any time outside the range gives an empty
    // text, which SignedSectionText would then write as an empty value.
    if (seconds < 0 || seconds >= DaysFromCivil(kLastYear + 1, 1, 1) * kDaySeconds)
        return std::string();
    const CivilDay civil = CivilFromDays(seconds / kDaySeconds);
    const int64_t year = civil.year, month = civil.month, day = civil.day;
    // `seconds` is non-negative here, so the remainder is too. For 90000, the day is 1 and inDay
    // is 3600, which prints as "01:00:00".
    const int64_t inDay = seconds % kDaySeconds;
    return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2) + "T" + Padded(inDay / 3600, 2) + ":" +
           Padded(inDay / 60 % 60, 2) + ":" + Padded(inDay % 60, 2) + "Z";
}

SignedSection ParseSignedSection(std::string_view infoText)
{
    SignedSection section;
    bool inside = false;
    bool done = false;
    size_t from = 0;
    // Using `<=` lets a last line without LF be read. When no LF is left, `end` is the size and
    // `from` passes it, which ends the loop.
    while (!done && from <= infoText.size()) {
        const size_t end = std::min(infoText.find('\n', from), infoText.size());
        std::string_view line = infoText.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trimmed(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // A header without "]" is skipped entirely and does not end the section.
            const size_t close = line.find(']');
            if (close == std::string_view::npos)
                continue;
            const bool signedSection = SameIgnoringCase(Trimmed(line.substr(1, close - 1)), "Signed");
            // Only the first section of the name counts, as a private-profile read finds it.
            if (inside)
                done = true;
            else if (signedSection)
                inside = section.present = true;
            continue;
        }
        const size_t equals = line.find('=');
        // Lines before the section, and lines inside it without "=", are ignored.
        if (!inside || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        // The key ends at the first "=", so a value may itself contain "=".
        const std::string value(Trimmed(line.substr(equals + 1)));
        const std::pair<const char*, std::optional<std::string>*> slots[] = {
            {"Kind", &section.kind}, {"Product", &section.product}, {"Published", &section.published},
            {"Expires", &section.expires}};
        // `!*slot` keeps the first line of each key and ignores later ones; keys not listed here
        // are ignored.
        for (const auto& [name, slot] : slots)
            if (SameIgnoringCase(key, name) && !*slot)
                *slot = value;
    }
    return section;
}

SignedInfoVerdict JudgeSignedInfo(std::string_view infoText, const SignedInfoInputs& in)
{
    const SignedSection section = ParseSignedSection(infoText);
    if (!section.present)
        return Refused(SignedInfoOutcome::Unbound, "the INFO file carries no [Signed] section");
    if (!section.kind || !SameIgnoringCase(*section.kind, "INFO"))
        return Refused(SignedInfoOutcome::Unbound,
                       "the signed file is no INFO file (Kind=" + (section.kind ? Shown(*section.kind) : "missing") + ")");
    // An empty own product is refused outright, so an empty "Product=" line can never match it.
    // The comparison ignores case.
    if (!section.product || in.product.empty() || !SameIgnoringCase(*section.product, in.product))
        return Refused(SignedInfoOutcome::Unbound, "the signed INFO file is another product's (Product=" +
                                                       (section.product ? Shown(*section.product) : "missing") + ")");
    // A missing Published and a malformed one are both refused as BadTime.
    const auto published = section.published ? ParseUtcTime(*section.published) : std::nullopt;
    if (!published)
        return Refused(SignedInfoOutcome::BadTime, std::string("Published is not ") + kTimeForm + ": " +
                                                       (section.published ? Shown(*section.published) : "missing"));
    // `now` appears only in reasons and may be empty if the clock is out of range. The check below
    // compares seconds: with nowUtc 1000, a Published of 87400 passes and 87401 is refused as
    // Ahead.
    const std::string now = UtcTimeText(in.nowUtc);
    // Published is a moment before the year 10000, so this cannot overflow for any clock.
    if (*published - PublishedAheadLimitSeconds > in.nowUtc)
        return Refused(SignedInfoOutcome::Ahead, "the INFO file was published at " + *section.published +
                                                     ", more than a day ahead of this computer's clock (" + now + ")");
    // A stored time that does not read (a damaged .original file) stands for none.
    const auto latest = ParseUtcTime(in.latestPublished);
    // The test is strict, so a Published equal to the stored one is accepted again.
    if (latest && *published < *latest)
        return Refused(SignedInfoOutcome::Replayed, "the INFO file was published at " + *section.published +
                                                        ", before the latest INFO file accepted, published at " +
                                                        in.latestPublished);
    // Expires is optional. If it is present but unreadable, the file is refused as Expired rather
    // than BadTime.
    if (section.expires) {
        const auto expires = ParseUtcTime(*section.expires);
        if (!expires)
            return Refused(SignedInfoOutcome::Expired,
                           std::string("Expires is not ") + kTimeForm + ": " + Shown(*section.expires));
        // The file counts as expired from its Expires second onward.
        if (*expires <= in.nowUtc)
            return Refused(SignedInfoOutcome::Expired, "the INFO file published at " + *section.published +
                                                           " expired at " + *section.expires + " (now " + now + ")");
    }
    SignedInfoVerdict verdict;
    verdict.outcome = SignedInfoOutcome::Accepted;
    // The text is kept as it stood (trimmed), for the caller to store as the latest accepted.
    verdict.published = *section.published;
    return verdict;
}

std::string SignedInfoVerdict::ErrorText() const
{
    // Every refusal other than Expired gets the signature message.
    switch (outcome) {
    case SignedInfoOutcome::Accepted: return std::string();
    case SignedInfoOutcome::Expired: return "INFO File Expired! " + reason;
    default: return "Bad INFO File Signature! " + reason;
    }
}

std::string SignedSectionText(const std::string& product, int64_t publishedUtc, std::optional<int64_t> expiresUtc)
{
    // Lines end with CRLF. `product` is inserted as given, without any check.
    std::string text = "[Signed]\r\nKind=INFO\r\nProduct=" + product + "\r\nPublished=" + UtcTimeText(publishedUtc) + "\r\n";
    if (expiresUtc)
        text += "Expires=" + UtcTimeText(*expiresUtc) + "\r\n";
    return text;
}
