// The agent's reading rules and decisions: settings values, time stamps and their mirrors, the
// override slots and their list, shot timing, the check question, the eligibility chain and the
// texts the user is told.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "autoupdate/StubAURules.h"
#include "autoupdate/StubRollout.h"
#include "autoupdate/StubGlobRules.h"

namespace {
constexpr int64_t Day = 86400;
constexpr int64_t Jan2000 = 3155846400;  // 1 January 2000 00:00 in local seconds

// Inputs with which every test of the chain passes: installed version 2, version 3 published
// under a new stamp.
EligibilityInputs ApplicableUpdate()
{
    EligibilityInputs in;
    in.infoDownloaded = true;
    in.versionOriginal = 2;
    in.stampOriginal = 5;
    in.stampNew = 6;
    in.versionNew = 3;
    in.now = Jan2000;
    return in;
}
}  // namespace

TEST(StubGlobRules, StampsAndMirrors)
{
    EXPECT_EQ(LocalSecondsFromDateTime(36526.0), Jan2000);  // the date-time value of 01-JAN-2000
    EXPECT_EQ(LocalSecondsFromDateTime(36526.0 + 0.5 / Day), Jan2000 + 1);  // rounded, not cut
    EXPECT_EQ(MirrorText(Jan2000), "01-JAN-2000 00:00:00");
    EXPECT_EQ(MirrorText(Jan2000 + 13 * 3600 + 45 * 60 + 59), "01-JAN-2000 13:45:59");
    EXPECT_EQ(MirrorText(Jan2000 - 1), "31-DEC-1999 23:59:59");
    EXPECT_EQ(LocalSecondsFromDateTime(std::nan("")), 0);  // a broken clock is no moment
    EXPECT_EQ(LocalSecondsFromDateTime(1e300), 0);
}

TEST(StubGlobRules, ValuesAsTheFilesHoldThem)
{
    const struct {
        const char* text;
        int64_t integer;
        bool flag;
    } cases[] = {
        {"", 7, false},       {"abc", 7, false},  {"12", 12, false},     {"-1", -1, false},
        {"1", 1, true},       {"01", 1, false},   {"true", 7, false},    {"yes", 7, false},
        {"0", 0, false},      {"4294967297", 4294967297, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntegerValue(c.text, 7), c.integer) << c.text;
        EXPECT_EQ(FlagValue(c.text), c.flag) << c.text;
    }
    EXPECT_EQ(Low32(4294967297), 1);  // a version beyond 32 bits keeps its low half
    EXPECT_EQ(Low32(4294967295), -1);
    EXPECT_EQ(Low32(Jan2000), static_cast<int32_t>(static_cast<uint32_t>(Jan2000)));
}

TEST(StubGlobRules, OverrideSlotsAndTheirList)
{
    SettingOverrides overrides;
    EXPECT_EQ(overrides.List(), "|255|255|255|255|255|255|255|255|");
    EXPECT_TRUE(overrides.Flag(SlotConfirmInstall, true));  // unset: the file decides
    EXPECT_FALSE(overrides.Flag(SlotConfirmInstall, false));
    overrides.SetSlot(SlotConfirmInstall, 0);
    EXPECT_FALSE(overrides.Flag(SlotConfirmInstall, true));
    overrides.SetSlot(SlotConfirmInstall, 1);
    EXPECT_TRUE(overrides.Flag(SlotConfirmInstall, false));
    overrides.SetSlot(SlotConfirmInstall, 2);  // only 1 means yes
    EXPECT_FALSE(overrides.Flag(SlotConfirmInstall, true));
    overrides.SetSlot(99, 1);  // beyond the slots: nothing
    EXPECT_EQ(overrides.Slot(99), SettingOverrides::NotSet);

    SettingOverrides applied;
    applied.SetSlot(2, 7);
    applied.Apply("|1|0|x|");
    EXPECT_EQ(applied.List(), "|1|0|7|255|255|255|255|255|");
    applied.Apply("|300|");  // the low byte of a larger number
    EXPECT_EQ(applied.Slot(0), 44);
    applied.Apply("|4294967297|");  // no 32-bit number: the slot stays
    EXPECT_EQ(applied.Slot(0), 44);
    applied.Apply("");
    EXPECT_EQ(applied.List(), "|44|0|7|255|255|255|255|255|");

    // The list a copy hands to its successor reads back as the same slots.
    SettingOverrides next;
    next.Apply(applied.List());
    EXPECT_EQ(next.List(), applied.List());
}

