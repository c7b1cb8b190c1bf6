// Reading the agents' outcome reports back out of a web server's access log: which lines are
// reports, foreign requests or damaged, the counts per published version and stamp, and the text,
// CSV and SVG written from them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "TempDir.h"
#include "autoupdate/OutcomeReport.h"
#include "builder/BuildError.h"
#include "builder/RolloutReport.h"

namespace {

namespace fs = std::filesystem;
using builder::LoggedReport;
using builder::LogLineKind;
using builder::RolloutTally;

// Digests are 64 lower-case characters. The damaged cases below refuse 64 upper-case letters and
// 63 characters.
const std::string P(64, 'a');  // a product digest
// A second product shows that tallies keep products apart.
const std::string Q(64, 'b');  // another product's

// A combined log line from `client` on `date` ("10/Dec/2026") requesting `target`.
std::string Line(const std::string& client, const std::string& date, const std::string& target,
                 const std::string& method = "GET")
{
    // The time and zone are fixed. The 404 status and the user-agent only complete the combined
    // format; the cases below count a report as such under status 200 as well.
    return client + " - - [" + date + ":09:15:02 +0100] \"" + method + " " + target +
           " HTTP/1.1\" 404 153 \"-\" \"Mozilla/4.0 (compatible)\"";
}

// The target the agent requests for these fields (through the agent's own address builder).
std::string Report(int64_t installed, int64_t published, int64_t stamp, int bucket, OutcomeEvent event,
                   int64_t result = 0, const std::string& product = P)
{
    // The address comes from OutcomeReportUrl, so these tests read back exactly what the agent
    // sends.
    OutcomeReport report;
    report.productDigest = product;
    report.installed = installed;
    report.published = published;
    report.stamp = stamp;
    report.bucket = bucket;
    report.event = event;
    report.result = result;
    const std::string url = OutcomeReportUrl("http://updates.example.com/report", report);
    // Only the path and query are kept, as a request line carries them; the example host contains
    // no "/report" before the path.
    return url.substr(url.find("/report"));
}

// These are the fields after product, in the order the agent writes them. They are reused by cases
// that change the product or add parameters before it.
const std::string Fields = "installed=6&published=7&stamp=7001&bucket=3&event=offered&result=0";


void WriteGzip(const fs::path& path, const std::string& bytes)
{
#ifdef _WIN32
    // On Windows, the wide-character open takes the native path directly.
    gzFile file = gzopen_w(path.c_str(), "wb");
#else
    gzFile file = gzopen(path.c_str(), "wb");
#endif
    // An ASSERT in a void helper returns only from this helper, so a failed open skips the write
    // while the calling test goes on.
    ASSERT_NE(file, nullptr);
    // gzwrite takes an unsigned length and returns the number of bytes written, so a short write
    // fails here.
    EXPECT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    EXPECT_EQ(gzclose(file), Z_OK);
}

// Well-formed enough for any SVG viewer: one <svg> root holding everything, every tag closed in
// order, attribute values quoted, no stray "<" or "&" in text.
::testing::AssertionResult WellFormedSvg(const std::string& svg)
{
    // rfind from position 0 tests only for the prefix.
    if (svg.rfind("<svg ", 0) != 0)
        return ::testing::AssertionFailure() << "does not start with <svg";
    // This holds the names of elements still open; a closing tag must match the last one.
    std::vector<std::string> open;
    size_t at = 0;
    while (at < svg.size()) {
        const size_t lt = svg.find('<', at);
        // This is the text between the previous tag and the next '<', or the rest of the document
        // when no '<' is left.
        const std::string text = svg.substr(at, lt == std::string::npos ? std::string::npos : lt - at);
        // Each '&' in text must start one of the three entities checked; any other '&' fails.
        for (size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&', amp + 1))
            if (text.compare(amp, 4, "&lt;") != 0 && text.compare(amp, 4, "&gt;") != 0 &&
                text.compare(amp, 5, "&amp;") != 0)
                return ::testing::AssertionFailure() << "a bare & in " << text;
        // A '>' outside a tag means a tag was cut or a '<' went unescaped.
        if (text.find('>') != std::string::npos)
            return ::testing::AssertionFailure() << "a stray > in " << text;
        if (lt == std::string::npos)
            break;
        // A tag seen while nothing is open, other than at position 0, would be a second root. Text
        // such as the final newline is not checked here.
        if (open.empty() && lt != 0)
            return ::testing::AssertionFailure() << "content after the root element";
        const size_t gt = svg.find('>', lt);
        if (gt == std::string::npos)
            return ::testing::AssertionFailure() << "an unclosed tag";
        const std::string tag = svg.substr(lt + 1, gt - lt - 1);
        // An odd number of quotes means an attribute value never closes, and a '<' inside a tag
        // means a tag began inside another.
        if (std::count(tag.begin(), tag.end(), '"') % 2 != 0 || tag.find('<') != std::string::npos)
            return ::testing::AssertionFailure() << "a broken tag <" << tag << ">";
        // The name runs from after an optional '/' up to the first space or '/' after position 1.
        // For example, "/g" gives "g" and `path d=""/` gives "path".
        const std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" /", 1) - (tag[0] == '/' ? 1 : 0));
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name)
                return ::testing::AssertionFailure() << "</" << name << "> closes "
                                                     << (open.empty() ? "nothing" : open.back());
            open.pop_back();
        } else if (tag.back() != '/') {
            open.push_back(name);
        }
        at = gt + 1;
    }
    if (!open.empty())
        return ::testing::AssertionFailure() << "<" << open.back() << "> is never closed";
    // The document must end with "</svg>" and one newline.
    if (svg.substr(svg.size() - 7) != "</svg>\n")
        return ::testing::AssertionFailure() << "does not end with </svg>";
    return ::testing::AssertionSuccess();
}

}  // namespace

