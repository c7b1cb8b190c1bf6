// The Win32 edge of the general helpers (util/UtilsWin): INI files, registry reads, folders,
// version, user and screen information, run against the real system functions under Wine.
#include "util/UtilsWin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "util/Handles.h"
#include "util/IniFile.h"
#include "util/Utils.h"

namespace {

using namespace std::string_literals;  // "..."s keeps embedded NUL bytes

// This test program started with this argument only reports DeveloperMode() in its exit code
// (71 on, 70 off) and ends before any test runs: a fresh process is the only way to see the
// first, and therefore kept, answer for a chosen environment.
constexpr const char* DeveloperModeProbeArg = "--ulv-developer-mode-probe";
// Runs during static initialisation, before gtest's main starts any test. When the probe argument
// appears anywhere in the command line, the process ends with an exit code that carries
// DeveloperMode(), and DeveloperModeOfACopy reads that code. Otherwise the lambda returns false,
// and the bool exists only so that the lambda runs.
[[maybe_unused]] const bool DeveloperModeProbe = [] {
    if (std::string(GetCommandLineA()).find(DeveloperModeProbeArg) != std::string::npos)
        ExitProcess(DeveloperMode() ? 71 : 70);
    return false;
}();

// True only for an existing directory. A missing path gives INVALID_FILE_ATTRIBUTES, so it counts
// as neither a folder nor a file.
bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The counterpart of IsFolder: an existing path that is not a directory. The tests use it to check
// whether a write did or did not create a file.
bool IsFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsVersionText(const std::string& text)
{
    // Parts counts the dots plus one, so it starts at one before any dot is seen.
    int parts = 1;
    bool digit = false;
    for (char c : text) {
        if (c == '.') {
            // A dot with no digit since the previous dot or the start marks an empty part, which
            // is rejected at once.
            if (!digit)
                return false;
            ++parts;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            // Any other character, such as a blank or a letter, makes the text no version.
            return false;
        }
    }
    // Testing digit here also rejects a trailing dot.
    return digit && parts == 4;
}

// --- INI files -------------------------------------------------------------------------------

// Every test gets a folder of its own in the temporary area; the system caches INI files by
// name, so each file is written once only.
class IniFiles : public ::testing::Test {
protected:
    // The folder name carries the process id and the test name. This keeps apart the INI paths of
    // different tests and different processes, which matters because the system caches INI files
    // by name.
    void SetUp() override
    {
        folder_ = TempFolder(true) + "ulv_ini_" + std::to_string(GetCurrentProcessId()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Creation fails when a folder of that name is left over from an earlier run with the same
        // process id; an existing folder is accepted instead.
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr) || IsFolder(folder_));
        // The trailing backslash lets File() append names directly; TearDown strips it again
        // before RemoveDirectoryA.
        folder_ += "\\";
    }
    // Only files handed out by File() are deleted. RemoveDirectoryA fails on a non-empty folder,
    // so any other file left behind keeps the folder too.
    void TearDown() override
    {
        for (const std::string& file : files_)
            DeleteFileA(file.c_str());
        RemoveDirectoryA(StripTrailingBackslash(folder_).c_str());
    }
    // The file `name` in the test's folder, to be removed afterwards.
    std::string File(const std::string& name)
    {
        // The path is recorded before anything is written, so a file that the code under test
        // creates later is still removed in TearDown.
        files_.push_back(folder_ + name);
        return files_.back();
    }
    std::string WriteFile(const std::string& name, const std::string& content)
    {
        const std::string path = File(name);
        // Binary mode writes the "\r\n" line ends exactly as given, without text-mode translation
        // adding another carriage return. The temporary stream closes at the end of the statement,
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string folder_;
    std::vector<std::string> files_;
};

// The values cover padding, quotes, an empty value, a negative number, trailing junk, the largest
// int64 and a number inside blanks. [Other] repeats the key Plain to show that sections are kept
// apart.
const char* const Settings =
    "[Main]\r\n"
    "Plain=value\r\n"
    "Blanks=   padded value   \r\n"
    "Quoted=\"  kept blanks  \"\r\n"
    "Empty=\r\n"
    "Num=-5\r\n"
    "Bad=12x\r\n"
    "Big=9223372036854775807\r\n"
    "Spaced= 42 \r\n"
    "[Other]\r\n"
    "Plain=other\r\n";

TEST_F(IniFiles, ReadStringGivesTheValueOrTheDefault)
{
    const std::string file = WriteFile("settings.ini", Settings);
    const struct {
        std::string file, section, key, expected;
    } cases[] = {
        {file, "Main", "Plain", "value"},
        {file, "MAIN", "plain", "value"},                 // names ignore case
        {file, "Main", "Blanks", "padded value"},         // blanks around the value go
        {file, "Main", "Quoted", "  kept blanks  "},      // enclosing quotes go, blanks inside stay
        {file, "Main", "Empty", "dflt"},                  // an empty value is no value
        {file, "Main", "Missing", "dflt"},
        {file, "Nowhere", "Plain", "dflt"},
        {file, "Other", "Plain", "other"},
        {folder_ + "missing.ini", "Main", "Plain", "dflt"},
    };
    // "dflt" differs from every stored value, so a case that expects it proves the lookup fell
    // through rather than read something.
    for (const auto& c : cases)
        EXPECT_EQ(ReadIniString(c.file, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFiles, EmptySectionNameGivesTheDefaultWithoutAskingTheSystem)
{
    const std::string file = WriteFile("settings.ini", Settings);
    // The system records the outcome of every lookup in the thread's last error; a lookup that
    // never happens leaves it alone.
    for (const std::string& path : {file, folder_ + "missing\\missing.ini"}) {
        // 12345 is a sentinel; finding it unchanged afterwards shows ReadIniString never reached
        // the system.
        SetLastError(12345);
        // Both an existing file and a path in a missing folder give the default when the section
        // name is empty.
        EXPECT_EQ(ReadIniString(path, "", "Plain", "dflt"), "dflt") << path;
        EXPECT_EQ(GetLastError(), 12345u) << path;
    }
    // The control case: the same missing path with a real section does reach the system and must
    // change the sentinel, otherwise the two checks above would prove nothing.
    SetLastError(12345);
    EXPECT_EQ(ReadIniString(folder_ + "missing\\missing.ini", "Main", "Plain", "dflt"), "dflt");
    EXPECT_NE(GetLastError(), 12345u) << "a real lookup should have set the last error";
}

TEST_F(IniFiles, ReadIntGivesTheNumberOrTheDefault)
{
    const std::string file = WriteFile("settings.ini", Settings);
    const struct {
        std::string key;
        int64_t def, expected;
    } cases[] = {
        {"Num", 7, -5},
        {"Bad", 7, 7},
        {"Empty", 7, 7},
        {"Plain", 7, 7},
        {"Missing", -9, -9},
        {"Missing", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
        {"Big", 0, std::numeric_limits<int64_t>::max()},
        {"Spaced", 0, 42},
    };
    // "Bad" (12x) falls back to the default rather than giving 12, and so does the text "Plain".
    // The minimum int64 used as a default comes back unchanged, "Big" reaches the int64 maximum,
    // and " 42 " parses as 42.
    for (const auto& c : cases)
        EXPECT_EQ(ReadIniInt(file, "Main", c.key, c.def), c.expected) << c.key;
    // A missing file gives the default for numbers too.
    EXPECT_EQ(ReadIniInt(folder_ + "missing.ini", "Main", "Num", 3), 3);
}

TEST_F(IniFiles, WritesCreateFileSectionAndKey)
{
    // File() only names and registers the path; nothing exists yet, which the next assertion
    // relies on.
    const std::string file = File("new.ini");
    ASSERT_FALSE(IsFile(file));
    EXPECT_TRUE(WriteIniString(file, "Main", "Text", "hello world"));
    EXPECT_TRUE(IsFile(file));
    // Writing both int64 extremes into a new section checks that their text survives ReadIniInt
    // without overflow in either direction.
    EXPECT_TRUE(WriteIniInt(file, "Numbers", "Low", std::numeric_limits<int64_t>::min()));
    EXPECT_TRUE(WriteIniInt(file, "Numbers", "High", std::numeric_limits<int64_t>::max()));
    // A second write to the same key replaces the first, so "replaced" is what is read back.
    EXPECT_TRUE(WriteIniString(file, "Main", "Text", "replaced"));
    EXPECT_EQ(ReadIniString(file, "Main", "Text", "dflt"), "replaced");
    EXPECT_EQ(ReadIniInt(file, "Numbers", "Low", 0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ReadIniInt(file, "Numbers", "High", 0), std::numeric_limits<int64_t>::max());
    // The number is stored as plain decimal text and can also be read as a string.
    EXPECT_EQ(ReadIniString(file, "Numbers", "High", ""), "9223372036854775807");
}

TEST_F(IniFiles, WriteIntoAMissingFolderFails)
{
    // The parent folder "missing" is never created, so the system cannot create the file and both
    // writers must report failure.
    const std::string file = folder_ + "missing\\new.ini";
    EXPECT_FALSE(WriteIniString(file, "Main", "Text", "x"));
    EXPECT_FALSE(WriteIniInt(file, "Main", "Number", 1));
    EXPECT_FALSE(IsFile(file));
}

TEST_F(IniFiles, AtMost10240CharactersArrive)
{
    const std::string file = File("long.ini");
    // 10240 characters arrive whole. 10241 and 12000 are cut to 10240, not replaced by the
    // default.
    for (const size_t length : {size_t{10240}, size_t{10241}, size_t{12000}}) {
        const std::string key = "K" + std::to_string(length);
        // Each length gets its own key, so each read sees only the value written for it.
        ASSERT_TRUE(WriteIniString(file, "Main", key, std::string(length, 'a')));
        EXPECT_EQ(ReadIniString(file, "Main", key, "dflt"), std::string(std::min<size_t>(length, 10240), 'a'))
            << length;
    }
}

// --- registry --------------------------------------------------------------------------------

constexpr const char* TestKey = "Software\\UlvTest";

class Registry : public ::testing::Test {
protected:
    // The key lives under HKCU and is opened with KEY_ALL_ACCESS, so values can be set and later
    // deleted.
    void SetUp() override
    {
        HKEY created = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                                  nullptr),
                  ERROR_SUCCESS);
        // From here key_ owns the handle; TearDown closes it before deleting the key.
        key_.Reset(created);
        // The "s" literals keep their explicit NUL bytes, so each string's terminator is stored as
        // part of the value's data.
        Set("Text", REG_SZ, "hello world\0"s);
        Set("Padded", REG_SZ, "  padded  \0"s);
        // Four 0xFF bytes read as a DWORD give 4294967295, which comes back as unsigned decimal
        // text.
        Set("Dword", REG_DWORD, "\xFF\xFF\xFF\xFF"s);
        Set("Small", REG_DWORD, "\x2A\x00\x00\x00"s);
        // Two strings followed by the double NUL that ends the list. The reader shows the inner
        // NUL as "<0>" and drops the final ones.
        Set("Multi", REG_MULTI_SZ, "a\0b\0\0"s);
        Set("Expand", REG_EXPAND_SZ, "%TEMP%\\x\0"s);
        // Binary data with a NUL in the middle is read back only as far as "ab".
        Set("Binary", REG_BINARY, "ab\0cd"s);
        // 10241 bytes are read whole and 10242 give the default; the pair brackets the reading
        // buffer's limit.
        Set("Fits", REG_BINARY, std::string(10241, 'x'));
        Set("TooBig", REG_BINARY, std::string(10242, 'x'));
        // An empty name sets the key's unnamed value, which is read back through the name "".
        Set("", REG_SZ, "unnamed\0"s);
    }
    void TearDown() override
    {
        // The key has values but no subkeys, so RegDeleteKeyA can remove it once the handle is
        // closed.
        key_.Reset();
        RegDeleteKeyA(HKEY_CURRENT_USER, TestKey);
    }
    void Set(const char* name, DWORD type, const std::string& data)
    {
        // data.size() includes the NUL bytes the literals carry, so they are stored too.
        ASSERT_EQ(RegSetValueExA(key_.Get(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS)
            << name;
    }

    UniqueRegKey key_;
};

TEST_F(Registry, ValuesAsText)
{
    const struct {
        std::string value, expected;
    } cases[] = {
        {"Text", "hello world"},
        {"Padded", "  padded  "},
        {"Dword", "4294967295"},
        {"Small", "42"},
        {"Multi", "a<0>b"},
        {"Expand", "%TEMP%\\x"},                 // not expanded
        {"Binary", "ab"},
        {"Fits", std::string(10241, 'x')},
        {"TooBig", "dflt"},                       // larger than the buffer
        {"Missing", "dflt"},
        {"", "unnamed"},
    };
    // Each case must give the same answer whichever view is requested.
    for (const bool view64 : {false, true})
        for (const auto& c : cases)
            EXPECT_EQ(ReadRegistryString("HKCU\\Software\\UlvTest", c.value, "dflt", view64), c.expected)
                << c.value << " view64=" << view64;
}

TEST_F(Registry, KeyPathsNameTheirRoot)
{
    const struct {
        std::string path, expected;
    } cases[] = {
        {"HKEY_CURRENT_USER\\Software\\UlvTest", "hello world"},
        {" hkcu\\Software\\UlvTest ", "hello world"},
        {"Software\\UlvTest", "hello world"},        // no root: the current user's
        {"HKXX\\Software\\UlvTest", "hello world"},  // unknown root: the current user's
        {"HKLM\\Software\\UlvTest", "dflt"},
        {"HKCU\\Software\\UlvTest\\Missing", "dflt"},
        {"HKCU\\\\Software\\UlvTest", "dflt"},
    };
    // Blanks around the path and a lower-case root are accepted, and text without a known root
    // falls back to HKCU. The key is absent under HKLM, and the doubled backslash leaves the path
    // naming no key, so both give the default.
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegistryString(c.path, "Text", "dflt"), c.expected) << c.path;
}

TEST(RegistryRoots, NamesGiveThePredefinedKeys)
{
    const struct {
        std::string name;
        HKEY root;
    } cases[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}, {"HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER}, {"hkcu", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS}, {"HKU", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKCC", HKEY_CURRENT_CONFIG},
        {"HKEY_DYN_DATA", HKEY_DYN_DATA}, {"HKDD", HKEY_DYN_DATA},
        {"HKEY_PERFORMANCE_DATA", HKEY_CURRENT_USER}, {"elsewhere", HKEY_CURRENT_USER},
    };
    // Full and short names both map to their roots, with case ignored. HKEY_PERFORMANCE_DATA is
    // not among the accepted names and falls back to HKCU like any unknown text.
    for (const auto& c : cases)
        EXPECT_EQ(RegistryRoot(c.name), c.root) << c.name;
    std::string subkey;
    // The root is returned, and the text after the first backslash becomes the subkey.
    EXPECT_EQ(SplitRegistryPath("HKLM\\SOFTWARE\\X", subkey), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(subkey, "SOFTWARE\\X");
    // A bare root name leaves the subkey empty.
    EXPECT_EQ(SplitRegistryPath("HKU", subkey), HKEY_USERS);
    EXPECT_EQ(subkey, "");
    // A root's own values are read through a path without a subkey.
    EXPECT_EQ(ReadRegistryString("HKLM", "UlvNoSuchValue", "dflt"), "dflt");
}

TEST(SystemInformation, WindowsVersionKeyAndRegisteredNames)
{
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_EQ(WindowsVersionKey(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    // Read the same values without the helpers' path handling: a registered name, when there
    // is one, is given back trimmed; the owner falls back to the user's name.
    const auto raw = [](const char* value, std::string& text) {
        // With RRF_RT_REG_SZ, the call fails for values of other types or longer than the buffer.
        // In that case the expected value uses the helper's fallback.
        char buf[1024] = {};
        DWORD size = sizeof buf;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", value,
                         RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
            return false;
        text = buf;
        return true;
    };
    std::string owner, organization;
    // The owner is expected to be the trimmed registered value when it exists, else the user name.
    // The organization is expected to be empty when absent.
    EXPECT_EQ(RegisteredOwnerName(), raw("RegisteredOwner", owner) ? Trim(owner) : UserName());
    EXPECT_EQ(RegisteredOrganizationName(), raw("RegisteredOrganization", organization) ? Trim(organization) : "");
}

TEST(SystemInformation, UserAndComputer)
{
    // Gives the value only when it fits. A result of 0 means unset, and a result at or above the
    // buffer size means it did not fit; both give empty text, which then fails the comparison.
    const auto environment = [](const char* name) {
        char buf[256] = {};
        const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
        return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
    };
    const struct {
        std::string value, variable;
    } cases[] = {
        {UserName(), "USERNAME"},
        {ComputerName(), "COMPUTERNAME"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.value.empty()) << c.variable;
        EXPECT_EQ(c.value, Trim(c.value));
        // The comparison ignores case.
        EXPECT_TRUE(SameText(c.value, environment(c.variable.c_str()))) << c.value;
    }
    const std::string domain = UserDomain();
    EXPECT_FALSE(domain.empty());
    EXPECT_EQ(domain, Trim(domain));
    // No NUL byte may be carried into the returned text.
    EXPECT_EQ(domain.find('\0'), std::string::npos);
}

// --- folders and path texts --------------------------------------------------------------------

TEST(Folders, WindowsSystemAndTemporaryFolders)
{
    const struct {
        const char* name;
        std::string (*folder)(bool);
    } cases[] = {
        {"Windows", WindowsFolder},
        {"System", SystemFolder},
        {"Temp", TempFolder},
        {"Exe", ExeFolder},
    };
    // Without the flag, each folder has no trailing backslash and at least three characters; with
    // the flag, exactly one backslash is appended. The folder must exist.
    for (const auto& c : cases) {
        const std::string bare = c.folder(false);
        ASSERT_GE(bare.size(), 3u) << c.name;
        EXPECT_NE(bare.back(), '\\') << c.name;
        EXPECT_EQ(c.folder(true), bare + "\\") << c.name;
        EXPECT_TRUE(IsFolder(bare)) << c.name << " " << bare;
    }
    // kernel32.dll in that folder shows SystemFolder names the system's real folder.
    EXPECT_TRUE(IsFile(SystemFolder(true) + "kernel32.dll"));
    char windir[MAX_PATH + 1] = {};
    GetEnvironmentVariableA("windir", windir, sizeof windir);
    // Compared with %windir% ignoring case.
    EXPECT_TRUE(SameText(WindowsFolder(false), windir)) << windir;
}

TEST(Folders, PathTextsOfTheSystemCodePage)
{
    // A lone backslash becomes empty text.
    EXPECT_EQ(StripTrailingBackslash("\\"), "");
    EXPECT_EQ(StripTrailingBackslash("C:\\dir\\"), "C:\\dir");
    // false removes the backslash, so "C:\" becomes "C:".
    EXPECT_EQ(SetTrailingBackslash("C:\\", false), "C:");
    EXPECT_EQ(CollapseBackslashes("C:\\\\dir\\\\x", false), "C:\\dir\\x");
    // With true, the leading double backslash of a server path survives and the trailing run
    // becomes a single backslash.
    EXPECT_EQ(CollapseBackslashes("\\\\server\\share\\\\", true), "\\\\server\\share\\");
}

// --- version, errors, windows, screen, shell ------------------------------------------------

TEST(Version, FileVersionText)
{
    // This test program carries no version resource.
    EXPECT_EQ(FileVersionText(""), "");
    // A file without a version resource, and a missing file below, both give empty text rather
    // than an error.
    EXPECT_EQ(FileVersionText(ExePath()), "");
    EXPECT_EQ(FileVersionText(SystemFolder(true) + "ulv-no-such-file.dll"), "");
    // kernel32.dll has a version resource, so its text must be four numeric parts as IsVersionText
    // checks.
    const std::string kernel = FileVersionText(SystemFolder(true) + "kernel32.dll");
    EXPECT_TRUE(IsVersionText(kernel)) << kernel;
}

TEST(Errors, LastErrorText)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Fetching the text must leave the last error unchanged, which the next line checks.
    const std::string notFound = LastErrorText();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));   // kept for the caller
    SetLastError(ERROR_ACCESS_DENIED);
    const std::string denied = LastErrorText();
    for (const std::string& text : {notFound, denied}) {
        ASSERT_FALSE(text.empty());
        EXPECT_LE(text.size(), 255u);
        // The text is trimmed: the last character is neither a blank nor a control character, and
        // no final period remains.
        EXPECT_GT(static_cast<unsigned char>(text.back()), 32) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
    EXPECT_NE(notFound, denied);
    // A code without message text gives a fixed fallback that names the code in decimal.
    SetLastError(0x3FFFFFFF);   // no text for this one
    EXPECT_EQ(LastErrorText(), "No system text for error 1073741823");
}

TEST(Windows, WindowText)
{
    // A null window gives empty text.
    EXPECT_EQ(WindowText(nullptr), "");
    // The 2000-character caption shows the cut at 1023 characters.
    for (const std::string& caption : {"Caption of a window"s, std::string(2000, 'c')}) {
        const HWND window = CreateWindowExA(0, "STATIC", caption.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr,
                                            GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        // ScopeExit destroys the window even when an assertion below leaves the loop early.
        const ScopeExit destroy([window] { DestroyWindow(window); });
        EXPECT_EQ(WindowText(window), caption.substr(0, 1023));
    }
}

TEST(Files, CloseFileAnsweringReturnsWithTheFileClosed)
{
    // Opened without FILE_SHARE_DELETE: the file can be renamed and deleted only once it is closed,
    // which the caller does right after.
    const std::string base = TempFolder(true) + "ulv_close_" + std::to_string(GetCurrentProcessId());
    // Each round writes 4 MiB (4 << 20 bytes) under the same name, so any round's close is tested
    // right after a large write.
    const std::string written(4 << 20, 'w');
    for (int round = 0; round < 3; ++round) {
        // Sharing is FILE_SHARE_READ only, without delete sharing, so MoveFileA and DeleteFileA
        // succeed only after CloseFileAnswering has closed the handle.
        const HANDLE file = CreateFileA(base.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(file, written.data(), static_cast<DWORD>(written.size()), &done, nullptr));
        CloseFileAnswering(file);
        const std::string renamed = base + ".done";
        ASSERT_TRUE(MoveFileA(base.c_str(), renamed.c_str())) << LastErrorText();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(renamed.c_str(), GetFileExInfoStandard, &data));
        // nFileSizeLow alone holds the full size, since 4 MiB is far below 4 GiB.
        EXPECT_EQ(data.nFileSizeLow, written.size());
        EXPECT_TRUE(DeleteFileA(renamed.c_str())) << LastErrorText();
    }
    // Nothing to close: returns at once.
    CloseFileAnswering(INVALID_HANDLE_VALUE);
    // A null handle must return at once as well.
    CloseFileAnswering(nullptr);
}

TEST(Screen, PointsToPixels)
{
    // 72 points make one inch, so the result is the screen's pixels per inch.
    const int perInch = PointsToPixels(72);   // a full inch
    ASSERT_GT(perInch, 0);
    // Each value must be points × perInch / 72, rounded to nearest. At 96 per inch, 10 gives 13.33
    // → 13, 11 gives 14.67 → 15, and -10 gives -13.
    for (const int points : {0, 8, 9, 10, 11, 12, -10, 1000})
        EXPECT_EQ(PointsToPixels(points), static_cast<int>(std::lround(points * perInch / 72.0))) << points;
}

TEST(Shell, ShellRun)
{
    // ShellRun reports false for a missing program and true when cmd.exe can be started.
    EXPECT_FALSE(ShellRun(SystemFolder(true) + "ulv-no-such-program.exe", "", SW_HIDE));
    EXPECT_TRUE(ShellRun(SystemFolder(true) + "cmd.exe", "/c exit 0", SW_HIDE));
}

// --- developer mode ----------------------------------------------------------------------------

// DeveloperMode() of a fresh copy of this program started with DVX set to `value` (unset when
// null): 1 on, 0 off, -1 when the copy did not report.
int DeveloperModeOfACopy(const char* value)
{
    // The caller's DVX is saved here. A savedLength of 0 makes the restore remove the variable.
    char saved[64] = {};
    const DWORD savedLength = GetEnvironmentVariableA("DVX", saved, sizeof saved);
    // A null value removes the variable, which is the "unset" case.
    SetEnvironmentVariableA("DVX", value);
    const ScopeExit restore([&] { SetEnvironmentVariableA("DVX", savedLength > 0 ? saved : nullptr); });
    // The path is quoted so a folder with blanks stays one argument; the probe argument follows
    // it.
    std::string line = "\"";
    line += ExePath();
    line += "\" ";
    line += DeveloperModeProbeArg;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command line is passed as writable memory because CreateProcessA may modify it. A null
    // environment makes the child inherit this process's environment, including the DVX just set.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    const UniqueKernelHandle process(pi.hProcess);
    const UniqueKernelHandle thread(pi.hThread);
    // The wait is at most 120000 ms; a timeout counts as no report.
    if (WaitForSingleObject(process.Get(), 120000) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    // Any other exit code, such as one from a crash, maps to -1, so it can never pass as on or
    // off.
    return code == 71 ? 1 : code == 70 ? 0 : -1;
}

TEST(DeveloperModeTest, OnOnlyWhenDvxHolds994)
{
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"994", 1},
        {"0994", 0},
        {"994 ", 0},
        {"99", 0},
        {nullptr, 0},
    };
    // Only the exact text "994" turns the mode on. A leading zero, a trailing blank, shorter
    // digits or an unset variable all mean off.
    for (const auto& c : cases)
        EXPECT_EQ(DeveloperModeOfACopy(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(DeveloperModeTest, FirstAnswerIsKept)
{
    // Whichever call in this process comes first fixes the answer, whether here or in an earlier
    // test.
    const bool first = DeveloperMode();
    char saved[64] = {};
    const DWORD savedLength = GetEnvironmentVariableA("DVX", saved, sizeof saved);
    // DVX is set to the opposite of the first answer, so a fresh reading would differ. An
    // unchanged result therefore shows the answer was kept.
    SetEnvironmentVariableA("DVX", first ? "0" : "994");
    EXPECT_EQ(DeveloperMode(), first);
    // EXPECT_EQ does not leave the test on failure, so DVX is always restored here.
    SetEnvironmentVariableA("DVX", savedLength > 0 ? saved : nullptr);
}

}  // namespace
