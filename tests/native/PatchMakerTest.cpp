// Patches published beside a new setup (--write-info ... --delta-from OLD): the publishing mode run
// on real setups, its patches made by the stock xdelta3 and rebuilt by the agent's own decoder, and
// what it refuses before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "autoupdate/DeltaRules.h"
#include "builder/BuildError.h"
#include "builder/BuilderOptions.h"
#include "builder/ContainerBuilder.h"
#include "builder/FileDigest.h"
#include "builder/PatchMaker.h"
#include "builder/PayloadRecords.h"
#include "builder/PublishMode.h"
#include "pack/Vcdiff.h"

namespace {

namespace fs = std::filesystem;
using builder::BuildError;


// Bytes no compressor shrinks, the same for the same seed.
std::string Noise(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

// A setup as a product's builds make it: its files stored, carrying the update token and address
// --publish requires, with `data` as its one data file.
fs::path BuildSetup(const fs::path& setup, const std::string& data)
{
    const fs::path folder = setup.parent_path() / (setup.filename().string() + ".files");
    WriteFile(folder / "Engine.exe", "engine bytes");
    WriteFile(folder / "data.bin", data);
    builder::ContainerPlan plan;
    // An image the stub's executable test takes, its trailer fields (bytes 240 to 263) empty.
    std::string stub(1024, 's');
    std::fill(stub.begin() + 240, stub.begin() + 264, '\0');
    stub[0] = 'M';
    stub[1] = 'Z';
    stub[256] = 'P';
    stub[257] = 'E';
    plan.stubBytes = stub;
    plan.files = builder::CollectFolder(folder);
    plan.mainFile = "Engine.exe";
    plan.store = true;
    plan.dates = false;
    plan.update = {"http://host/upd", "Prog.info", "Agent.exe", "TOK", false};
    builder::WriteContainerFile(plan, setup);
    fs::remove_all(folder);
    return setup;
}

// The exit code of ulvbuild with `args` (its publishing mode), and the refusal's text.
struct Outcome {
    int exit = -1;
    std::string message;
};
Outcome Publish(const std::vector<std::string>& args)
{
    try {
        ulvbuild::Options options = ulvbuild::ParseArguments(args);
        return {ulvbuild::WriteInfo(options), ""};
    } catch (const ulvbuild::UsageError& e) {
        return {ulvbuild::kExitUsage, e.what()};
    } catch (const BuildError& e) {
        return {ulvbuild::kExitFailure, e.what()};
    }
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
// What the Linux tests read back (the Windows builds of the builder leave patches to the Linux
// builder, where xdelta3 is installed).


// The keys of "[NewSetup]" in the INFO file, upper-cased as the agent's reads match them.
std::map<std::string, std::string> NewSetupKeys(const fs::path& info)
{
    std::map<std::string, std::string> keys;
    const std::string text = ReadFile(info);
    bool inside = false;
    for (size_t from = 0; from < text.size();) {
        const size_t end = text.find("\r\n", from);
        const std::string line = text.substr(from, end - from);
        from = end == std::string::npos ? text.size() : end + 2;
        if (!line.empty() && line.front() == '[') {
            inside = line == "[NewSetup]";
            continue;
        }
        const size_t eq = line.find('=');
        if (inside && eq != std::string::npos) {
            std::string key = line.substr(0, eq);
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            keys[key] = line.substr(eq + 1);
        }
    }
    return keys;
}

std::vector<PublishedPatch> PatchesOf(const fs::path& info)
{
    auto keys = NewSetupKeys(info);
    return PublishedPatches([&keys](const std::string& key) {
        std::string upper = key;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return keys.count(upper) ? keys[upper] : std::string();
    });
}

// The target the agent's decoder rebuilds from `base` and `patch`; empty when it refuses.
std::string AgentRebuilds(const std::string& base, const std::string& patch)
{
    struct Memory {
        const std::string& base;
        const std::string& patch;
        size_t at = 0;
        std::string target;
    } m{base, patch, 0, {}};
    VcdiffIo io;
    io.context = &m;
    io.readPatch = [](void* c, uint8_t* buffer, size_t size) -> int64_t {
        auto& memory = *static_cast<Memory*>(c);
        const size_t take = std::min(size, memory.patch.size() - memory.at);
        std::memcpy(buffer, memory.patch.data() + memory.at, take);
        memory.at += take;
        return static_cast<int64_t>(take);
    };
    io.readBase = [](void* c, uint64_t offset, uint8_t* buffer, size_t size) {
        std::memcpy(buffer, static_cast<Memory*>(c)->base.data() + offset, size);
        return true;
    };
    io.writeTarget = [](void* c, const uint8_t* data, size_t size) {
        static_cast<Memory*>(c)->target.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    const VcdiffOutcome outcome = ApplyVcdiff(io, base.size(), UINT64_MAX);
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    return outcome.ok ? m.target : std::string();
}
#endif

// Three versions of a product: each changes a stretch of the one before.
struct Versions {
    TempDir dir;
    std::string data1 = Noise(300000, 1);
    std::string data2 = data1.substr(0, 100000) + Noise(2000, 2) + data1.substr(102000);
    std::string data3 = data2.substr(0, 200000) + Noise(3000, 3) + data2.substr(203000);
    fs::path v1 = BuildSetup(dir / "v1/Setup.exe", data1);
    fs::path v2 = BuildSetup(dir / "v2/Setup.exe", data2);
    fs::path v3 = BuildSetup(dir / "srv/Setup.exe", data3);
    fs::path info = dir / "out/Prog.info";
    Versions() { fs::create_directories(info.parent_path()); }

    std::vector<std::string> Args(const std::vector<std::string>& more) const
    {
        std::vector<std::string> args = {"--write-info", info.string(), "--publish", v3.string(), "--version-new", "3"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

#ifndef _WIN32

TEST(Patches, EachEarlierSetupGetsAPatchBesideTheInfoFileThatRebuildsTheSetup)
{
    Versions f;
    const Outcome outcome = Publish(f.Args({"--delta-from", f.v2.string(), "--delta-from", f.v1.string()}));
    ASSERT_EQ(outcome.exit, 0) << outcome.message;

    const std::string newSha = builder::FileSha256(f.v3);
    const std::string newBytes = ReadFile(f.v3);
    const std::vector<PublishedPatch> patches = PatchesOf(f.info);
    ASSERT_EQ(patches.size(), 2u);
    std::vector<std::string> expectedNames = {"Prog.info"};
    const fs::path bases[] = {f.v2, f.v1};
    for (size_t i = 0; i < patches.size(); ++i) {
        SCOPED_TRACE(i);
        const PublishedPatch& patch = patches[i];
        const std::string oldSha = builder::FileSha256(bases[i]);
        EXPECT_EQ(patch.file, "Setup.exe." + oldSha.substr(0, 8) + "-" + newSha.substr(0, 8) + ".vcdiff");
        EXPECT_EQ(patch.baseSha256, oldSha);
        const fs::path written = f.info.parent_path() / patch.file;
        expectedNames.push_back(patch.file);
        ASSERT_TRUE(fs::is_regular_file(written));
        EXPECT_EQ(patch.size, fs::file_size(written));
        EXPECT_EQ(patch.sha256, builder::FileSha256(written));
        // A patch carries what changed, not the setup.
        EXPECT_LT(patch.size * 10, newBytes.size());
        // The stock decoder and the agent's own rebuild the published setup from the patch.
        const fs::path rebuilt = f.dir / ("rebuilt" + std::to_string(i));
        const std::string command = "xdelta3 -d -s '" + bases[i].string() + "' '" + written.string() + "' '" +
                                    rebuilt.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(ReadFile(rebuilt) == newBytes);
        EXPECT_TRUE(AgentRebuilds(ReadFile(bases[i]), ReadFile(written)) == newBytes);
    }
    // The full setup is published beside them, and nothing but the patches and the INFO file is
    // left in the folder.
    EXPECT_EQ(NewSetupKeys(f.info)["SHA256OFUPDATEFILE"], newSha);
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(Names(f.info.parent_path()), expectedNames);

    // Published again the same: the patches of the same two setups take their own places.
    ASSERT_EQ(Publish(f.Args({"--delta-from", f.v2.string(), "--delta-from", f.v1.string()})).exit, 0);
    EXPECT_EQ(Names(f.info.parent_path()), expectedNames);
}

TEST(Patches, WithoutXdeltaOnThePathNothingIsWritten)
{
    Versions f;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path empty = f.dir / "no-tools";
    fs::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    const Outcome outcome = Publish(f.Args({"--delta-from", f.v1.string()}));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(outcome.exit, ulvbuild::kExitFailure);
    EXPECT_NE(outcome.message.find("xdelta3 is not on PATH"), std::string::npos) << outcome.message;
    EXPECT_EQ(Names(f.info.parent_path()), std::vector<std::string>{});
}

#endif

TEST(Patches, InconsistentOrUnreadableEarlierSetupsAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const Versions&)> more;
        int exit;
        const char* message;
    };
    const Case cases[] = {
        {"more patches than the agent reads",
         [](const Versions& f) {
             std::vector<std::string> more;
             for (int i = 0; i <= MaxPublishedPatches; ++i)
                 more.insert(more.end(), {"--delta-from", (i % 2 ? f.v1 : f.v2).string()});
             return more;
         },
         ulvbuild::kExitUsage, "the agent reads at most 8 patches"},
        {"an inform publication",
         [](const Versions& f) {
             return std::vector<std::string>{"--inform", "--update-url", "http://host/upd", "--delta-from", f.v1.string()};
         },
         ulvbuild::kExitUsage, "--delta-from is a setting of an update"},
        {"a missing earlier setup",
         [](const Versions& f) {
             return std::vector<std::string>{"--delta-from", f.v1.string(), "--delta-from", (f.dir / "v0/Setup.exe").string()};
         },
         ulvbuild::kExitFailure, "--delta-from file not found"},
        {"a folder for an earlier setup",
         [](const Versions& f) { return std::vector<std::string>{"--delta-from", f.v1.parent_path().string()}; },
         ulvbuild::kExitFailure, "--delta-from file not found"},
        {"the published setup itself",
         [](const Versions& f) { return std::vector<std::string>{"--delta-from", f.v3.string()}; },
         ulvbuild::kExitFailure, "is the published setup"},
        {"one earlier setup twice",
         [](const Versions& f) {
             fs::copy_file(f.v1, f.dir / "copy.exe");
             return std::vector<std::string>{"--delta-from", f.v1.string(), "--delta-from", (f.dir / "copy.exe").string()};
         },
         ulvbuild::kExitFailure, "is the same setup as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Versions f;
        const Outcome outcome = Publish(f.Args(c.more(f)));
        EXPECT_EQ(outcome.exit, c.exit);
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
        EXPECT_EQ(Names(f.info.parent_path()), std::vector<std::string>{});
    }
}

}  // namespace