// Each line falls into one of four kinds. Report means a GET of a report. Foreign means a
// well-formed log line for anything else. Damaged means it is not a log line, or is a report with
// a broken field. Empty means only whitespace.
TEST(RolloutReport, LinesAreReportsForeignOrDamaged)
{
    struct Case {
        std::string line;
        LogLineKind kind;
    };
    // This report target has every field valid, and most damaged cases below change one field of
    // it.
    const std::string report = "/r?product=" + P + "&" + Fields;
    // Reports are accepted from IPv6 clients, without the referrer and agent fields, with a user
    // name, another zone, a '-' size, an absolute target, a parameter before product, "%36"
    // decoding to a digit and an empty bucket. Lines are damaged for impossible dates, unknown
    // months, one-digit days, hour 25, a missing zone, a non-numeric or missing status, or
    // truncation. They are also damaged for a bad escape, a missing or repeated key, a bucket of
    // -1 or 100, a negative or decimal version, an overflowing stamp, a wrong-case event, a plus
    // sign, or a malformed digest.
    const Case cases[] = {
        // reports, in the shapes a server logs them
        {Line("127.0.0.1", "10/Dec/2026", report), LogLineKind::Report},
        {Line("::1", "10/Dec/2026", report), LogLineKind::Report},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"GET " + report + " HTTP/1.1\" 200 5", LogLineKind::Report},
        {"10.1.2.3 - alice [10/Dec/2026:09:15:02 -0500] \"GET " + report + " HTTP/1.0\" 404 -", LogLineKind::Report},
        {Line("10.1.2.3", "10/Dec/2026", "http://updates.example.com" + report), LogLineKind::Report},
        {Line("10.1.2.3", "10/Dec/2026", "/r?site=eu&product=" + P + "&" + Fields), LogLineKind::Report},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=%36&published=7&stamp=7001&bucket=&event=offered&result=-5"),
         LogLineKind::Report},
        // other requests
        {Line("10.1.2.3", "10/Dec/2026", "/Prog.info"), LogLineKind::Foreign},
        {Line("10.1.2.3", "10/Dec/2026", "/shop?product=12&page=2"), LogLineKind::Foreign},
        {Line("10.1.2.3", "10/Dec/2026", "/r?" + Fields), LogLineKind::Foreign},
        {Line("10.1.2.3", "10/Dec/2026", report, "POST"), LogLineKind::Foreign},
        {Line("10.1.2.3", "10/Dec/2026", report, "HEAD"), LogLineKind::Foreign},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"\\x16\\x03\\x01\\x02\\x00\" 400 157 \"-\" \"-\"", LogLineKind::Foreign},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"GET /a\\\"b?x HTTP/1.1\" 200 5 \"-\" \"-\"", LogLineKind::Foreign},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"-\" 400 0 \"-\" \"-\"", LogLineKind::Foreign},
        // not a log line
        {"garbage", LogLineKind::Damaged},
        {" - - [10/Dec/2026:09:15:02 +0100] \"GET " + report + " HTTP/1.1\" 200 5", LogLineKind::Damaged},
        {Line("10.1.2.3", "31/Feb/2026", report), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dez/2026", report), LogLineKind::Damaged},
        {Line("10.1.2.3", "1/Dec/2026", report), LogLineKind::Damaged},
        {"10.1.2.3 - - [10/Dec/2026:25:15:02 +0100] \"GET " + report + " HTTP/1.1\" 200 5", LogLineKind::Damaged},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02] \"GET " + report + " HTTP/1.1\" 200 5", LogLineKind::Damaged},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"GET " + report + " HTTP/1.1\" OK 5", LogLineKind::Damaged},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"GET " + report + " HTTP/1.1\" 200", LogLineKind::Damaged},
        {"10.1.2.3 - - [10/Dec/2026:09:15:02 +0100] \"GET " + report + " HTTP/1.1", LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", report).substr(0, 60), LogLineKind::Damaged},
        // a report with a damaged field
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=%3&published=7&stamp=7001&bucket=3&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=%G6&published=7&stamp=7001&bucket=3&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket=3&event=offered&result=%"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket=3&event=offered"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", report + "&result=1"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket=100&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket=-1&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=-6&published=7&stamp=7001&bucket=3&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7.0&stamp=7001&bucket=3&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=99999999999999999999&bucket=3&event=offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket=3&event=Offered&result=0"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P + "&installed=6&published=7&stamp=7001&bucket=3&event=offered&result=+1"), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + std::string(64, 'A') + "&" + Fields), LogLineKind::Damaged},
        {Line("10.1.2.3", "10/Dec/2026", "/r?product=" + P.substr(1) + "&" + Fields), LogLineKind::Damaged},
        // nothing at all
        {"", LogLineKind::Empty},
        {"  \t ", LogLineKind::Empty},
    };
    for (const Case& c : cases) {
        // A fresh LoggedReport for each line keeps earlier cases' fields out of the check.
        LoggedReport logged;
        EXPECT_EQ(ReadLogLine(c.line, logged), c.kind) << c.line;
    }
}

