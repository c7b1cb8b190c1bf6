#pragma once
// Patches from earlier setups to a new one. An installed agent keeps the setup of its last update
// as its base; when the INFO file publishes a patch for that base, the agent downloads the patch
// instead of the setup and rebuilds the setup from the two. The patches are VCDIFF made by the
// stock xdelta3 without secondary compression, the form the agent decodes.
//
// Each patch is written beside the INFO file under a temporary name, decoded again and compared
// with the new setup, and takes its name only when the publication is written: a patch that does
// not rebuild the setup is never uploaded.
#include <cstdint>
#include <filesystem>
#include <string>

namespace builder {

// xdelta3 keeps the whole old setup as its source window, but takes no window below this size.
constexpr uint64_t kSmallestPatchWindow = 524288;

// The file name of the patch to the setup `setupName`: "<setupName>.<first 8 hex digits of
// oldSha256>-<first 8 of newSha256>.vcdiff", so that patches from different bases, and to
// different builds under the same name, never take each other's place.
std::string PatchFileName(const std::string& setupName, const std::string& oldSha256, const std::string& newSha256);

// A patch made and checked, under its temporary name (its path + ".part") until Publish renames
// it; deleted when it goes unpublished.
class PendingPatch {
public:
    PendingPatch(std::filesystem::path path, uint64_t size, std::string sha256);
    PendingPatch(PendingPatch&& other) noexcept;
    PendingPatch& operator=(PendingPatch&&) = delete;
    PendingPatch(const PendingPatch&) = delete;
    PendingPatch& operator=(const PendingPatch&) = delete;
    ~PendingPatch();

    const std::filesystem::path& Path() const { return path_; }  // where Publish puts it
    uint64_t Size() const { return size_; }
    const std::string& Sha256() const { return sha256_; }
    // Renames the patch to Path(), replacing a file of that name. Throws BuildError.
    void Publish();

private:
    std::filesystem::path path_;
    std::filesystem::path part_;  // empty once published or moved from
    uint64_t size_;
    std::string sha256_;
};

// Makes the patches to one new setup.
class PatchMaker {
public:
    // Patches to `newSetup`, of SHA-256 `newSha256`, written into `folder`. Finds xdelta3 on PATH;
    // throws BuildError when it is not there.
    PatchMaker(std::filesystem::path newSetup, std::string newSha256, std::filesystem::path folder);

    // The patch from `oldSetup`, of SHA-256 `oldSha256`, named after the new setup's file name
    // (PatchFileName). Throws BuildError when xdelta3 fails or its patch does not rebuild the new
    // setup; nothing is left behind then.
    PendingPatch Make(const std::filesystem::path& oldSetup, const std::string& oldSha256) const;

private:
    std::filesystem::path xdelta_;
    std::filesystem::path newSetup_;
    std::string newSha256_;
    std::filesystem::path folder_;
};

}  // namespace builder
