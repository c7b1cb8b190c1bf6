// The publisher's files: the INFO file as the agent's private-profile reads see it, and the inform
// page as the agent's token test and dialog see it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builder/ContainerBuilder.h"
#include "autoupdate/DeltaRules.h"
#include "autoupdate/SignedInfo.h"
#include "builder/InfoFileWriter.h"
#include "pack/PackToken.h"

namespace {

using namespace builder;

// Upper-cases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching toupper
// as negative values, for which its behaviour is undefined.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Strips blanks and tabs at both ends only, so " 5 , 6 " becomes "5 , 6". An empty or all-blank
// text gives an empty string.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// SECTION -> KEY -> value, both names upper-cased as the private-profile functions match them.
// Every line must end in "\r\n", and no key may appear twice.
using Ini = std::map<std::string, std::map<std::string, std::string>>;
// Walks the text one CRLF-ended line at a time. Each rule stated above is an EXPECT, so a breach
// fails the test while parsing goes on. A line too short to name a section, such as "[]", falls
// through to the key checks.
Ini ParseIni(const std::string& text)
{
    Ini ini;
    std::string section;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find("\r\n", from);
        EXPECT_NE(end, std::string::npos) << "unterminated last line";
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(from, end - from);
        from = end + 2;
        // The split on CRLF would leave a lone CR or LF inside the line, so it is caught here.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = Upper(line.substr(1, line.size() - 2));
            EXPECT_EQ(ini.count(section), 0u) << "section twice: " << section;
            // Creates the section even when no key follows, so an empty section still shows in the
            // compared map.
            ini[section];
            continue;
        }
        const size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        EXPECT_FALSE(section.empty()) << line;
        // Keys and values are trimmed, as the comparison with the upper-cased expectation needs.
        const std::string key = Upper(Trim(line.substr(0, eq)));
        EXPECT_EQ(ini[section].count(key), 0u) << "key twice: " << key;
        // Only the first "=" splits the line, so a value such as "report?from=agent" keeps its own
        // "=".
        ini[section][key] = Trim(line.substr(eq + 1));
    }
    return ini;
}

// Upper-cases the section and key names of a written expectation and leaves values as they are, so
// it compares equal to ParseIni's output.
Ini Upcased(const std::map<std::string, std::map<std::string, std::string>>& expected)
{
    Ini out;
    for (const auto& [section, keys] : expected)
        for (const auto& [key, value] : keys)
            out[Upper(section)][Upper(key)] = value;
    return out;
}

// A complete update publication that BuildInfoFile accepts; the other tests change one field of it
// at a time.
Publication AnUpdate()
{
    Publication p;
    p.folderUrl = "http://host/updates";
    p.fileName = "Setup.exe";
    p.fileSize = 123456;
    p.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    p.versionNew = 7;
    p.stamp = 1700000000;
    // Written back as "5,6" once normalised; both numbers are below versionNew 7, as the writer
    // requires.
    p.validVersions = "5, 06";
    p.programName = "My Product 7";
    p.confirmDownload = true;
    p.confirmInstallForce = true;
    p.restart = true;
    p.shutDown = ShutDownMethod::MessageBox;
    // A program is required here, since restart is set and the shut-down method is not None.
    p.runningProcess = "<InstallDir>\\Prog.exe";
    return p;
}

// An update with `count` patches, from bases of digests "11...", "22...", ...
Publication AnUpdateWithPatches(size_t count)
{
    // Patch i gets a file name with eight copies of the digit '1' + i, a size of 1000 + i, a
    // digest of one letter from a to f, and a base made of the digit '1' + i. The i % 6 keeps the
    // digest letter hexadecimal, so patch 6 repeats "aaa...". Patch 0 gets base "111...", and
    // bases stay distinct.
    Publication p = AnUpdate();
    for (size_t i = 0; i < count; ++i) {
        const char digit = static_cast<char>('1' + i);
        // The name begins "Setup.exe.", so it never equals the setup's own name, which the writer
        // refuses in any letter case.
        p.deltas.push_back({"Setup.exe." + std::string(8, digit) + "-ba7816bf.vcdiff", 1000 + i,
                            std::string(64, 'a' + static_cast<char>(i % 6)), std::string(64, digit)});
    }
    return p;
}

