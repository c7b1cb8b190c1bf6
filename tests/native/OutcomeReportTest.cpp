// The address the agent reports an outcome to: the fixed query, its escaping, and the report
// addresses it refuses.
#include <gtest/gtest.h>

#include "autoupdate/OutcomeReport.h"

namespace {

// Every character is a lower-case hex digit, which escaping leaves as it stands, so SampleQuery
// can splice the digest in verbatim.
const std::string Digest = "3f2a9c1d" + std::string(56, '0');

// Each field holds a distinct value, so a swapped or dropped field changes the expected query.
// Bucket 42 lies between 0, which is printed, and 100, which is not.
OutcomeReport Sample()
{
    OutcomeReport report;
    report.productDigest = Digest;
    report.installed = 6;
    report.published = 7;
    report.stamp = 7001;
    report.bucket = 42;
    report.event = OutcomeEvent::InstallFailed;
    report.result = 1603;
    return report;
}

// Keys come in a fixed order, numbers in decimal and the event as its lower-case name. The leading
// "product=" carries no separator, so the address builder adds one.
const std::string SampleQuery = "product=" + Digest +
                                "&installed=6&published=7&stamp=7001&bucket=42&event=installfailed&result=1603";

}  // namespace

// Each address must pass ReportUrlAllowed and then gets SampleQuery appended. The joining
// character depends on how the address ends.
TEST(OutcomeReport, AddressesGetTheFixedQuery)
{
    struct Case {
        std::string reportUrl;
        std::string expected;
    };
    // With no query, "?" is added; after an existing parameter, "&" is added. Upper-case schemes,
    // ports, IP hosts and a missing path are all accepted.
    const Case cases[] = {
        {"http://updates.example.com/report", "http://updates.example.com/report?" + SampleQuery},
        {"https://updates.example.com:8443/r", "https://updates.example.com:8443/r?" + SampleQuery},
        {"HTTPS://updates.example.com", "HTTPS://updates.example.com?" + SampleQuery},
        {"http://127.0.0.1:8080/r?site=eu", "http://127.0.0.1:8080/r?site=eu&" + SampleQuery},
        // an address that already ends its query gets no second separator
        {"http://h/r?", "http://h/r?" + SampleQuery},
        {"http://h/r?site=eu&", "http://h/r?site=eu&" + SampleQuery},
    };
    // Streaming the address as the failure message makes a failing case name itself.
    for (const Case& c : cases) {
        EXPECT_TRUE(ReportUrlAllowed(c.reportUrl)) << c.reportUrl;
        EXPECT_EQ(OutcomeReportUrl(c.reportUrl, Sample()), c.expected) << c.reportUrl;
    }
}

TEST(OutcomeReport, FieldsAndEscaping)
{
    OutcomeReport report = Sample();
    report.bucket = -1;  // none drawn: the field stays, empty
    // A negative result keeps its minus sign rather than being printed as an unsigned number.
    report.result = -2147024891;
    report.event = OutcomeEvent::HeldBack;
    EXPECT_EQ(OutcomeReportQuery(report), "product=" + Digest +
                                              "&installed=6&published=7&stamp=7001&bucket=&event=heldback&result=-2147024891");
    report.bucket = 100;  // not a bucket either
    EXPECT_NE(OutcomeReportQuery(report).find("&bucket=&"), std::string::npos);
    // Bucket 0 is printed, so the empty field marks an out-of-range value, not a zero.
    report.bucket = 0;
    EXPECT_NE(OutcomeReportQuery(report).find("&bucket=0&"), std::string::npos);

    // Whatever a field holds, it cannot add a key or end the query.
    report.productDigest = "a&b=c #%/?~._-";
    // Traced: '&' becomes %26, '=' %3D, space %20, '#' %23, '%' %25, '/' %2F and '?' %3F, while
    // '~', '.', '_' and '-' stay. The 40-character prefix ends inside "installed", showing that a
    // real "&" still follows the field.
    EXPECT_EQ(OutcomeReportQuery(report).substr(0, 40), "product=a%26b%3Dc%20%23%25%2F%3F~._-&ins");
    // The explicit length keeps the embedded NUL. Any byte, including NUL, DEL and bytes above
    // 0x7F, becomes '%' and two upper-case hex digits.
    EXPECT_EQ(PercentEscaped(std::string("\x00\x7f\xff", 3)), "%00%7F%FF");
    EXPECT_EQ(PercentEscaped("AZaz09"), "AZaz09");
}

// Each of the eight events maps to a name, and that name parses back to the same event.
TEST(OutcomeReport, EventNamesGoBothWays)
{
    const std::pair<OutcomeEvent, const char*> names[] = {
        {OutcomeEvent::Offered, "offered"},           {OutcomeEvent::HeldBack, "heldback"},
        {OutcomeEvent::Declined, "declined"},         {OutcomeEvent::DownloadFailed, "downloadfailed"},
        {OutcomeEvent::Refused, "refused"},           {OutcomeEvent::ShutDownFailed, "shutdownfailed"},
        {OutcomeEvent::Installed, "installed"},       {OutcomeEvent::InstallFailed, "installfailed"},
    };
    for (const auto& [event, name] : names) {
        EXPECT_STREQ(OutcomeEventName(event), name);
        // Presetting back to Offered means that, for every other event, the equality proves the
        // parse wrote it.
        OutcomeEvent back = OutcomeEvent::Offered;
        EXPECT_TRUE(OutcomeEventFromName(name, back)) << name;
        EXPECT_EQ(back, event);
    }
    OutcomeEvent event;
    // An empty name, a wrong case, a trailing space, a prefix and a spaced spelling all fail, so
    // matching is exact and case-sensitive.
    for (const char* other : {"", "Installed", "installed ", "install", "held back"})
        EXPECT_FALSE(OutcomeEventFromName(other, event)) << other;
}

// A refused address both fails ReportUrlAllowed and makes OutcomeReportUrl return an empty string,
// so a caller can test the result for emptiness.
TEST(OutcomeReport, RefusedAddressesGiveNothing)
{
    const std::string refused[] = {
        "",
        "ftp://updates.example.com/r",
        "file:///C:/report",
        "C:\\reports\\r",
        "//updates.example.com/r",
        "http://",
        "http:///path",
        "https://?q=1",
        "http://updates.example.com/r#top",
        "http://updates.example.com/my report",
        "http://updates.example.com/r\r\nHost: evil",
        "http://updates.example.com/r\t",
        std::string("http://updates.example.com/r\0x", 31),
        "http://updates.example.com/r\x7f",
        "http://b\xc3\xbc" "cher.example.com/r",
        " http://updates.example.com/r",
    };
    for (const std::string& url : refused) {
        EXPECT_FALSE(ReportUrlAllowed(url)) << url;
        EXPECT_EQ(OutcomeReportUrl(url, Sample()), "") << url;
    }
}
