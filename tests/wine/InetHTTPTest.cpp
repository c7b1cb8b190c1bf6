// The file side of a transfer on the real system: the temporary file a body is written into, the
// clean-up of earlier partial downloads beside the local file, and the progress bar's range.
#include <windows.h>

#include "inet/InetHTTP.h"
#include "inet/TransferWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/Files.h"
#include "util/Handles.h"
#include "util/UtilsWin.h"

namespace {

class InetHTTPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = TempFolder(true) + "ulv_inet_" + std::to_string(GetCurrentProcessId()) + "_" + info->name();
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
    }
    void TearDown() override { DeleteFolderTree(dir_, true); }

    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found{};
        const UniqueFindHandle find(FindFirstFileA((dir_ + "\\*").c_str(), &found));
        if (find) {
            do {
                const std::string name = found.cFileName;
                if (name != "." && name != "..")
                    names.push_back(name);
            } while (FindNextFileA(find.Get(), &found));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

}  // namespace

TEST_F(InetHTTPTest, TransferFileStartsEmptyOverALeftover)
{
    const std::string path = Path("setup.exe.1234");
    ASSERT_TRUE(WriteTextFile(path, "a leftover of an earlier run", 0, false));
    {
        const UniqueFile file = OpenTransferFile(path);
        ASSERT_TRUE(static_cast<bool>(file));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), "new", 3, &written, nullptr));
    }
    EXPECT_EQ(ReadFilePart(path, 0, 0), "new");
}

TEST_F(InetHTTPTest, CleanUpTakesOnlyThePartialDownloadsOfTheLocalFile)
{
    for (const char* name : {"Prod", "Prod.exe", "Prod.ini", "Prod.original", "Prod.12a", "Prod.1.2", "Prodx.1",
                             "Prod.12345", "Prod.4294967295", "Other.1"})
        ASSERT_TRUE(WriteTextFile(Path(name), name, 0, false)) << name;
    DeleteTemporaryDownloads(Path("Prod"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Other.1", "Prod", "Prod.1.2", "Prod.12a", "Prod.exe", "Prod.ini",
                                                 "Prod.original", "Prodx.1"}));
    DeleteTemporaryDownloads(Path("Missing"));  // nothing of its name: nothing happens
    EXPECT_EQ(Names().size(), 8u);
}

TEST(InetHTTP, ProgressRangeInSixtyFourBits)
{
    const struct {
        uint32_t size;
        uint64_t maximum;
    } cases[] = {{50, 11}, {300000, 38}, {8192 * 10, 11}, {0xFFFFFFFFu, 524289}, {0xFFFFE001u, 524289}};
    for (const auto& c : cases)
        EXPECT_EQ(DownloadProgressMaximum(c.size, DownloadBlockSize(c.size)), c.maximum) << c.size;
}

TEST(InetHTTP, SessionsCarryTheTransferTimeOuts)
{
    // Downloads and size queries alike: a server that takes the connection and never answers is
    // given up after these, not after the system's own limits.
    // The product binds the library at run time; so does this test, for the one query it needs.
    const HMODULE library = LoadLibraryA("wininet.dll");
    ASSERT_NE(library, nullptr);
    using Query = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(library, "InternetQueryOptionA")));
    ASSERT_NE(query, nullptr);
    SetDownloadTimeout(4321);
    for (const char* agent : {DownloadUserAgent, SizeQueryUserAgent}) {
        const UniqueInternetHandle root = OpenInternetSession(agent);
        ASSERT_TRUE(static_cast<bool>(root)) << agent;
        DWORD value = 0;
        DWORD length = sizeof value;
        ASSERT_TRUE(query(root.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &value, &length)) << agent;
        EXPECT_EQ(value, 4321u) << agent;
    }
    SetDownloadTimeout(DownloadTimeoutMs);
}
