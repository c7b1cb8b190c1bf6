#include <gtest/gtest.h>

#include "inet/RetryAfter.h"
#include "inet/TransferResume.h"

TEST(TransferResume, ContentRangeIsReadStrictly)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t first, last, total;
    };
    const Case cases[] = {
        {"bytes 100-199/200", true, 100, 199, 200},
        {"BYTES 0-0/1", true, 0, 0, 1},
        {"  bytes 5 - 9 / 10  ", true, 5, 9, 10},
        {"bytes 199229440-209715199/209715200", true, 199229440, 209715199, 209715200},
        {"bytes 100-199/*", false, 0, 0, 0},         // length unknown: nothing to check it against
        {"bytes */200", false, 0, 0, 0},             // the form of a 416
        {"bytes 100-99/200", false, 0, 0, 0},        // last before first
        {"bytes 100-200/200", false, 0, 0, 0},       // beyond the end
        {"items 0-1/2", false, 0, 0, 0},
        {"bytes 1-2/3x", false, 0, 0, 0},
        {"bytes -1-2/3", false, 0, 0, 0},
        {"bytes 99999999999999999999-1/2", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ContentRange range;
        EXPECT_EQ(ParseContentRange(c.text, range), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(range.first, c.first) << c.text;
            EXPECT_EQ(range.last, c.last) << c.text;
            EXPECT_EQ(range.total, c.total) << c.text;
        }
    }
}

