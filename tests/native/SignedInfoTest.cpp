// The "[Signed]" section of an INFO file: its strict time form, how it is found in the text, and
// the judgement of an agent with a publisher key (kind, product, replay, clock, expiry).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "autoupdate/SignedInfo.h"

namespace {

constexpr int64_t Day = 86400;
constexpr int64_t Noon = 1798804800;  // 2027-01-01T12:00:00Z
const std::string Product(64, 'a');

std::string Info(const std::string& signedLines)
{
    return "[NewSetup]\r\nVersionNew=2\r\nStamp=5\r\n" + signedLines + "[General]\r\nAutoInform=0\r\n";
}

SignedInfoInputs Agent(const std::string& latest = "")
{
    SignedInfoInputs in;
    in.product = Product;
    in.latestPublished = latest;
    in.nowUtc = Noon;
    return in;
}

}  // namespace

TEST(SignedInfo, TimeForm)
{
    EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(ParseUtcTime("2027-01-01T12:00:00Z"), Noon);
    EXPECT_EQ(ParseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
    EXPECT_EQ(ParseUtcTime("2000-02-29T00:00:00Z"), 951782400);
    EXPECT_EQ(ParseUtcTime("9999-12-31T23:59:59Z"), 253402300799);
    for (const char* bad : {"", "2027-01-01T12:00:00", "2027-01-01T12:00:00z", "2027-01-01 12:00:00Z",
                            "2027-01-01T12:00:00+00:00", "2027-01-01T12:00:00.5Z", " 2027-01-01T12:00:00Z",
                            "2027-1-01T12:00:00Z", "2027-01-01T24:00:00Z", "2027-01-01T12:60:00Z",
                            "2027-01-01T12:00:60Z", "2027-00-01T12:00:00Z", "2027-13-01T12:00:00Z",
                            "2027-01-00T12:00:00Z", "2027-04-31T12:00:00Z", "2023-02-29T12:00:00Z",
                            "1900-02-29T12:00:00Z", "1969-12-31T23:59:59Z", "+027-01-01T12:00:00Z",
                            "2027-01-01T1a:00:00Z", "2027/01/01T12:00:00Z"})
        EXPECT_FALSE(ParseUtcTime(bad).has_value()) << bad;

    EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(UtcTimeText(Noon), "2027-01-01T12:00:00Z");
    EXPECT_EQ(UtcTimeText(253402300799), "9999-12-31T23:59:59Z");
    EXPECT_EQ(UtcTimeText(253402300800), "");
    EXPECT_EQ(UtcTimeText(-1), "");
    // Every day of four centuries reads back to the moment it was written from.
    for (int64_t seconds = 0; seconds < 146097 * Day; seconds += Day + 3661)
        ASSERT_EQ(ParseUtcTime(UtcTimeText(seconds)), seconds) << seconds;
}

TEST(SignedInfo, SectionIsFoundAsAProfileReadFindsIt)
{
    const SignedSection plain = ParseSignedSection(Info("[Signed]\r\nKind=INFO\r\nProduct=ab\r\nPublished=P\r\n"));
    EXPECT_TRUE(plain.present);
    EXPECT_EQ(plain.kind, "INFO");
    EXPECT_EQ(plain.product, "ab");
    EXPECT_EQ(plain.published, "P");
    EXPECT_FALSE(plain.expires.has_value());

    // Names in any case, blanks around names and values, LF line ends, comments, first key wins,
    // the first section of the name only.
    const SignedSection loose = ParseSignedSection(
        "[ signed ]\n; Kind=NOTE\n  kind \t=  INFO \nPRODUCT=x\nproduct=y\nexpires=E\r\n[Other]\nPublished=Q\n"
        "[SIGNED]\nPublished=R\n");
    EXPECT_TRUE(loose.present);
    EXPECT_EQ(loose.kind, "INFO");
    EXPECT_EQ(loose.product, "x");
    EXPECT_EQ(loose.expires, "E");
    EXPECT_FALSE(loose.published.has_value());

    for (const char* without : {"", "[NewSetup]\r\nKind=INFO\r\n", "[Signed2]\r\nKind=INFO\r\n", "[Signed\r\nKind=INFO\r\n",
                                "Kind=INFO\r\n[Sign]\r\n"})
        EXPECT_FALSE(ParseSignedSection(without).present) << without;
    // Bytes of any kind (a NUL, no line end at all) are read without harm.
    const SignedSection odd = ParseSignedSection(std::string("[Signed]\nKind=IN\0FO", 19));
    EXPECT_EQ(odd.kind, std::string("IN\0FO", 5));
}

TEST(SignedInfo, Judgement)
{
    const std::string fresh = "Published=2027-01-01T10:00:00Z\r\n";
    const std::string bound = "[Signed]\r\nKind=INFO\r\nProduct=" + Product + "\r\n";
    struct Case {
        std::string signedLines;
        std::string latest;
        SignedInfoOutcome outcome;
        std::string text;  // in the error text
    };
    const std::vector<Case> cases = {
        {bound + fresh, "", SignedInfoOutcome::Accepted, ""},
        // The same publication again, and a later one: the latest one kept may be reached.
        {bound + fresh, "2027-01-01T10:00:00Z", SignedInfoOutcome::Accepted, ""},
        {bound + fresh, "2026-06-01T00:00:00Z", SignedInfoOutcome::Accepted, ""},
        {"[Signed]\r\nkind=info\r\nProduct=" + std::string(64, 'A') + "\r\n" + fresh, "", SignedInfoOutcome::Accepted, ""},
        {bound + fresh + "Expires=2027-01-01T12:00:01Z\r\n", "", SignedInfoOutcome::Accepted, ""},
        // A damaged stored time stands for none.
        {bound + fresh, "yesterday", SignedInfoOutcome::Accepted, ""},
        // Up to a day ahead of the clock.
        {bound + "Published=2027-01-02T12:00:00Z\r\n", "", SignedInfoOutcome::Accepted, ""},

        {"", "", SignedInfoOutcome::Unbound, "Bad INFO File Signature! the INFO file carries no [Signed] section"},
        {"[Signed]\r\nProduct=" + Product + "\r\n" + fresh, "", SignedInfoOutcome::Unbound,
         "Bad INFO File Signature! the signed file is no INFO file (Kind=missing)"},
        {"[Signed]\r\nKind=SETUP\r\nProduct=" + Product + "\r\n" + fresh, "", SignedInfoOutcome::Unbound,
         "(Kind='SETUP')"},
        {"[Signed]\r\nKind=INFO\r\n" + fresh, "", SignedInfoOutcome::Unbound,
         "Bad INFO File Signature! the signed INFO file is another product's (Product=missing)"},
        {"[Signed]\r\nKind=INFO\r\nProduct=" + std::string(64, 'b') + "\r\n" + fresh, "", SignedInfoOutcome::Unbound,
         "another product's (Product='bbbb"},
        {bound, "", SignedInfoOutcome::BadTime, "Published is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ: missing"},
        {bound + "Published=2027-01-01T10:00:00+01:00\r\n", "", SignedInfoOutcome::BadTime,
         "Published is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ: '2027-01-01T10:00:00+01:00'"},
        {bound + "Published=2027-01-02T12:00:01Z\r\n", "", SignedInfoOutcome::Ahead,
         "Bad INFO File Signature! the INFO file was published at 2027-01-02T12:00:01Z, more than a day ahead of "
         "this computer's clock (2027-01-01T12:00:00Z)"},
        {bound + fresh, "2027-01-01T10:00:01Z", SignedInfoOutcome::Replayed,
         "Bad INFO File Signature! the INFO file was published at 2027-01-01T10:00:00Z, before the latest INFO file "
         "accepted, published at 2027-01-01T10:00:01Z"},
        {bound + fresh + "Expires=2027-01-01T12:00:00Z\r\n", "", SignedInfoOutcome::Expired,
         "INFO File Expired! the INFO file published at 2027-01-01T10:00:00Z expired at 2027-01-01T12:00:00Z "
         "(now 2027-01-01T12:00:00Z)"},
        {bound + fresh + "Expires=never\r\n", "", SignedInfoOutcome::Expired,
         "INFO File Expired! Expires is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ: 'never'"},
        // A replay is named as one even when it has expired too.
        {bound + fresh + "Expires=2027-01-01T11:00:00Z\r\n", "2027-01-01T11:00:00Z", SignedInfoOutcome::Replayed,
         "before the latest"},
        // Another product's section further down does not stand in for the first.
        {"[Signed]\r\nKind=INFO\r\n" + fresh + "[Signed]\r\nProduct=" + Product + "\r\n", "", SignedInfoOutcome::Unbound,
         "Product=missing"},
    };
    for (const auto& c : cases) {
        const SignedInfoVerdict verdict = JudgeSignedInfo(Info(c.signedLines), Agent(c.latest));
        EXPECT_EQ(verdict.outcome, c.outcome) << c.signedLines << " latest " << c.latest << ": " << verdict.reason;
        if (c.outcome == SignedInfoOutcome::Accepted) {
            EXPECT_EQ(verdict.ErrorText(), "");
            // The time kept is the one the section names.
            EXPECT_FALSE(verdict.published.empty());
            EXPECT_NE(c.signedLines.find("Published=" + verdict.published + "\r\n"), std::string::npos) << c.signedLines;
        } else {
            EXPECT_NE(verdict.ErrorText().find(c.text), std::string::npos) << verdict.ErrorText();
            EXPECT_EQ(verdict.published, "");
        }
    }
    // An agent that knows no product of its own (no update token) accepts none.
    SignedInfoInputs none = Agent();
    none.product.clear();
    EXPECT_EQ(JudgeSignedInfo(Info("[Signed]\r\nKind=INFO\r\nProduct=\r\n" + fresh), none).outcome,
              SignedInfoOutcome::Unbound);
    // Any clock, however wrong, gives an answer.
    for (const int64_t clock : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) {
        SignedInfoInputs in = Agent();
        in.nowUtc = clock;
        EXPECT_EQ(JudgeSignedInfo(Info(bound + fresh), in).Accepted(), clock == INT64_MAX);
    }
}

TEST(SignedInfo, BuilderSectionReadsBack)
{
    const std::string text = SignedSectionText(Product, Noon - 3600, Noon + 30 * Day);
    EXPECT_EQ(text, "[Signed]\r\nKind=INFO\r\nProduct=" + Product +
                        "\r\nPublished=2027-01-01T11:00:00Z\r\nExpires=2027-01-31T12:00:00Z\r\n");
    EXPECT_TRUE(JudgeSignedInfo(Info(text), Agent()).Accepted());
    EXPECT_EQ(SignedSectionText(Product, Noon, std::nullopt).find("Expires"), std::string::npos);
}