// An inform-only publication: no update file, flags or program, a UNC folder and stamp 0. Its
// inform fields are, in order, page name, size, width, height, address and digest, as the expected
// AutoInform keys below show.
Publication AnInformPage()
{
    Publication p;
    p.folderUrl = "\\\\server\\share\\updates";
    p.versionNew = 2;
    p.stamp = 0;
    p.inform = InformPublication{"Note.htm", 300, 480, 400, "http://host/news.html", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
    return p;
}

// Whole maps are compared, so the file may hold no key or section beyond those listed. An update
// writes every flag as 0 or 1 and AutoInform=0. An inform page writes only four NewSetup keys,
// AutoInform=1 and its own section.
TEST(InfoFile, ReadsBackKeyByKeyAsTheAgentReadsIt)
{
    const std::vector<std::pair<Publication, Ini>> cases = {
        {AnUpdate(),
         Upcased({{"NewSetup",
                   {{"VersionNew", "7"},
                    {"Stamp", "1700000000"},
                    {"DownloadURL_UPDATE", "http://host/updates"},
                    {"NameOfUpdateFile", "Setup.exe"},
                    {"SizeOfUpdateFile", "123456"},
                    {"SHA256OfUpdateFile", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                    {"ValidVersions", "5,6"},
                    {"ProgramName", "My Product 7"},
                    {"RequestConfirmationBeforeDownload", "1"},
                    {"RequestConfirmationBeforeDownloadForce", "0"},
                    {"RequestConfirmationBeforeInstall", "0"},
                    {"RequestConfirmationBeforeInstallForce", "1"},
                    {"BackgroundUpdate", "0"},
                    {"RestartProcess", "1"},
                    {"InformFinish", "0"},
                    {"ShutDownMethod", "Issue a Message Box"},
                    {"RunningProcess", "<InstallDir>\\Prog.exe"},
                    {"RemoveStartUpShortcut", "0"},
                    {"RemoveCheckForNewUpdateShortcut", "0"}}},
                  {"General", {{"AutoInform", "0"}}}})},
        {AnInformPage(),
         Upcased({{"NewSetup",
                   {{"VersionNew", "2"},
                    {"Stamp", "0"},
                    {"DownloadURL_UPDATE", "\\\\server\\share\\updates"},
                    {"ValidVersions", ""}}},
                  {"General", {{"AutoInform", "1"}}},
                  {"AutoInform",
                   {{"NameOfInformFile", "Note.htm"},
                    {"SizeOfInformFile", "300"},
                    {"SHA256OfInformFile", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                    {"AutoInformW", "480"},
                    {"AutoInformH", "400"},
                    {"DownloadURL_INFORM", "http://host/news.html"}}}})},
    };
    for (const auto& [publication, expected] : cases) {
        const std::string text = BuildInfoFile(publication);
        EXPECT_EQ(ParseIni(text), expected) << text;
    }
}

// Patch keys are read back with the agent's reader, PublishedPatches, for one patch, three patches
// and the largest accepted count.
TEST(InfoFile, PatchKeysAreNumberedInTheirOrderAndReadBackByTheAgentsRules)
{
    for (const size_t count : {size_t{1}, size_t{3}, static_cast<size_t>(MaxPublishedPatches)}) {
        SCOPED_TRACE(count);
        const Publication p = AnUpdateWithPatches(count);
        Ini ini = ParseIni(BuildInfoFile(p));
        auto& keys = ini["NEWSETUP"];
        const std::vector<PublishedPatch> read =
            PublishedPatches([&keys](const std::string& key) { return keys.count(Upper(key)) ? keys[Upper(key)] : ""; });
        ASSERT_EQ(read.size(), count);
        for (size_t i = 0; i < count; ++i) {
            // Numbers start at 1 and follow the order of p.deltas.
            EXPECT_EQ(read[i].number, static_cast<int>(i + 1));
            EXPECT_EQ(read[i].file, p.deltas[i].fileName);
            EXPECT_EQ(read[i].size, p.deltas[i].size);
            EXPECT_EQ(read[i].sha256, p.deltas[i].sha256);
            EXPECT_EQ(read[i].baseSha256, p.deltas[i].baseSha256);
        }
        // Each patch adds its four keys and nothing else.
        EXPECT_EQ(keys.size(), ParseIni(BuildInfoFile(AnUpdate()))["NEWSETUP"].size() + 4 * count);
    }
}

// Each flag is set alone on an otherwise minimal update. Every flag key must be present, with 1
// for the flag that was set and 0 for the rest; keys.at fails the test if one is missing.
TEST(InfoFile, EachUpdateFlagSetsItsOwnKeyOnly)
{
    const std::vector<std::pair<std::function<void(Publication&)>, std::string>> flags = {
        {[](Publication& p) { p.confirmDownload = true; }, "RequestConfirmationBeforeDownload"},
        {[](Publication& p) { p.confirmDownloadForce = true; }, "RequestConfirmationBeforeDownloadForce"},
        {[](Publication& p) { p.confirmInstall = true; }, "RequestConfirmationBeforeInstall"},
        {[](Publication& p) { p.confirmInstallForce = true; }, "RequestConfirmationBeforeInstallForce"},
        {[](Publication& p) { p.background = true; }, "BackgroundUpdate"},
        {[](Publication& p) { p.restart = true; }, "RestartProcess"},
        {[](Publication& p) { p.informFinish = true; }, "InformFinish"},
        {[](Publication& p) { p.removeStartUpShortcut = true; }, "RemoveStartUpShortcut"},
        {[](Publication& p) { p.removeCheckShortcut = true; }, "RemoveCheckForNewUpdateShortcut"},
    };
    for (const auto& [set, key] : flags) {
        Publication p;
        p.folderUrl = "http://host/";
        p.fileName = "S.exe";
        p.versionNew = 1;
        // A program is given because the restart flag needs one, as the refusal cases show.
        p.runningProcess = "C:\\P.exe";
        set(p);
        const auto keys = ParseIni(BuildInfoFile(p))["NEWSETUP"];
        for (const auto& flag : flags)
            EXPECT_EQ(keys.at(Upper(flag.second)), flag.second == key ? "1" : "0") << key << " set, " << flag.second;
    }
}

TEST(InfoFile, RolloutAndSpreadKeysOnlyWhenGiven)
{
    // Without them the file is as it always was; with them both kinds of publication carry them
    // in "NewSetup", where the agent's chain reads them.
    for (Publication p : {AnUpdate(), AnInformPage()}) {
        // Neither key is written while the fields keep their defaults.
        auto keys = ParseIni(BuildInfoFile(p))["NEWSETUP"];
        EXPECT_EQ(keys.count("ROLLOUTPERCENT"), 0u);
        EXPECT_EQ(keys.count("PROBESPREADSECONDS"), 0u);
        // 0 and 100 are the bounds still accepted; -1 and 101 are refused in the refusal test.
        for (const int32_t percent : {0, 5, 100}) {
            p.rolloutPercent = percent;
            p.probeSpreadSeconds = 600;
            keys = ParseIni(BuildInfoFile(p))["NEWSETUP"];
            EXPECT_EQ(keys["ROLLOUTPERCENT"], std::to_string(percent));
            EXPECT_EQ(keys["PROBESPREADSECONDS"], "600");
        }
        // The address key is likewise absent until reportUrl is set; keys here come from the last
        // parse with rollout set.
        EXPECT_EQ(keys.count("REPORTURL"), 0u);
        p.reportUrl = "https://updates.example.com/report?from=agent";
        // The "?" and "=" in the address come back whole, since only the first "=" of a line
        // splits it.
        EXPECT_EQ(ParseIni(BuildInfoFile(p))["NEWSETUP"]["REPORTURL"], "https://updates.example.com/report?from=agent");
    }
}

// Each method has two accepted spellings: a short name and the agent's full text, the latter
// matched in any letter case. ShutDownMethodText and the written file both give the full text
// exactly.
TEST(InfoFile, ShutDownMethodsAreTheAgentsExactTexts)
{
    const std::vector<std::tuple<std::string, ShutDownMethod, std::string>> methods = {
        {"message-box", ShutDownMethod::MessageBox, "Issue a Message Box"},
        {"close", ShutDownMethod::Close, "Using WM_CLOSE"},
        {"quit", ShutDownMethod::Quit, "Using WM_QUIT"},
        {"terminate", ShutDownMethod::Terminate, "Using Terminate Process"},
        {"none", ShutDownMethod::None, "Don't Shut Down"},
    };
    for (const auto& [name, method, text] : methods) {
        EXPECT_EQ(ParseShutDownMethod(name), method);
        EXPECT_EQ(ParseShutDownMethod(Upper(text)), method);
        EXPECT_EQ(ShutDownMethodText(method), text);
        Publication p = AnUpdate();
        p.shutDown = method;
        EXPECT_EQ(ParseIni(BuildInfoFile(p))["NEWSETUP"]["SHUTDOWNMETHOD"], text);
    }
    // Unknown or empty names yield no method at all, rather than a default.
    EXPECT_FALSE(ParseShutDownMethod("kill"));
    EXPECT_FALSE(ParseShutDownMethod(""));
}

// Items are trimmed, stripped of leading zeros and joined by a bare comma. Each item must be a
// positive decimal that fits in 32 signed bits: 2147483647 passes and 2147483648 throws. Empty
// items, signs, inner blanks and other separators are refused.
TEST(InfoFile, ValidVersionsAreWrittenAsTheAgentComparesThem)
{
    EXPECT_EQ(NormaliseValidVersions(""), "");
    EXPECT_EQ(NormaliseValidVersions("3"), "3");
    EXPECT_EQ(NormaliseValidVersions(" 1, 002 ,30 "), "1,2,30");
    EXPECT_EQ(NormaliseValidVersions("2147483647"), "2147483647");
    for (const char* bad : {",", "1,", ",1", "1,,2", "0", "-1", "x", "1 2", "2147483648", "1;2", "+3"})
        EXPECT_THROW(NormaliseValidVersions(bad), BuildError) << bad;
}

TEST(InfoFile, RefusesWhatTheAgentWouldReadOtherwiseOrNever)
{
    // Each change breaks one rule. Values may hold no CR, LF or NUL, no blank or tab at either
    // end, and may not be wrapped in quotes. Sizes of 2^31 or more are refused, and digests must
    // be 64 lower-case hexadecimal digits. Valid versions must lie below versionNew, and rollout
    // outside 0 to 100 is refused. A spread of 0 or above 86400 is refused, as is an ftp report
    // address or one with a fragment. Restart or any shut-down needs a program.
    const std::vector<std::pair<std::string, std::function<void(Publication&)>>> update = {
        {"no folder", [](Publication& p) { p.folderUrl.clear(); }},
        {"line end in a name", [](Publication& p) { p.programName = "My\r\nProduct"; }},
        {"line feed in a path", [](Publication& p) { p.runningProcess = "C:\\P\n.exe"; }},
        {"NUL in the address", [](Publication& p) { p.folderUrl = std::string("http://h/\0x", 11); }},
        {"leading blank", [](Publication& p) { p.programName = " Prog"; }},
        {"trailing tab", [](Publication& p) { p.folderUrl = "http://host/\t"; }},
        {"quoted value", [](Publication& p) { p.programName = "\"Prog\""; }},
        {"no file name", [](Publication& p) { p.fileName.clear(); }},
        {"path as file name", [](Publication& p) { p.fileName = "sub\\Setup.exe"; }},
        {"size beyond 32 bits", [](Publication& p) { p.fileSize = 2147483648u; }},
        {"digest too short", [](Publication& p) { p.sha256.pop_back(); }},
        {"digest in capitals", [](Publication& p) { p.sha256[0] = 'B'; }},
        {"version 0", [](Publication& p) { p.versionNew = 0; }},
        {"valid version not below", [](Publication& p) { p.validVersions = "5,7"; }},
        {"rollout above 100", [](Publication& p) { p.rolloutPercent = 101; }},
        {"rollout below 0", [](Publication& p) { p.rolloutPercent = -1; }},
        {"spread of 0", [](Publication& p) { p.probeSpreadSeconds = 0; }},
        {"spread beyond a day", [](Publication& p) { p.probeSpreadSeconds = 86401; }},
        {"report address not http", [](Publication& p) { p.reportUrl = "ftp://host/report"; }},
        {"report address with a fragment", [](Publication& p) { p.reportUrl = "https://host/report#x"; }},
        {"bad valid versions", [](Publication& p) { p.validVersions = "5,x"; }},
        {"restart without program", [](Publication& p) { p.runningProcess.clear(); p.shutDown = ShutDownMethod::None; }},
        {"shut-down without program", [](Publication& p) { p.runningProcess.clear(); p.restart = false; }},
        {"patches without the setup's digest", [](Publication& p) { p.sha256.clear(); }},
        {"more patches than the agent reads",
         [](Publication& p) { p.deltas = AnUpdateWithPatches(MaxPublishedPatches + 1).deltas; }},
        {"patch named with a path", [](Publication& p) { p.deltas[1].fileName = "old/Setup.vcdiff"; }},
        {"patch with the setup's name", [](Publication& p) { p.deltas[0].fileName = "SETUP.exe"; }},
        {"empty patch", [](Publication& p) { p.deltas[0].size = 0; }},
        {"patch beyond 32 bits", [](Publication& p) { p.deltas[0].size = 2147483648u; }},
        {"patch without its digest", [](Publication& p) { p.deltas[0].sha256.clear(); }},
        {"patch without its base", [](Publication& p) { p.deltas[1].baseSha256.clear(); }},
        {"patch digest in capitals", [](Publication& p) { p.deltas[1].sha256[3] = 'A'; }},
        {"two patches for one base", [](Publication& p) { p.deltas[1].baseSha256 = p.deltas[0].baseSha256; }},
    };
    // Two patches, so that every change also meets the checks of the patch keys.
    ASSERT_NO_THROW(BuildInfoFile(AnUpdateWithPatches(2)));
    // Each change is applied alone to a fresh two-patch update, so a throw can only come from that
    // change. Patches need the setup's digest and may number at most MaxPublishedPatches. Each
    // needs a plain name unlike the setup's in any letter case, a size above 0, lower-case
    // digests, and a base no other patch has.
    for (const auto& [what, change] : update) {
        Publication p = AnUpdateWithPatches(2);
        change(p);
        EXPECT_THROW(BuildInfoFile(p), BuildError) << what;
    }
    // An inform page may carry nothing of an update: no file, flag, shut-down method, program name
    // or patch. It needs a page name, a non-zero width, values without line ends, a size below
    // 2^32 and a hexadecimal digest.
    const std::vector<std::pair<std::string, std::function<void(Publication&)>>> inform = {
        {"an update file as well", [](Publication& p) { p.fileName = "Setup.exe"; }},
        {"an update flag", [](Publication& p) { p.background = true; }},
        {"a shut-down", [](Publication& p) { p.shutDown = ShutDownMethod::Terminate; }},
        {"a program name", [](Publication& p) { p.programName = "Prog"; }},
        {"no page name", [](Publication& p) { p.inform->fileName.clear(); }},
        {"zero width", [](Publication& p) { p.inform->width = 0; }},
        {"line end in the address", [](Publication& p) { p.inform->url = "http://h/\r"; }},
        {"page beyond 32 bits", [](Publication& p) { p.inform->size = uint64_t{1} << 32; }},
        {"digest not hexadecimal", [](Publication& p) { p.inform->sha256[5] = 'g'; }},
        {"a patch", [](Publication& p) { p.deltas = AnUpdateWithPatches(1).deltas; }},
    };
    for (const auto& [what, change] : inform) {
        Publication p = AnInformPage();
        change(p);
        EXPECT_THROW(BuildInfoFile(p), BuildError) << what;
    }
    // A publication without a digest has no digest key: the agent trusts its token alone.
    Publication p = AnUpdate();
    // Allowed only without patches; with them, the same change is refused above.
    p.sha256.clear();
    EXPECT_EQ(ParseIni(BuildInfoFile(p))["NEWSETUP"].count("SHA256OFUPDATEFILE"), 0u);
    // Inner blanks, quotes and "|" are ordinary characters of a value.
    p = AnUpdate();
    p.programName = "My \"best\" | product";
    EXPECT_EQ(ParseIni(BuildInfoFile(p))["NEWSETUP"]["PROGRAMNAME"], p.programName);
}

// Both forms are checked with tokens that hold blanks, 8-bit characters or a single letter, and
// with bodies that hold bars, nothing, or all 256 byte values.
TEST(InformPage, TokenAndBodyComeBackExactlyInBothForms)
{
    // Every byte value once, including NUL and "|", so the body must come back unchanged whatever
    // it holds.
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"T0k", "<B>News</B><P>Version 2 is out."},
        {"a longer token, with blanks", "{\\rtf1\\ansi News | with bars || inside\\par}"},
        {"\xC4\xD6\xDC", ""},  // a token in an 8-bit code page; an empty body
        {"x", everyByte},
    };
    for (const auto& [token, body] : pages) {
        for (const bool scrambled : {false, true}) {
            const std::string page = BuildInformPage(body, token, scrambled);
            // The scrambled form opens with "Scrambled=01"; the plain one opens with "Inform|".
            EXPECT_EQ(page.rfind("Scrambled=01", 0) == 0, scrambled);
            if (scrambled) {
                // The byte after the 12-character "Scrambled=01" prefix is the key, kept within
                // printable ASCII from "!" (33) to "z" (122).
                const auto key = static_cast<unsigned char>(page[12]);
                EXPECT_GE(key, 33);
                EXPECT_LE(key, 122);
            } else {
                EXPECT_EQ(page.rfind("Inform|", 0), 0u);
            }
            const PageToken read = TokenFromText(page);
            // TokenFromText gives the token back with one NUL after it, and the body as the rest,
            // byte for byte.
            EXPECT_EQ(read.token, token + std::string(1, '\0')) << token;
            EXPECT_EQ(read.rest, body) << token;
        }
        // A fresh scramble per page: two writes of one page differ.
        EXPECT_NE(BuildInformPage(body, token, false), BuildInformPage(body, token, false));
    }
    // An empty token is refused, and so is a token holding "|" in the scrambled form tested.
    EXPECT_THROW(BuildInformPage("body", "", false), BuildError);
    EXPECT_THROW(BuildInformPage("body", "a|b", true), BuildError);
}

}  // namespace