TEST(StubAURules, ShotTimeStatus)
{
    const int64_t now = Jan2000 + 100 * Day;
    const struct {
        bool autoProbe, forced, testMode;
        int64_t interval, last;
        int expected;
    } cases[] = {
        {true, false, false, Day, now - Day, 1},          // exactly a day ago: due
        {true, false, false, Day, now - Day + 1, 0},      // a second short
        {true, false, false, 0, now, 2},                  // 0: the one check that is left
        {true, false, false, -1, 0, 0},                   // -1: never by itself
        {true, true, false, -1, now, 1},                  // but a check asked for runs
        {false, false, false, Day, 0, 0},                 // automatic checks spent
        {false, true, false, Day, now, 1},
        {true, false, true, Day, now - 5, 1},             // test mode: every 5 seconds
        {true, false, true, Day, now - 4, 0},
        {true, false, true, 0, now - 5, 2},
        {true, false, true, -1, now - 5, 0},
        {true, false, false, INT64_MAX, now, 0},          // no overflow past the end of time
        {true, false, false, Day, INT64_MAX, 0},
        {true, false, false, -2, 0, 0},                   // below -1: never, like -1
        {true, false, false, INT64_MIN, now, 0},
        {true, false, true, -7, now - 5, 0},              // in test mode too
        {true, true, false, -5, now, 1},                  // a check asked for still runs
    };
    for (const auto& c : cases) {
        ShotTimingInputs in;
        in.autoProbe = c.autoProbe;
        in.forcedCheck = c.forced;
        in.testMode = c.testMode;
        in.storedInterval = c.interval;
        in.lastProbe = c.last;
        in.now = now;
        EXPECT_EQ(ShotTimeStatus(in), c.expected) << c.interval << " " << now - c.last;
    }
}

