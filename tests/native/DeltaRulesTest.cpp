// Which published patch the agent takes, and which entries it cannot take at all.
#include <gtest/gtest.h>

#include <map>

#include "autoupdate/DeltaRules.h"

namespace {

// Three different digests of 64 lower-case hexadecimal digits, giving base matching distinct
// values to tell apart.
const std::string A(64, 'a');
const std::string B(64, 'b');
const std::string C(64, 'c');

// Runs PublishedPatches with a lookup that answers each key from the map and gives an empty string
// for any key that is not in it.
std::vector<PublishedPatch> Read(const std::map<std::string, std::string>& keys)
{
    return PublishedPatches([&keys](const std::string& key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    });
}

}  // namespace

// Entries are read by number from 1. An entry whose size is not a number, or whose digests are not
// 64 hexadecimal digits, is skipped. A number with none of its keys ends the reading.
TEST(DeltaRules, PublishedPatchesEndAtTheFirstMissingNumberAndSkipWhatCannotBeChecked)
{
    std::map<std::string, std::string> keys = {
        {"DeltaFile1", " p1.vcdiff "}, {"SizeOfDeltaFile1", "100"}, {"SHA256OfDeltaFile1", A},
        {"SHA256OfDeltaBase1", B},
        // a size that is no number, a digest that is too short: passed over, not the end
        {"DeltaFile2", "p2.vcdiff"}, {"SizeOfDeltaFile2", "-5"}, {"SHA256OfDeltaFile2", A},
        {"SHA256OfDeltaBase2", B},
        {"DeltaFile3", "p3.vcdiff"}, {"SizeOfDeltaFile3", "7"}, {"SHA256OfDeltaFile3", "abc"},
        {"SHA256OfDeltaBase3", B},
        {"DeltaFile4", "p4.vcdiff"}, {"SizeOfDeltaFile4", "9"}, {"SHA256OfDeltaFile4", " " + C + " "},
        {"SHA256OfDeltaBase4", std::string(64, 'C')},
        // after the gap at 5 nothing counts
        {"DeltaFile6", "p6.vcdiff"}, {"SizeOfDeltaFile6", "9"}, {"SHA256OfDeltaFile6", C},
        {"SHA256OfDeltaBase6", C},
    };
    // Values are trimmed of blanks and digests lower-cased, and each patch keeps its published
    // number: the second entry read is number 4, not 2.
    const std::vector<PublishedPatch> patches = Read(keys);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].number, 1);
    EXPECT_EQ(patches[0].file, "p1.vcdiff");
    EXPECT_EQ(patches[0].size, 100u);
    EXPECT_EQ(patches[1].number, 4);
    EXPECT_EQ(patches[1].sha256, C);
    EXPECT_EQ(patches[1].baseSha256, C);  // compared in lower case

    // At most eight.
    std::map<std::string, std::string> many;
    for (int n = 1; n <= 10; ++n) {
        const std::string k = std::to_string(n);
        many["DeltaFile" + k] = "p" + k;
        many["SizeOfDeltaFile" + k] = "1";
        many["SHA256OfDeltaFile" + k] = A;
        many["SHA256OfDeltaBase" + k] = B;
    }
    // Ten valid entries are published, but reading stops at MaxPublishedPatches.
    EXPECT_EQ(Read(many).size(), static_cast<size_t>(MaxPublishedPatches));
    // With no keys at all, DeltaFile1 is already missing.
    EXPECT_TRUE(Read({}).empty());
}

// ChoosePatch trims and lower-cases the update's digest, then returns the patch whose base digest
// matches the base on disk. When patches are published but none is chosen, it gives a reason for
// the log. When a patch is chosen, or nothing is published, the reason is empty.
TEST(DeltaRules, ChoosePatchByTheBaseDigest)
{
    PublishedPatch one;
    one.file = "from1.vcdiff";
    one.baseSha256 = A;
    PublishedPatch two;
    two.file = "from2.vcdiff";
    two.baseSha256 = B;
    const std::vector<PublishedPatch> patches = {one, two};
    const struct {
        std::vector<PublishedPatch> patches;
        std::string update, base;
        const char* file;  // null: none
        const char* reason;
    } cases[] = {
        {{}, C, B, nullptr, ""},  // nothing published: not a word in the log
        {patches, C, B, "from2.vcdiff", ""},
        {patches, " " + std::string(64, 'C'), A, "from1.vcdiff", ""},
        {patches, "", B, nullptr, "no valid SHA256OfUpdateFile published"},
        {patches, "1234", B, nullptr, "no valid SHA256OfUpdateFile published"},
        {patches, C, "", nullptr, "no base on disk"},
        {patches, C, C, nullptr, "no patch for the base on disk"},
    };
    for (const auto& c : cases) {
        const DeltaChoice choice = ChoosePatch(c.patches, c.update, c.base);
        if (c.file) {
            ASSERT_NE(choice.patch, nullptr) << c.file;
            EXPECT_EQ(choice.patch->file, c.file);
        } else {
            EXPECT_EQ(choice.patch, nullptr);
        }
        EXPECT_EQ(choice.reason, c.reason);
    }
    // The base copy is the agent's file name with .base appended.
    EXPECT_EQ(AgentBaseFileName("SampleAgent.exe"), "SampleAgent.exe.base");
}