TEST(RolloutReport, EveryReportTheAgentSendsReadsBack)
{
    // The casts cover the eight events by their values 0 to 7.
    for (int e = 0; e < 8; ++e) {
        const auto event = static_cast<OutcomeEvent>(e);
        // The cases are -1 (no bucket, written as an empty field) and the two ends of the accepted
        // range, 0 and 99.
        for (const int bucket : {-1, 0, 99}) {
            LoggedReport logged;
            // The values are extremes: published is the largest 32-bit signed value, stamp is 0
            // and result is a large negative number. The day is a leap day, which the date check
            // must accept.
            const std::string line = Line("192.0.2.7", "29/Feb/2028", Report(6, 2147483647, 0, bucket, event, -2147024891));
            ASSERT_EQ(ReadLogLine(line, logged), LogLineKind::Report) << line;
            EXPECT_EQ(logged.client, "192.0.2.7");
            EXPECT_EQ(logged.day, 21243);  // 2028-02-29
            EXPECT_EQ(logged.report.productDigest, P);
            EXPECT_EQ(logged.report.installed, 6);
            EXPECT_EQ(logged.report.published, 2147483647);
            EXPECT_EQ(logged.report.stamp, 0);
            EXPECT_EQ(logged.report.bucket, bucket);
            EXPECT_EQ(logged.report.event, event);
            EXPECT_EQ(logged.report.result, -2147024891);
        }
    }
}

