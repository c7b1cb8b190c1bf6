#pragma once
// Freshness and binding of a signed INFO file. A signature alone says only that the publisher's
// key signed these bytes once: replayed later it would move the agent back to an old publication,
// held back it would freeze the agent on one, and taken from another product (or from another
// kind of signed file) it would be read as this product's INFO file. So the builder writes, into
// every INFO file it signs, a "[Signed]" section that the signature covers:
//
//     [Signed]
//     Kind=INFO
//     Product=<lower-case hex SHA-256 of the update token, as the container holds it descrambled>
//     Published=<UTC time of signing, YYYY-MM-DDTHH:MM:SSZ>
//     Expires=<UTC time, same form; optional>
//
// and an agent with a publisher key judges it here, from plain values, before anything of the
// verified text is used. Nothing here touches <windows.h>.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The time form of "Published" and "Expires".
constexpr size_t UtcTimeTextLength = 20;
// How far "Published" may lie ahead of the agent's clock: clocks drift and time zones get set
// wrongly, but a stolen key must not be able to sign a publication dated so far ahead that every
// later genuine one counts as a replay of an older one.
constexpr int64_t PublishedAheadLimitSeconds = 86400;

// Seconds since 1970-01-01 (UTC) of a text of the exact form "YYYY-MM-DDTHH:MM:SSZ" naming a real
// moment (year 1970 to 9999, a day its month has, 00:00:00 to 23:59:59); nothing for any other
// text (another zone, fractions, blanks, a leap second, 31 April, ...).
std::optional<int64_t> ParseUtcTime(std::string_view text);
// The form ParseUtcTime reads, of `seconds` since 1970 (UTC); empty outside 1970 to 9999.
std::string UtcTimeText(int64_t seconds);

// The "[Signed]" section as it stands in an INFO file's text: the first section of that name
// (names of sections and keys compared ignoring case), the first line of each key, values with
// the blanks around them removed. Lines end at LF (a CR before it is dropped); lines beginning
// with ";" are comments.
struct SignedSection {
    bool present = false;
    std::optional<std::string> kind;
    std::optional<std::string> product;
    std::optional<std::string> published;
    std::optional<std::string> expires;
};
SignedSection ParseSignedSection(std::string_view infoText);

// What the agent knows when it judges a verified INFO file.
struct SignedInfoInputs {
    std::string product;          // its own: lower-case hex SHA-256 of its update token
    std::string latestPublished;  // the latest "Published" it accepted, as stored ("" for none)
    int64_t nowUtc = 0;           // the clock, seconds since 1970 (UTC)
};

enum class SignedInfoOutcome {
    Accepted,
    Unbound,   // no [Signed] section, no Kind=INFO or another product's
    BadTime,   // "Published" missing, or a time not of the strict form
    Ahead,     // published more than a day ahead of the clock
    Replayed,  // published before the latest INFO file accepted
    Expired,   // "Expires" reached (or not a time of the strict form)
};

struct SignedInfoVerdict {
    SignedInfoOutcome outcome = SignedInfoOutcome::Unbound;
    std::string reason;     // why it was refused, for the log and the box
    std::string published;  // accepted: the "Published" to keep as the latest
    bool Accepted() const { return outcome == SignedInfoOutcome::Accepted; }
    // The agent's error text of a refusal: "INFO File Expired! ..." for an expired one, else
    // "Bad INFO File Signature! ..." (the signature does not make it this agent's current
    // publication); empty when accepted.
    std::string ErrorText() const;
};

SignedInfoVerdict JudgeSignedInfo(std::string_view infoText, const SignedInfoInputs& in);

// The "[Signed]" section the builder appends (Windows line ends); `expiresUtc` is left out when
// nothing. Throws nothing; the times must lie within UtcTimeText's range.
std::string SignedSectionText(const std::string& product, int64_t publishedUtc, std::optional<int64_t> expiresUtc);