TEST(StubAURules, EffectiveProbeInterval)
{
    const struct {
        int64_t stored, effective;
    } cases[] = {{INT64_MIN, -1}, {-86400, -1}, {-2, -1}, {-1, -1}, {0, 0}, {5, 5}, {INT64_MAX, INT64_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(EffectiveProbeInterval(c.stored), c.effective) << c.stored;
}

TEST(StubAURules, BusyServerHoldsOffAutomaticChecksOnly)
{
    const int64_t now = Jan2000 + 100 * Day;
    const struct {
        bool forced;
        int64_t notBefore;
        int expected;
    } cases[] = {
        {false, 0, 1},                  // no hold-off: due as usual
        {false, now + 1, 0},            // a second to go
        {false, now, 1},                // its moment has come
        {false, now - 60, 1},
        {false, now + Day, 0},          // the longest a server may ask for
        {false, now + Day + 1, 1},      // further ahead is no server's: not honoured
        {false, INT64_MAX, 1},
        {true, now + 3600, 1},          // a check asked for still runs
    };
    for (const auto& c : cases) {
        ShotTimingInputs in;
        in.forcedCheck = c.forced;
        in.storedInterval = 3600;
        in.lastProbe = now - 7200;
        in.now = now;
        in.notBefore = c.notBefore;
        EXPECT_EQ(ShotTimeStatus(in), c.expected) << c.notBefore - now;
    }
    // The moment comes from the settings file and the clock may be anything: at the ends of the
    // 64-bit range the hold-off is still measured, never wrapped.
    const struct {
        int64_t notBefore, now;
        bool held;
    } extremes[] = {
        {0, INT64_MIN, false},
        {INT64_MAX, INT64_MIN, false},
        {INT64_MIN + Day, INT64_MIN, true},
        {INT64_MIN + Day + 1, INT64_MIN, false},
        {INT64_MAX, INT64_MAX - Day, true},
        {INT64_MAX, INT64_MAX - Day - 1, false},
        {INT64_MAX, INT64_MAX, false},
        {INT64_MIN, INT64_MAX, false},
        {-1, INT64_MIN, false},
    };
    for (const auto& c : extremes)
        EXPECT_EQ(HeldOffByServer(c.notBefore, c.now), c.held) << c.notBefore << " at " << c.now;
}

namespace {
// Code page 932's lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool Cp932Lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
}  // namespace

TEST(StubAURules, WhatAPublicationMayName)
{
    const std::vector<std::string> own = AgentOwnFileNames("Agent.exe", "Prog.info", "Prog.original");
    EXPECT_EQ(own, (std::vector<std::string>{"Agent.exe", "X_Agent.exe", "Prog.original", "Prog.info",
                                              "Prog.info.sig", "X_Agent.log", "Agent.exe.base"}));
    const struct {
        const char* name;
        bool plain, allowed;
    } cases[] = {
        {"Upd.exe", true, true},
        {"Prod", true, true},                    // no extension is still a plain name
        {"Setup v2 (final).exe", true, true},
        {"\xE9t\xE9.exe", true, true},           // 8-bit characters of the code page
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"...", false, false},
        {" . ", false, false},
        {"..\\Upd.exe", false, false},
        {"sub\\Upd.exe", false, false},
        {"sub/Upd.exe", false, false},
        {"C:Upd.exe", false, false},
        {"Upd.exe:stream", false, false},
        {"\\\\server\\share\\Upd.exe", false, false},
        {"*", false, false},
        {"Upd?.exe", false, false},
        {"Upd\".exe", false, false},
        {"<Upd>.exe", false, false},
        {"Upd|.exe", false, false},
        {"Upd\t.exe", false, false},
        {"Upd\n", false, false},
        {"Upd\x7F.exe", false, false},
        // the agent's own files, in any letter case, with what the file system drops
        {"Agent.exe", true, false},
        {"AGENT.EXE", true, false},
        {"x_agent.exe", true, false},
        {"Prog.original", true, false},
        {"Prog.info", true, false},
        {"prog.INFO.", true, false},
        {"Prog.info ", true, false},
        {"Prog.info.sig", true, false},
        {"X_Agent.log", true, false},
        {"agent.exe.BASE", true, false},
        {"Prog.ini", true, true},
        {"Agent.exe.bak", true, true},
        {"X_Agent", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
        EXPECT_EQ(PublishedFileNameAllowed(c.name, own), c.allowed) << c.name;
    }
    // Windows opens a device, not a file, for these: the part before the first dot, its trailing
    // blanks dropped, decides in any letter case; "\xB9", "\xB2", "\xB3" are the superscript
    // digits 1, 2, 3 of code page 1252.
    const struct {
        const char* name;
        bool device;
    } devices[] = {
        {"NUL", true}, {"nul", true}, {"Con", true}, {"AUX", true}, {"prn", true},
        {"CON.txt", true}, {"nul.exe", true}, {"NUL.tar.gz", true}, {"PRN.", true},
        {"CON .txt", true}, {"com1 ", true}, {"Aux  .exe", true},
        {"COM1", true}, {"com9.exe", true}, {"Com5.txt", true}, {"COM0", true},
        {"LPT1", true}, {"lpt9.log", true}, {"LPT0.x", true},
        {"CONIN$", true}, {"conout$.txt", true}, {"CLOCK$", true},
        {"COM\xB9", true}, {"com\xB2.exe", true}, {"COM\xB3", true},
        {"LPT\xB9", true}, {"lpt\xB2.txt", true}, {"LPT\xB3 .exe", true},
        {"COM10", false}, {"COM", false}, {"LPT", false}, {"COMA", false}, {"COM1x.exe", false},
        {"CONX.txt", false}, {"console.txt", false}, {"nul_file", false}, {"NULL", false}, {"xCON", false},
        {"AUX_.exe", false}, {"CONIN.exe", false}, {"CON_OUT$", false}, {"Upd.nul", false}, {"Upd.con.exe", false},
        {"COM\xB4", false}, {"LPT\xB9\xB9", false}, {"COM\xB9" "1.exe", false},
    };
    for (const auto& c : devices) {
        EXPECT_EQ(IsPlainFileName(c.name), !c.device) << c.name;
        EXPECT_EQ(PublishedFileNameAllowed(c.name, own), !c.device) << c.name;
    }
    // Under a double-byte code page a trail byte 0x5C is part of its character ('\x83\x5C' is one
    // character of code page 932); a backslash of its own still is a separator.
    EXPECT_TRUE(IsPlainFileName("\x83\x5C.exe", Cp932Lead));
    EXPECT_FALSE(IsPlainFileName("\x83\x5C.exe"));
    EXPECT_FALSE(IsPlainFileName("\x83\x5C\\x.exe", Cp932Lead));
    EXPECT_FALSE(IsPlainFileName("a\\x.exe", Cp932Lead));
    EXPECT_TRUE(IsPlainFileName("\x83", Cp932Lead));  // a lead byte at the end reads no further
    // No trail byte lies below 0x40: a lead byte never hides a "/", ":" or control character.
    EXPECT_FALSE(IsPlainFileName("P\x91/x.exe", Cp932Lead));
    EXPECT_FALSE(IsPlainFileName("P\x91:x.exe", Cp932Lead));
    EXPECT_FALSE(IsPlainFileName("P\x91\nx.exe", Cp932Lead));
}

TEST(StubAURules, AddressesTheShellMayOpen)
{
    const struct {
        const char* address;
        bool open;
    } cases[] = {
        {"http://www.example.com/news", true},
        {"https://www.example.com/news", true},
        {"HTTP://WWW.EXAMPLE.COM", true},
        {"HttpS://example.com", true},
        {"", false},
        {"www.example.com", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc.exe", false},
        {"\\\\server\\share\\run.exe", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {" http://example.com", false},          // the caller trims first; a blank is no scheme
        {"xhttp://example.com", false},
        {"http:/example.com", false},
        {"mailto:a@example.com", false},
        // a plain address only: a host, and no quote, blank or control character that could end
        // the address and start an argument of the program the shell hands it to
        {"https://h", true},
        {"http://127.0.0.1:8080/news?a=1&b=%20#top", true},
        {"https://example.com/\xE9t\xE9", true},
        {"http://", false},
        {"HTTPS://", false},
        {"http:///news", false},
        {"https://?q", false},
        {"http://#top", false},
        {"http://\\server\\share", false},
        {"http://example.com/a b", false},
        {"http:// example.com", false},
        {"http://example.com ", false},
        {"http://example.com\" calc.exe", false},
        {"https://\"", false},
        {"http://example.com/\"x\"", false},
        {"http://example.com\t", false},
        {"http://example.com/\n", false},
        {"http://example.com/\r\nx", false},
        {"http://example.com/\x01", false},
        {"http://example.com/\x1F", false},
        {"http://example.com/\x7F", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellMayOpen(c.address), c.open) << c.address;
}

TEST(StubAURules, TestModeAndTheCheckQuestion)
{
    EXPECT_TRUE(TestModeWanted("1", "10-DEC-2026", "10-DEC-2026"));
    EXPECT_FALSE(TestModeWanted("1", "09-DEC-2026", "10-DEC-2026"));
    EXPECT_FALSE(TestModeWanted("0", "10-DEC-2026", "10-DEC-2026"));

    const std::string a = "Check PROG_NAME ", b = "at the server ", c = "now? (PROG_NAME)";
    EXPECT_EQ(CheckQuestionText(a, b, c, "http://h", false, "Sample"), "Check Sample at the server now? (Sample)");
    EXPECT_EQ(CheckQuestionText(a, b, c, "C:\\updates", false, "Sample"), "Check Sample now? (Sample)");
    EXPECT_EQ(CheckQuestionText(a, b, c, "x", false, "Sample"), "Check Sample now? (Sample)");
    EXPECT_EQ(CheckQuestionText(a, b, c, "\\\\srv\\sh", true, "S"),
              std::string("Check S at the server now? (S)") + TestModeNote);
    EXPECT_STREQ(TestModeNote, "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!");
}

TEST(StubAURules, EligibilityTests)
{
    EXPECT_FALSE(ReAskDue(Jan2000, 3600, Jan2000 + 3600));  // the time must be strictly past
    EXPECT_TRUE(ReAskDue(Jan2000, 3600, Jan2000 + 3601));
    EXPECT_FALSE(ReAskDue(0, 0, Jan2000));                  // 0: never again by time
    EXPECT_FALSE(ReAskDue(INT64_MAX, 3600, Jan2000));

    const struct {
        const char* list;
        int32_t version;
        bool valid;
    } versions[] = {{"", 9, true},      {"3,4,7", 3, true}, {"3,4,7", 7, true}, {"3,4,7", 5, false},
                    {"3, 4", 3, true},  {"3, 4", 4, false}, {"12", 2, false},   {"12", 12, true}};
    for (const auto& v : versions)
        EXPECT_EQ(VersionValid(v.list, v.version), v.valid) << v.list << " " << v.version;

    EXPECT_TRUE(SizeWithinMargin(1000099, 1000000));
    EXPECT_FALSE(SizeWithinMargin(1000100, 1000000));
    EXPECT_TRUE(SizeWithinMargin(-1, 0));  // unknown against unpublished
    EXPECT_FALSE(SizeWithinMargin(INT32_MIN, INT32_MAX));
    EXPECT_FALSE(SizeWithinMargin(INT32_MAX, -1));

    // A download is cut off exactly where the size test would refuse it anyway.
    for (const int32_t published : {0, 1, 1000000, INT32_MAX - 99}) {
        const uint64_t limit = PublishedDownloadLimit(published);
        EXPECT_TRUE(SizeWithinMargin(static_cast<int32_t>(limit), published)) << published;
        EXPECT_FALSE(SizeWithinMargin(static_cast<int32_t>(limit + 1), published)) << published;
    }
    EXPECT_EQ(PublishedDownloadLimit(INT32_MAX), uint64_t{INT32_MAX} + 99);  // no 32-bit overflow
    EXPECT_EQ(PublishedDownloadLimit(-5), 99u);  // a damaged size allows next to nothing
}

TEST(StubAURules, EligibilityChain)
{
    const EligibilityInputs base = ApplicableUpdate();

    struct Case {
        const char* what;
        void (*change)(EligibilityInputs&);
        bool sizeOk;
        int32_t code;
    };
    const Case cases[] = {
        {"download failed", [](EligibilityInputs& in) { in.infoDownloaded = false; }, true, 0},
        {"no installed version", [](EligibilityInputs& in) { in.versionOriginal = 0; }, true, 1},
        {"negative installed version", [](EligibilityInputs& in) { in.versionOriginal = -3; }, true, 1},
        {"same stamp, no re-ask", [](EligibilityInputs& in) { in.stampNew = 5; }, true, 2},
        {"same stamp, re-ask due",
         [](EligibilityInputs& in) {
             in.stampNew = 5;
             in.reAskInterval = 60;
             in.reAskLast = Jan2000 - 61;
         },
         true, 6},
        {"same stamp, asked for", [](EligibilityInputs& in) { in.stampNew = 5; in.requestedCheck = true; }, true, 6},
        {"same stamp, its download broke off",
         [](EligibilityInputs& in) {
             in.stampNew = 5;
             in.retryBrokenDownload = true;
         },
         true, 6},
        {"broke off, but not newer",
         [](EligibilityInputs& in) {
             in.retryBrokenDownload = true;
             in.versionNew = 2;
         },
         true, 3},
        {"not newer", [](EligibilityInputs& in) { in.versionNew = 2; }, true, 3},
        {"not for this version", [](EligibilityInputs& in) { in.validVersions = "12"; }, true, 4},
        {"size differs", [](EligibilityInputs&) {}, false, 5},
        {"applies", [](EligibilityInputs&) {}, true, 6},
    };
    for (const Case& c : cases) {
        EligibilityInputs in = base;
        c.change(in);
        int asked = 0;
        const int32_t code = EligibilityCode(in, [&] {
            ++asked;
            return c.sizeOk;
        });
        EXPECT_EQ(code, c.code) << c.what;
        // The size is asked only once everything else passed: it may cost a request to the server.
        EXPECT_EQ(asked, code >= 5 ? 1 : 0) << c.what;
    }
    EXPECT_EQ(EligibilityReason(0), "Error downloading .INFO file");
    EXPECT_EQ(EligibilityReason(2), "Too early for retesting");
    EXPECT_EQ(EligibilityReason(3), "New version is not higher then old version");
    EXPECT_EQ(EligibilityReason(4), "\"Valid for version\" mismatch");
    EXPECT_EQ(EligibilityReason(6), "OK");
    EXPECT_EQ(EligibilityReason(7), "Held back by staged rollout");
    EXPECT_EQ(EligibilityReason(8), "");
}

TEST(StubAURules, EligibilityUnderARollout)
{
    const EligibilityInputs base = ApplicableUpdate();

    const struct {
        const char* what;
        const char* percent;  // the INFO "RolloutPercent" as written; nullptr: no key
        int32_t bucket;
        bool requested;
        int32_t code;
        bool bucketAsked;
    } cases[] = {
        {"bucket below the percent", "50", 10, false, 6, true},
        {"bucket equal to the percent", "50", 50, false, 7, true},
        {"bucket above the percent", "50", 90, false, 7, true},
        {"percent 0 holds back bucket 0", "0", 0, false, 7, true},
        {"percent 1 reaches bucket 0 only", "1", 0, false, 6, true},
        {"percent 100 reaches bucket 99", "100", 99, false, 6, false},
        {"no key", nullptr, 99, false, 6, false},
        {"not a number", "half", 99, false, 6, false},
        {"a fraction", "50.5", 99, false, 6, false},
        {"above 100", "150", 99, false, 6, false},
        {"below 0", "-5", 99, false, 6, false},
        {"a check the user asked for", "5", 90, true, 6, false},
        {"asked for, percent 0", "0", 0, true, 6, false},
    };
    for (const auto& c : cases) {
        EligibilityInputs in = base;
        in.rolloutPercent = c.percent ? RolloutPercentValue(c.percent) : RolloutPercentValue("");
        in.requestedCheck = c.requested;
        int sizeAsked = 0, bucketAsked = 0;
        const int32_t code = EligibilityCode(
            in,
            [&] {
                ++sizeAsked;
                return true;
            },
            [&] {
                ++bucketAsked;
                return c.bucket;
            });
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(bucketAsked, c.bucketAsked ? 1 : 0) << c.what;  // a bucket is drawn only where it decides
        EXPECT_EQ(sizeAsked, code == 6 ? 1 : 0) << c.what;       // held back: no size request either
    }

    // Earlier failures keep their codes, the bucket unasked; raising the percent with the stamp
    // unchanged reaches the next buckets (the stamp is written only when the publication applies).
    EligibilityInputs in = base;
    in.rolloutPercent = 5;
    in.versionNew = 2;
    EXPECT_EQ(EligibilityCode(in, [] { return true; }, [] { return 0; }), 3);
    in = base;
    const auto bucket30 = [] { return 30; };
    for (const auto& [percent, code] : {std::pair{5, 7}, std::pair{25, 7}, std::pair{31, 6}}) {
        in.rolloutPercent = percent;
        EXPECT_EQ(EligibilityCode(in, [] { return true; }, bucket30), code) << percent;
    }
}

TEST(StubRollout, BucketsAndSpread)
{
    int32_t bucket = -1;
    const struct {
        const char* text;
        bool kept;
        int32_t bucket;
    } stored[] = {{"0", true, 0},    {"99", true, 99},  {"+42", true, 42},  {"100", false, 0}, {"-1", false, 0},
                  {"", false, 0},    {"x", false, 0},   {"4.5", false, 0},  {"99999999999999999999", false, 0}};
    for (const auto& c : stored) {
        bucket = -1;
        EXPECT_EQ(StoredRolloutBucket(c.text, bucket), c.kept) << c.text;
        EXPECT_EQ(bucket, c.kept ? c.bucket : -1) << c.text;  // a refused value sets nothing
    }

    // Every random value gives a bucket 0-99, and consecutive values cover all hundred.
    std::vector<int> seen(100, 0);
    for (uint64_t r = UINT64_MAX - 1000; r != 0; ++r) {
        const int32_t b = RolloutBucketFromRandom(r);
        ASSERT_TRUE(b >= 0 && b <= 99) << r;
        ++seen[static_cast<size_t>(b)];
    }
    for (int n : seen)
        EXPECT_GE(n, 10);

    const struct {
        const char* text;
        int64_t spread;
    } spreads[] = {{"", 0}, {"0", 0}, {"-30", 0}, {"abc", 0}, {"30", 30}, {"600", 600}, {"86400", 86400},
                   {"86401", ProbeSpreadLimit}, {"9223372036854775807", ProbeSpreadLimit}};
    for (const auto& c : spreads)
        EXPECT_EQ(ProbeSpreadValue(c.text), c.spread) << c.text;

    EXPECT_EQ(SpreadDelayFromRandom(0, UINT64_MAX), 0);
    EXPECT_EQ(SpreadDelayFromRandom(-5, 12345), 0);
    EXPECT_EQ(SpreadDelayFromRandom(30, 30), 30);  // both ends of the window are reached
    EXPECT_EQ(SpreadDelayFromRandom(30, 31), 0);
    for (uint64_t r = 0; r < 5000; ++r) {
        const int64_t d = SpreadDelayFromRandom(600, r * 0x9E3779B97F4A7C15ull);
        ASSERT_TRUE(d >= 0 && d <= 600) << r;
    }
}

TEST(StubRollout, FirstCheckSpreadHoldsTheFirstTicksOnly)
{
    // A delay of 3: the first three ticks at which a check could run are passed over, the fourth
    // checks, and nothing is held afterwards.
    FirstCheckSpread spread;
    spread.Start(3);
    std::vector<bool> held;
    for (int tick = 0; tick < 6; ++tick)
        held.push_back(spread.Holds(false));
    EXPECT_EQ(held, (std::vector<bool>{true, true, true, false, false, false}));

    // No spread: nothing held, as before.
    FirstCheckSpread none;
    none.Start(0);
    EXPECT_FALSE(none.Holds(false));
    none.Start(-7);
    EXPECT_FALSE(none.Holds(false));

    // A forced or requested check is never held, and ends the hold for the checks after it.
    FirstCheckSpread forced;
    forced.Start(30);
    EXPECT_TRUE(forced.Holds(false));
    EXPECT_FALSE(forced.Holds(true));
    EXPECT_FALSE(forced.Holds(false));
    EXPECT_EQ(forced.Left(), 0);
}

TEST(StubAURules, WhatTheUserIsTold)
{
    EXPECT_EQ(NothingFoundText("No update.", false, 3, "New version is not higher then old version"), "No update.");
    EXPECT_EQ(NothingFoundText("No update.", true, 3, "New version is not higher then old version"),
              "No update.<P><P>(3 - New version is not higher then old version)   ");
    const std::string s3 = "Aborted!", s4 = "Not found!", s5 = "Unable!";
    EXPECT_EQ(DownloadFailureText(true, "http://h/f", s3, s4, s5), "Aborted!");
    EXPECT_EQ(DownloadFailureText(false, "C:\\dir\\f", s3, s4, s5), "Not found!<P><P>C:\\dir\\f");
    EXPECT_EQ(DownloadFailureText(false, "\\\\srv\\sh\\f", s3, s4, s5), "Not found!<P><P>\\\\srv\\sh\\f");
    EXPECT_EQ(DownloadFailureText(false, "http://h/f", s3, s4, s5), "Unable!<P><P>http://h/f");
}

TEST(StubAURules, UpdateNotices)
{
    UpdateTexts t;
    t.s11 = "New PROG_NAME. ";
    t.s12 = "[12]";
    t.s13 = "[13]";
    t.s14 = "Install PROG_NAME?";
    t.s15 = "Close PROG_NAME!";
    t.s16 = "PROG_NAME updated.";
    t.s17 = " Start PROG_NAME?";
    t.s18 = "[18]";
    t.s19 = "[19]";
    t.s20 = "Installing PROG_NAME.";
    const struct {
        bool confirmInstall, downloadForce;
        const char* text;
    } downloads[] = {
        {false, false, "New Sample. [12]"},
        {true, false, "New Sample. [13]"},
        {false, true, "New Sample. [18]"},
        {true, true, "New Sample. [19]"},
    };
    for (const auto& c : downloads)
        EXPECT_EQ(DownloadNoticeText(t, c.confirmInstall, c.downloadForce, "Sample"), c.text);
    EXPECT_EQ(InstallNoticeText(t, false, "Sample"), "Install Sample?");
    EXPECT_EQ(InstallNoticeText(t, true, "Sample"), "Installing Sample.");
    EXPECT_EQ(ShutDownNoticeText(t, "C:\\Program Files\\Sample\\Prog.exe"), "Close Prog.exe!");

    const struct {
        bool completed, informFinish, requested, restart;
        bool show, question;
        const char* text;
    } finishes[] = {
        {false, true, true, true, false, false, ""},  // a failed setup: nothing to tell
        {true, false, false, true, false, false, ""},
        {true, true, false, false, true, false, "Sample updated."},
        {true, false, true, false, true, false, "Sample updated."},  // the user's own check is told
        {true, true, false, true, true, true, "Sample updated. Start PROG_NAME?"},  // "s17" as written
    };
    for (const auto& c : finishes) {
        const FinishNotice notice = FinishNoticeOf(t, c.completed, c.informFinish, c.requested, c.restart, "Sample");
        EXPECT_EQ(notice.show, c.show) << c.text;
        EXPECT_EQ(notice.question, c.question) << c.text;
        EXPECT_EQ(notice.text, c.text);
    }

    EXPECT_EQ(QuotedProgram("C:\\Program Files\\Sample\\Prog.exe"), "\"C:\\Program Files\\Sample\\Prog.exe\"");
    EXPECT_EQ(QuotedProgram("C:\\Sample\\Prog.exe"), "C:\\Sample\\Prog.exe");
    EXPECT_EQ(QuotedProgram("\"C:\\A B\\Prog.exe\""), "\"C:\\A B\\Prog.exe\"");
}

TEST(StubAURules, InformDialogLayout)
{
    EXPECT_EQ(InformTextFace(""), "Verdana");
    EXPECT_EQ(InformTextFace("Tahoma"), "Verdana");
    EXPECT_EQ(InformTextFace("Arial"), "Arial");

    const InformLayout with = InformLayoutOf(351, 300, true);
    EXPECT_EQ((std::vector<int>{with.textLeft, with.textTop, with.textWidth, with.textHeight}),
              (std::vector<int>{3, 0, 348, 257}));
    EXPECT_EQ((std::vector<int>{with.buttonLeft, with.buttonTop, with.buttonWidth, with.buttonHeight}),
              (std::vector<int>{95, 267, 160, 25}));
    EXPECT_EQ(with.lineY, 257);
    EXPECT_EQ(with.bandTop, 258);
    const InformLayout without = InformLayoutOf(351, 300, false);
    EXPECT_EQ(without.textHeight, 300);
    EXPECT_EQ(without.buttonWidth, 0);
    EXPECT_EQ(InformLayoutOf(100, 30, true).buttonLeft, -30);  // narrower than the button: rounded toward zero

    EXPECT_EQ(CentredPlace(1280, 1024, 360, 360).left, 460);
    EXPECT_EQ(CentredPlace(1280, 1024, 361, 360).left, 459);
    EXPECT_EQ(CentredPlace(300, 200, 361, 360).top, -80);
    // Any size an INFO file holds: the place is still the half of the difference.
    EXPECT_EQ(CentredPlace(1280, 1024, INT32_MIN, INT32_MAX).left, 1073742464);
    EXPECT_EQ(CentredPlace(1280, 1024, INT32_MIN, INT32_MAX).top, -1073741311);
}

// A broken update download is offered again a bounded number of times per publication; a partial
// file whose name nothing published names any more is stale.
TEST(StubAURules, BrokenDownloadsAndStalePartials)
{
    const struct {
        int32_t storedStamp;
        int64_t storedCount;
        int32_t stamp;
        int32_t broken;
    } counts[] = {
        {5, 2, 5, 2},
        {5, 2, 6, 0},                                   // another publication starts afresh
        {0, 0, 5, 0},
        {5, -1, 5, 0},                                  // out of range: afresh
        {5, BrokenDownloadRetries + 1, 5, BrokenDownloadRetries + 1},
        {5, INT64_MAX, 5, 0},
    };
    for (const auto& c : counts)
        EXPECT_EQ(BrokenDownloadsOf(c.storedStamp, c.storedCount, c.stamp), c.broken)
            << c.storedStamp << "/" << c.storedCount << " for " << c.stamp;
    EXPECT_FALSE(BrokenDownloadRetried(0));
    EXPECT_TRUE(BrokenDownloadRetried(1));
    EXPECT_TRUE(BrokenDownloadRetried(BrokenDownloadRetries));
    EXPECT_FALSE(BrokenDownloadRetried(BrokenDownloadRetries + 1));

    EXPECT_FALSE(PartialDownloadStale("Setup7.exe", {"setup7.EXE", ""}));
    EXPECT_TRUE(PartialDownloadStale("Setup7.exe", {"Setup8.exe", "Page.htm"}));
    EXPECT_TRUE(PartialDownloadStale("Setup7.exe", {"", ""}));  // nothing published: it goes
    EXPECT_FALSE(PartialDownloadStale("", {"Setup8.exe"}));     // nothing kept
}