namespace {

// Two days of a 5 percent step of version 7 (stamp 7001), an old publication's late report,
// another product's report, and lines that are no reports.
RolloutTally SmallLog()
{
    using E = OutcomeEvent;
    // Two consecutive days give the per-day tally two entries.
    const std::string d1 = "10/Dec/2026", d2 = "11/Dec/2026";
    // This makes 18 lines: 15 reports (13 for version 7, one for version 6, one for product Q),
    // one foreign request, one garbage line and one empty line.
    const std::vector<std::string> lines = {
        Line("10.0.0.1", d1, Report(6, 7, 7001, 1, E::Offered)),
        Line("10.0.0.1", d1, Report(6, 7, 7001, 1, E::Installed)),
        // two installations behind one address, told apart by their buckets
        Line("10.0.0.2", d1, Report(6, 7, 7001, 2, E::Offered)),
        Line("10.0.0.2", d1, Report(6, 7, 7001, 2, E::DownloadFailed, 12029)),
        Line("10.0.0.2", d1, Report(6, 7, 7001, 40, E::HeldBack)),
        Line("10.0.0.3", d1, Report(5, 7, 7001, 80, E::HeldBack)),
        Line("10.0.0.4", d1, Report(6, 7, 7001, 3, E::Declined)),
        Line("10.0.0.4", d1, "/Prog.info"),
        "garbage",
        // the next day: the failed one retries and installs, another fails to shut down
        Line("10.0.0.2", d2, Report(6, 7, 7001, 2, E::Offered)),
        Line("10.0.0.2", d2, Report(6, 7, 7001, 2, E::Installed)),
        Line("10.0.0.1", d2, Report(7, 7, 7001, 1, E::Offered)),  // the installed one checks again
        Line("10.0.0.5", d2, Report(6, 7, 7001, 4, E::ShutDownFailed, 5)),
        Line("10.0.0.6", d2, Report(6, 7, 7001, 0, E::Refused, 1)),
        Line("10.0.0.7", d2, Report(6, 7, 7001, 4, E::InstallFailed, 1603)),
        Line("10.0.0.7", d2, Report(5, 6, 6001, -1, E::Installed)),
        Line("10.0.0.9", d2, Report(1, 2, 3, 5, E::Offered, 0, Q)),
        "",
    };
    RolloutTally tally;
    std::string text;
    // Joining with CRLF makes AddLines split on it. The "\r\n" after the final empty line ends
    // that line without adding a 19th.
    for (const std::string& line : lines)
        text += line + "\r\n";
    tally.AddLines(text);
    return tally;
}

}  // namespace