// A signed INFO file ends with the section that binds it to its product and time, in both kinds
// of publication, and reads back as the agent judges it; an unsigned one carries none.
TEST(InfoFile, SignedSectionEndsASignedPublicationOnly)
{
    // The product must be 64 lower-case hexadecimal digits, as the first two refusals show.
    const std::string product = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    constexpr int64_t published = 1798804800;  // 2027-01-01T12:00:00Z
    for (Publication p : {AnUpdate(), AnInformPage()}) {
        // Without a stamp, no [Signed] section is written at all.
        EXPECT_EQ(ParseIni(BuildInfoFile(p)).count("SIGNED"), 0u);
        // The expiry is seven days (7 * 86400 seconds) after publication.
        p.signedStamp = SignedStamp{product, published, published + 7 * 86400};
        const std::string text = BuildInfoFile(p);
        const Ini ini = ParseIni(text);
        // Times are written in UTC in ISO 8601 form ending in Z, and the section names its kind as
        // INFO.
        EXPECT_EQ(ini.at("SIGNED"), (std::map<std::string, std::string>{{"KIND", "INFO"},
                                                                          {"PRODUCT", product},
                                                                          {"PUBLISHED", "2027-01-01T12:00:00Z"},
                                                                          {"EXPIRES", "2027-01-08T12:00:00Z"}}));
        // The last [Signed] header starts exactly as many bytes before the end as
        // SignedSectionText's output is long, so nothing follows the section.
        EXPECT_EQ(text.rfind("[Signed]\r\n"), text.size() - SignedSectionText(product, published, published + 7 * 86400).size());
        SignedInfoInputs agent;
        agent.product = product;
        // One day after publication, inside the seven-day window and with the same product,
        // JudgeSignedInfo must accept.
        agent.nowUtc = published + 86400;
        EXPECT_TRUE(JudgeSignedInfo(text, agent).Accepted());
        // An expiry is optional; without it, the EXPIRES key is left out.
        p.signedStamp->expiresUtc.reset();
        EXPECT_EQ(ParseIni(BuildInfoFile(p)).at("SIGNED").count("EXPIRES"), 0u);
    }
    // Each refused stamp is paired with part of its error text: a bad product, a time before 1970,
    // an expiry not strictly after publication, and an expiry not before the year 10000.
    const std::vector<std::pair<SignedStamp, std::string>> refused = {
        {{"", published, std::nullopt}, "64 lower-case hexadecimal digits"},
        {{Upper(product), published, std::nullopt}, "64 lower-case hexadecimal digits"},
        {{product, -1, std::nullopt}, "years 1970 to 9999"},
        {{product, published, published}, "after the time of signing"},
        {{product, published, int64_t{253402300800}}, "before the year 10000"},
    };
    for (const auto& [stamp, message] : refused) {
        Publication p = AnUpdate();
        p.signedStamp = stamp;
        // Caught by hand rather than with EXPECT_THROW so that the message can be checked;
        // ADD_FAILURE marks a stamp that was accepted.
        try {
            BuildInfoFile(p);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}
