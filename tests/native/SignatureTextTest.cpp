// Publisher signatures: the DER reader and the key text reader that the agent and the web
// installer put in front of the system's verifier, and the builder's keys and signatures that
// they must accept.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "builder/ContainerBuilder.h"
#include "builder/Signing.h"
#include "util/SignatureText.h"

namespace {

namespace fs = std::filesystem;

// Builds a byte string from values given as ints, one byte per value, so that {0x30, 0x44} gives a
// DER sequence header.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

std::string Repeat(int value, size_t count)
{
    return std::string(count, static_cast<char>(value));
}

// A DER integer element with these contents.
std::string Integer(const std::string& contents)
{
    // The length goes in one byte, the DER short form. Every case here keeps its contents below
    // 128 bytes, so this form fits them.
    return Bytes({0x02, static_cast<int>(contents.size())}) + contents;
}

// A sequence of two 32-byte integers holds 2 + 32 + 2 + 32 = 68 = 0x44 bytes. The hand-written
// headers below use 0x44 as the right length and 0x45 and 0x43 as wrong ones.
std::string Sequence(const std::string& contents)
{
    return Bytes({0x30, static_cast<int>(contents.size())}) + contents;
}

// Both numbers have their top bit clear, so they need no leading zero. Their different fills show
// which half a byte landed in.
const std::string R32 = Repeat(0x11, 32);
const std::string S32 = Repeat(0x22, 32);

// ReadDerSignature accepts only one short-form sequence of exactly two minimally encoded,
// positive, non-zero integers. Each integer has at most 32 significant bytes, and nothing may
// follow the sequence. Each refused case breaks one of these rules.
TEST(SignatureText, DerSignatures)
{
    const struct {
        const char* what;
        std::string der;
        bool ok;
    } cases[] = {
        {"32-byte r and s", Sequence(Integer(R32) + Integer(S32)), true},
        {"high bit set: one zero in front", Sequence(Integer('\0' + Repeat(0x80, 32)) + Integer(S32)), true},
        {"short numbers", Sequence(Integer("\x01") + Integer("\x7f")), true},
        {"sequence length beyond the data", Bytes({0x30, 0x45}) + Integer(R32) + Integer(S32), false},
        {"sequence length short of its integers", Bytes({0x30, 0x43}) + Integer(R32) + Integer(S32), false},
        {"integer length beyond the sequence", Sequence(Integer(R32) + Bytes({0x02, 0x21}) + S32), false},
        {"redundant leading zero", Sequence(Integer('\0' + R32.substr(1)) + Integer(S32)), false},
        {"redundant zero before a 32-byte number", Sequence(Integer('\0' + R32) + Integer(S32)), false},
        {"33 significant bytes", Sequence(Integer('\x01' + R32) + Integer(S32)), false},
        {"34 bytes with a zero in front", Sequence(Integer(Bytes({0, 0x80}) + R32) + Integer(S32)), false},
        {"r zero", Sequence(Integer(Bytes({0})) + Integer(S32)), false},
        {"s zero", Sequence(Integer(R32) + Integer(Bytes({0}))), false},
        {"negative r", Sequence(Integer(Bytes({0x80})) + Integer(S32)), false},
        {"empty integer", Sequence(Integer("") + Integer(S32)), false},
        {"trailing bytes after the sequence", Sequence(Integer(R32) + Integer(S32)) + Bytes({0}), false},
        {"a third integer", Sequence(Integer(R32) + Integer(S32) + Integer("\x01")), false},
        {"one integer", Sequence(Integer(R32)), false},
        {"long length form", Bytes({0x30, 0x81, 0x44}) + Integer(R32) + Integer(S32), false},
        {"wrong outer tag", Bytes({0x31, 0x44}) + Integer(R32) + Integer(S32), false},
        {"wrong inner tag", Sequence(Bytes({0x03, 0x20}) + R32 + Integer(S32)), false},
        {"empty sequence", Bytes({0x30, 0x00}), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        RawSignature rs{};
        EXPECT_EQ(ReadDerSignature(c.der, rs), c.ok) << c.what;
    }

    RawSignature rs{};
    // The output holds r in bytes 0–31 and s in bytes 32–63, each right-aligned. Here r = 0x01
    // becomes 31 zeros and 0x01. The zero in front of s, needed because 0x80 has its high bit set,
    // is dropped, which leaves 32 bytes of 0x80.
    ASSERT_TRUE(ReadDerSignature(Sequence(Integer("\x01") + Integer('\0' + Repeat(0x80, 32))), rs));
    EXPECT_EQ(std::string(rs.begin(), rs.begin() + 32), Repeat(0, 31) + "\x01");  // right-aligned
    EXPECT_EQ(std::string(rs.begin() + 32, rs.end()), Repeat(0x80, 32));
}

// A key is written as "04" and 128 hex digits: 65 bytes in all. KeyB's two halves differ, so byte
// 1 (the start of x) reads 0x11 and byte 64 (the end of y) reads 0xff.
const std::string KeyA = "04" + std::string(128, 'a');
const std::string KeyB = "04" + std::string(64, '1') + std::string(64, 'F');

// Any text that is not blank counts as present. One bad item, an empty item or a third item leaves
// no points at all, and Damaged() is true exactly when keys are present but none were read.
TEST(SignatureText, KeyTexts)
{
    const struct {
        const char* what;
        std::string text;
        bool present;
        size_t keys;
    } cases[] = {
        {"no key", "", false, 0},
        {"blanks only", " \t", false, 0},
        {"one key", KeyA, true, 1},
        {"two keys, blanks around", " " + KeyA + " , " + KeyB + "\r", true, 2},
        {"upper-case digits", "04" + std::string(128, 'A'), true, 1},
        {"a digit short", KeyA.substr(1), true, 0},
        {"a digit too many", KeyA + "0", true, 0},
        {"64-byte point without its 04", std::string(128, 'a'), true, 0},
        {"compressed point", "02" + std::string(64, 'a'), true, 0},
        {"03 instead of 04", "03" + std::string(128, 'a'), true, 0},
        {"not hexadecimal", "04" + std::string(127, 'a') + "g", true, 0},
        {"three keys", KeyA + "," + KeyB + "," + KeyA, true, 0},
        {"empty second item", KeyA + ",", true, 0},
        {"empty first item", "," + KeyA, true, 0},
        {"a good and a damaged key", KeyA + "," + KeyB.substr(2), true, 0},
    };
    for (const auto& c : cases) {
        const PublisherKeys keys = ReadPublisherKeys(c.text);
        EXPECT_EQ(keys.present, c.present) << c.what;
        EXPECT_EQ(keys.points.size(), c.keys) << c.what;
        EXPECT_EQ(keys.Damaged(), c.present && c.keys == 0) << c.what;
    }
    // Reading and writing back gives the same text; KeyA's digits are lower case.
    const PublisherKeys two = ReadPublisherKeys(KeyA + "," + KeyB);
    ASSERT_EQ(two.points.size(), 2u);
    EXPECT_EQ(PublicKeyText(two.points[0]), KeyA);
    EXPECT_EQ(two.points[1][1], 0x11);
    EXPECT_EQ(two.points[1][64], 0xff);
}

// SignatureInputRefusal returns an empty string when the input may go on to the verifier.
// Otherwise it returns the reason, and each case here triggers one reason.
TEST(SignatureText, WhatIsRefusedBeforeTheVerifier)
{
    const std::string good = Sequence(Integer(R32) + Integer(S32));
    const struct {
        std::string keys;
        std::string signature;
        std::string refusal;
    } cases[] = {
        {KeyA, good, ""},
        {KeyA.substr(2), good, "the publisher key of this program is damaged"},
        {KeyA, "", "signature missing"},
        {KeyA, good + std::string(SignatureFileLimit, ' '), "signature file larger than 1024 bytes"},
        {KeyA, "-----BEGIN", "signature is not a DER ECDSA signature"},
    };
    // The signature may be binary, so only its size labels a failure.
    for (const auto& c : cases) {
        RawSignature rs{};
        EXPECT_EQ(SignatureInputRefusal(ReadPublisherKeys(c.keys), c.signature, rs), c.refusal) << c.signature.size();
    }
}

// The lists are '|'-separated. The keys take the field after the ones older stubs read, and
// without keys the list ends before it.
TEST(SignatureText, KeysInTheContainerLists)
{
    // Keys follow the items older stubs know; a web installer's keys keep the digest's place.
    EXPECT_EQ(builder::BuildUpdateList(builder::UpdateInfo{"http://h", "P.info", "A.exe", "", false}, KeyA),
              "|http://h|P.info|A.exe|||" + KeyA + "|");
    EXPECT_EQ(builder::BuildUpdateList(builder::UpdateInfo{"http://h", "P.info", "A.exe", "", false}),
              "|http://h|P.info|A.exe|||");
    EXPECT_EQ(builder::BuildDownloadList(builder::DownloadInfo{"http://h", "S.exe", false, "", "3", ""},
                                         KeyA + "," + KeyB),
              "|http://h|S.exe|||3||" + KeyA + "," + KeyB + "|");
}

// Each test gets its own folder under the system temporary directory, named with a random number
// so that parallel runs do not share it.
class BuilderKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("ulv_keys_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

#ifndef _WIN32
// Runs the builder's key cycle: create a key, guard it, derive its public half, sign a file, read
// the signature back as DER, and refuse the wrong halves and bad inputs.
TEST_F(BuilderKeys, NewKeysSignaturesAndRefusals)
{
    const fs::path key = dir_ / "key.pem";
    builder::WriteNewKey(key);
    // Masking with perms::all looks only at the nine permission bits, which must be read and write
    // for the owner alone.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THROW(builder::WriteNewKey(key), builder::KeyError);  // never overwritten

    // The public half lies next to the private key as "key.pem.pub.pem".
    fs::path pub = key;
    pub += ".pub.pem";
    // Only one key was made, so exactly one point must come back from its text.
    const PublisherKeys keys = ReadPublisherKeys(builder::PublicKeyTextOf(pub, "--update-key"));
    EXPECT_EQ(keys.points.size(), 1u);
    EXPECT_THROW(builder::PublicKeyTextOf(key, "--update-key"), builder::KeyError);  // the private half

    std::ofstream(dir_ / "Prog.info", std::ios::binary) << "[NewSetup]\r\nVersionNew=2\r\n";
    // SignFile writes its output beside the input with ".sig" appended.
    const fs::path signature = builder::SignFile(dir_ / "Prog.info", key);
    EXPECT_EQ(signature, dir_ / "Prog.info.sig");
    std::ifstream in(signature, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RawSignature rs{};
    EXPECT_TRUE(ReadDerSignature(der, rs));
    EXPECT_THROW(builder::SignFile(dir_ / "Prog.info", pub), builder::KeyError);  // the public half
    // A PEM frame whose body is too short to be a key must be refused, not read as an empty key.
    std::ofstream(dir_ / "junk.pem") << "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    EXPECT_THROW(builder::PublicKeyTextOf(dir_ / "junk.pem", "--download-key"), builder::KeyError);
    // A missing input file is a build failure, not a key failure.
    EXPECT_THROW(builder::SignFile(dir_ / "missing", key), builder::BuildError);
}
#else
// On Windows, key creation must fail outright.
TEST_F(BuilderKeys, RefusedWithoutOpenSsl)
{
    // The Windows builder has no libcrypto and says so rather than making keys some other way.
    EXPECT_THROW(builder::WriteNewKey(dir_ / "key.pem"), builder::BuildError);
    // The refused call must not leave a partial key file behind.
    EXPECT_FALSE(fs::exists(dir_ / "key.pem"));
}
#endif

}  // namespace