TEST(RolloutReport, CountsPerPublishedVersionAndStamp)
{
    const RolloutTally tally = SmallLog();
    EXPECT_EQ(tally.Lines(), 18u);
    EXPECT_EQ(tally.Reports(), 15u);
    EXPECT_EQ(tally.Foreign(), 1u);
    EXPECT_EQ(tally.Damaged(), 1u);
    EXPECT_EQ(tally.Empty(), 1u);

    // In this log the versions come out ordered by product, then by published version: P/6, P/7,
    // Q/2.
    const std::vector<builder::VersionTally> versions = tally.Versions();
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].published, 6);
    EXPECT_EQ(versions[0].stamp, 6001);
    EXPECT_EQ(versions[0].installations, 1u);
    const builder::VersionTally& v7 = versions[1];
    EXPECT_EQ(v7.product, P);
    EXPECT_EQ(v7.published, 7);
    EXPECT_EQ(v7.stamp, 7001);
    // 10.0.0.1/1, 10.0.0.2/2, 10.0.0.2/40, 10.0.0.3/80, 10.0.0.4/3, 10.0.0.5/4, 10.0.0.6/0, 10.0.0.7/4
    EXPECT_EQ(v7.installations, 8u);
    const std::pair<OutcomeEvent, uint64_t> counts[] = {
        {OutcomeEvent::Offered, 4},        {OutcomeEvent::HeldBack, 2},       {OutcomeEvent::Declined, 1},
        {OutcomeEvent::DownloadFailed, 1}, {OutcomeEvent::Refused, 1},        {OutcomeEvent::ShutDownFailed, 1},
        {OutcomeEvent::Installed, 2},      {OutcomeEvent::InstallFailed, 1},
    };
    for (const auto& [event, count] : counts)
        EXPECT_EQ(v7.Count(event), count) << OutcomeEventName(event);
    // Attempts are download failed, refused, shut-down failed, install failed and installed:
    // 1+1+1+1+2 = 6. Offers, holds and declines do not count. The success rate is 2 of 6, printed
    // with one decimal as 33.3.
    EXPECT_EQ(v7.Attempts(), 6u);
    EXPECT_EQ(builder::SuccessRateText(v7), "33.3");
    EXPECT_EQ(versions[2].product, Q);
    EXPECT_EQ(builder::SuccessRateText(versions[2]), "");  // nothing tried

    // Per day: each installation once, on the version it reached that day.
    const std::vector<builder::DayTally> days = tally.Days();
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, 20797);  // 2026-12-10
    EXPECT_EQ(days[0].onVersion, (std::map<int64_t, uint64_t>{{5, 1}, {6, 3}, {7, 1}}));
    EXPECT_EQ(days[0].failures, 1u);
    // 10.0.0.7/4 reported installfailed for 7 (on 6) and installed 6 (from 5): on 6.
    EXPECT_EQ(days[1].onVersion, (std::map<int64_t, uint64_t>{{1, 1}, {6, 4}, {7, 2}}));
    // The three failures are the shut-down failure, the refusal and the install failure, so a
    // refusal counts as a failure here.
    EXPECT_EQ(days[1].failures, 3u);
}

TEST(RolloutReport, TextAndCsv)
{
    const RolloutTally tally = SmallLog();
    const std::string text = builder::RolloutText(tally);
    // The first line gives the line counts by kind.
    EXPECT_EQ(text.substr(0, text.find('\n')), "18 lines: 15 reports, 1 foreign, 1 damaged (skipped), 1 empty");
    // Two products: each block names its product.
    EXPECT_NE(text.find("\nPublished version 7 / stamp 7001 / product " + P.substr(0, 16) + "\n"
                        "  installations seen    8\n"
                        "  offered               4\n"
                        "  held back             2\n"
                        "  declined              1\n"
                        "  download failed       1\n"
                        "  refused               1\n"
                        "  shut-down failed      1\n"
                        "  install failed        1\n"
                        "  installed             2\n"
                        "  install success rate  33.3% (2 of 6 tried)\n"),
              std::string::npos)
        << text;
    // Q's only report was an offer, so its block shows no rate.
    EXPECT_NE(text.find("install success rate  - (nothing tried yet)"), std::string::npos);

    // Rows follow the order of Versions(), with the event columns in a fixed order. Version 6's
    // one install in one attempt prints 100.0, and Q's rate is left empty.
    EXPECT_EQ(builder::RolloutCsv(tally),
              "product,published,stamp,installations,offered,heldback,declined,downloadfailed,refused,"
              "shutdownfailed,installed,installfailed,success_rate\n" +
                  P + ",6,6001,1,0,0,0,0,0,0,1,0,100.0\n" +
                  P + ",7,7001,8,4,2,1,1,1,1,2,1,33.3\n" +
                  Q + ",2,3,1,1,0,0,0,0,0,0,0,\n");

    RolloutTally nothing;
    // With nothing read, this output has no empty count and one "No reports." line.
    EXPECT_EQ(builder::RolloutText(nothing), "0 lines: 0 reports, 0 foreign, 0 damaged (skipped)\nNo reports.\n");
    // The CSV of an empty tally is only its header, so its sole newline is the last character.
    EXPECT_EQ(builder::RolloutCsv(nothing).find('\n'), builder::RolloutCsv(nothing).size() - 1);
}