TEST(TransferResume, AnswersToARangeRequest)
{
    struct Case {
        uint32_t status;
        const char* range;
        ResumeAnswer answer;
    };
    // Asked: the rest from 150 of a body of 400.
    const Case cases[] = {
        {206, "bytes 150-399/400", ResumeAnswer::Continue},
        {200, "", ResumeAnswer::StartAgain},                     // Range ignored, or If-Range not met
        {416, "bytes */400", ResumeAnswer::StartAgain},          // our bytes are no prefix of the file
        {206, "bytes 0-399/400", ResumeAnswer::StartAgain},      // another range than asked for
        {206, "bytes 150-299/400", ResumeAnswer::StartAgain},    // only part of the rest
        {206, "bytes 150-499/500", ResumeAnswer::StartAgain},    // the file grew: another version
        {206, "", ResumeAnswer::StartAgain},
        {503, "", ResumeAnswer::Failed},
        {404, "", ResumeAnswer::Failed},
        {0, "", ResumeAnswer::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeResumeAnswer(c.status, c.range, 150, 400), c.answer) << c.status << " " << c.range;
}

TEST(TransferResume, ValidatorHeadersAndPauses)
{
    EXPECT_EQ(ResumeValidator("\"5f1-abc\"", "Tue, 14 Nov 2023 22:13:20 GMT"), "\"5f1-abc\"");
    // A weak tag says the versions may differ under it, and a date is no stronger then: nothing
    // names the version, so a broken body is never continued. Nor is a value that is no header.
    EXPECT_EQ(ResumeValidator("W/\"5f1\"", "Tue, 14 Nov 2023 22:13:20 GMT"), "");
    EXPECT_EQ(ResumeValidator("5f1", "Tue, 14 Nov 2023 22:13:20 GMT"), "");
    EXPECT_EQ(ResumeValidator("\"5f1\r\nX: y\"", ""), "");
    EXPECT_EQ(ResumeValidator("", "Tue, 14 Nov 2023\r\nX: y"), "");
    EXPECT_EQ(ResumeValidator("", " Tue, 14 Nov 2023 22:13:20 GMT "), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(ResumeValidator("", ""), "");
    EXPECT_EQ(ResumeRequestHeaders(199229440, "\"e\""), "Range: bytes=199229440-\r\nIf-Range: \"e\"\r\n");
    EXPECT_EQ(ResumePauseMs(1), 1000u);
    EXPECT_EQ(ResumePauseMs(2), 2000u);
    EXPECT_EQ(ResumePauseMs(3), 4000u);
    EXPECT_EQ(ResumePauseMs(9), 4000u);
}

TEST(RetryAfter, HttpDatesInTheirThreeForms)
{
    int64_t t = 0;
    ASSERT_TRUE(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", t));
    EXPECT_EQ(t, 784111777);
    ASSERT_TRUE(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT", t));
    EXPECT_EQ(t, 784111777);
    ASSERT_TRUE(ParseHttpDate("Sun Nov  6 08:49:37 1994", t));
    EXPECT_EQ(t, 784111777);
    ASSERT_TRUE(ParseHttpDate("Tue, 29 Feb 2028 23:59:59 GMT", t));
    EXPECT_EQ(t, 1835481599);
    for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 31 Nov 1994 08:49:37 GMT", "Thu, 29 Feb 2029 00:00:00 GMT",
                            "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 8:49:37 GMT",
                            "120", "soon"})
        EXPECT_FALSE(ParseHttpDate(bad, t)) << bad;
}

TEST(RetryAfter, SecondsToWaitWithinADay)
{
    const int64_t now = 1700000000;
    struct Case {
        const char* value;
        const char* date;
        int64_t seconds;
    };
    const Case cases[] = {
        {"120", "", 120},
        {" 0 ", "", 0},
        {"86400", "", 86400},
        {"86401", "", 86400},
        {"99999999999999999999999", "", 86400},
        {"-5", "", -1},
        {"", "", -1},
        {"soon", "", -1},
        {"1.5", "", -1},
        // A date counts from the answer's own Date, not from the client's clock.
        {"Tue, 14 Nov 2023 22:15:20 GMT", "Tue, 14 Nov 2023 22:13:20 GMT", 120},
        {"Tue, 14 Nov 2023 22:15:20 GMT", "", 120 + 0},  // now is 22:13:20 too
        {"Tue, 14 Nov 2023 22:10:00 GMT", "", 0},        // already past
        {"Tue, 21 Nov 2023 22:13:20 GMT", "", 86400},    // a week: the cap
        {"Tue, 14 Nov 2023 22:15:20 GMT", "garbage", 120},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RetryAfterSeconds(c.value, c.date, now), c.seconds) << c.value << " / " << c.date;
    // Without a readable Date the client's clock counts, and a clock can be anything: a date of
    // year 0 or 9999 against the ends of the 64-bit range still gives a wait within the day.
    const struct {
        const char* value;
        int64_t now, seconds;
    } clocks[] = {
        {"Tue, 14 Nov 2023 22:15:20 GMT", INT64_MIN, 86400},
        {"Sat, 01 Jan 0000 00:00:00 GMT", INT64_MAX, 0},
        {"Fri, 31 Dec 9999 23:59:59 GMT", INT64_MIN, 86400},
        {"Fri, 31 Dec 9999 23:59:59 GMT", INT64_MAX, 0},
    };
    for (const auto& c : clocks)
        EXPECT_EQ(RetryAfterSeconds(c.value, "", c.now), c.seconds) << c.value << " at " << c.now;
    EXPECT_TRUE(IsBusyStatus(429));
    EXPECT_TRUE(IsBusyStatus(503));
    EXPECT_FALSE(IsBusyStatus(500));
    EXPECT_FALSE(IsBusyStatus(200));
}

// A partial file is named after its version: versions whose sizes and dates add up alike (the old
// name's sum) or that share size and date but not their tag get names of their own.
TEST(TransferResume, PartialFilesAreNamedAfterTheirVersion)
{
    EXPECT_EQ(PartialVersionKey("\"a-v1\"", 200000), "\"a-v1\"\n200000");
    EXPECT_NE(PartialVersionKey("\"a-v1\"", 200000), PartialVersionKey("\"a-v2\"", 200000));
    EXPECT_NE(PartialVersionKey("Tue, 14 Nov 2023 22:13:20 GMT", 200032),
              PartialVersionKey("Tue, 14 Nov 2023 22:14:20 GMT", 200000));
    // sha256("") and a digest whose first 16 digits are all f: the decimal of the first 64 bits.
    EXPECT_EQ(PartialNameDigits("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
              "16406829232824261652");
    EXPECT_EQ(PartialNameDigits(std::string(16, 'F') + std::string(48, '0')), "18446744073709551615");
    EXPECT_EQ(PartialNameDigits(std::string(64, '0')), "0");
    for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
        EXPECT_EQ(PartialNameDigits(bad), "") << bad;

    const struct {
        uint64_t onDisk, length;
        const char* validator;
        bool continues;
    } cases[] = {
        {100000, 200000, "\"a-v1\"", true},
        {199999, 200000, "Tue, 14 Nov 2023 22:13:20 GMT", true},
        {0, 200000, "\"a-v1\"", false},        // nothing to continue
        {200000, 200000, "\"a-v1\"", false},   // nothing left to ask for: the body starts again
        {300000, 200000, "\"a-v1\"", false},   // longer than the body: not a part of it
        {100000, 200000, "", false},           // no version named: never continued
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeptPartialContinues(c.onDisk, c.length, c.validator), c.continues)
            << c.onDisk << " of " << c.length << " " << c.validator;
}