TEST(RolloutReport, SvgIsWellFormed)
{
    const std::string svg = builder::RolloutSvg(SmallLog());
    EXPECT_TRUE(WellFormedSvg(svg)) << svg;
    // These are day labels, a version label and the failure legend, each checked as whole element
    // text between '>' and '<'.
    for (const char* text : {">2026-12-10<", ">2026-12-11<", ">7<", ">failure reports<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;

    // No reports, and a long log (many days, labels thinned out): still one well-formed chart.
    EXPECT_TRUE(WellFormedSvg(builder::RolloutSvg(RolloutTally())));
    // 28 days in each of 12 months give 336 days, each with one report whose installed version and
    // bucket follow the day. Every third day is an install failure.
    RolloutTally year;
    for (int day = 1; day <= 28; ++day)
        for (const char* month : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
            year.AddLine(Line("10.0.0.1", (day < 10 ? "0" : "") + std::to_string(day) + "/" + month + "/2026",
                              Report(day, 30, 1, day, day % 3 ? OutcomeEvent::Offered : OutcomeEvent::InstallFailed)));
    // Each distinct day is one entry, whatever its report.
    ASSERT_EQ(year.Days().size(), 336u);
    EXPECT_TRUE(WellFormedSvg(builder::RolloutSvg(year)));
    // The check itself finds what a viewer would refuse.
    EXPECT_FALSE(WellFormedSvg("<svg a=\"1\"><g></svg>\n"));
    EXPECT_FALSE(WellFormedSvg("<svg a=\"1\"><text>a & b</text></svg>\n"));
    EXPECT_FALSE(WellFormedSvg("<svg a=\"1></svg>\n"));
}

TEST(RolloutReport, LogFilesPlainCompressedCutAndOverlong)
{
    TempDir dir;
    const std::string one = Line("10.0.0.1", "10/Dec/2026", Report(6, 7, 7001, 1, OutcomeEvent::Offered));
    const std::string two = Line("10.0.0.2", "10/Dec/2026", Report(6, 7, 7001, 2, OutcomeEvent::Installed));
    std::string log;
    for (int i = 0; i < 20000; ++i)  // several read blocks, lines cut across them
        log += (i % 2 ? two : one) + "\n";
    log += std::string(100000, 'x') + "\n" + one;  // an overlong line, then a last line without its end

    WriteFile(dir / "access.log", log);
    RolloutTally plain;
    // An empty string means the whole file was read without error.
    EXPECT_EQ(builder::ReadAccessLog(dir / "access.log", plain), "");
    // The 20000 lines plus the last unterminated line give 20001 reports. The 100000-byte line is
    // damaged, making 20002 lines.
    EXPECT_EQ(plain.Reports(), 20001u);
    EXPECT_EQ(plain.Damaged(), 1u);
    EXPECT_EQ(plain.Lines(), 20002u);

    // The same bytes, gzip-compressed under a ".gz" name, must give the same counts.
    WriteGzip(dir / "access.log.2.gz", log);
    RolloutTally compressed;
    EXPECT_EQ(builder::ReadAccessLog(dir / "access.log.2.gz", compressed), "");
    EXPECT_EQ(compressed.Reports(), 20001u);
    EXPECT_EQ(compressed.Damaged(), 1u);

    // A compressed log cut short: what came before the cut counts, the reading says where it broke.
    std::ifstream in(dir / "access.log.2.gz", std::ios::binary);
    // Stream-buffer iterators copy every byte of the compressed file unchanged.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeping half the compressed bytes ends the stream mid-way.
    WriteFile(dir / "cut.gz", whole.substr(0, whole.size() / 2));
    RolloutTally cut;
    // The returned text describes the break, while the tally keeps the lines read before it.
    EXPECT_NE(builder::ReadAccessLog(dir / "cut.gz", cut), "");
    EXPECT_GT(cut.Reports(), 0u);
    EXPECT_LT(cut.Reports(), 20001u);

    RolloutTally none;
    // A missing file, and a path naming the directory itself, both throw BuildError instead of
    // returning a message.
    EXPECT_THROW(builder::ReadAccessLog(dir / "missing.log", none), builder::BuildError);
    EXPECT_THROW(builder::ReadAccessLog(dir / "", none), builder::BuildError);
}
