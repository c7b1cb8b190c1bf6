/*
 * Makes VCDIFF patches from earlier setups to one new setup by running the external xdelta3 tool,
 * and checks each patch by decoding it again. PatchMaker finds the tool once. For each old setup,
 * Make encodes into "<patch path>.part" and decodes that into a second scratch file. It then
 * compares the result's SHA-256 with the new setup's before handing the part file to a
 * PendingPatch. Scratch deletes its file on every exit, so a thrown BuildError leaves no temporary
 * file. PendingPatch owns the part file from then on, until Publish renames it or its destructor
 * deletes it.
 */
#include "builder/PatchMaker.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "builder/BuildError.h"
#include "builder/FileDigest.h"
#include "builder/HostPath.h"
#include "builder/StockTool.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// A temporary file that goes again unless it is kept.
class Scratch {
public:
    explicit Scratch(fs::path path) : path_(std::move(path)) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Removal errors land in `ec` and are ignored, so the destructor never throws while an
    // exception unwinds; an empty path means the file was kept.
    ~Scratch()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    // Emptying path_ stops the destructor from deleting the file; the old path is returned.
    fs::path Keep() { return std::exchange(path_, fs::path()); }

private:
    fs::path path_;
};

// A negative result is reported as a signal, any other nonzero one as the exit code; zero returns
// quietly.
void Run(const fs::path& xdelta, const std::vector<std::string>& args, const std::string& failure)
{
    const int code = RunStockTool(xdelta, args);
    if (code != 0)
        throw BuildError(failure + " (xdelta3 ended with " + (code < 0 ? std::string("a signal") : "exit code " + std::to_string(code)) + ")");
}

// An absolute path, so that xdelta3 never takes a name beginning with "-" for an option.
std::string Argument(const fs::path& path)
{
    return fs::absolute(path).string();
}

}  // namespace

std::string PatchFileName(const std::string& setupName, const std::string& oldSha256, const std::string& newSha256)
{
    // For example, setup "app.exe" with hashes beginning "1a2b3c4d" and "99887766" gives
    // "app.exe.1a2b3c4d-99887766.vcdiff".
    return setupName + "." + oldSha256.substr(0, 8) + "-" + newSha256.substr(0, 8) + ".vcdiff";
}

PendingPatch::PendingPatch(fs::path path, uint64_t size, std::string sha256)
    : path_(std::move(path)), part_(path_.string() + ".part"), size_(size), sha256_(std::move(sha256))
{
}

// Emptying the source's part_ leaves exactly one object that will delete or publish the file.
PendingPatch::PendingPatch(PendingPatch&& other) noexcept
    : path_(std::move(other.path_)), part_(std::exchange(other.part_, fs::path())), size_(other.size_),
      sha256_(std::move(other.sha256_))
{
}

PendingPatch::~PendingPatch()
{
    std::error_code ec;
    if (!part_.empty())
        fs::remove(part_, ec);
}

void PendingPatch::Publish()
{
    std::error_code ec;
    fs::rename(part_, path_, ec);
    // On failure part_ stays set, so the destructor still removes the unpublished file.
    if (ec)
        throw BuildError("cannot rename " + PathText(part_) + " to " + PathText(path_) + ": " + ec.message());
    // Cleared so the destructor does not delete the file just published.
    part_.clear();
}

PatchMaker::PatchMaker(fs::path newSetup, std::string newSha256, fs::path folder)
    : xdelta_(FindStockTool("xdelta3", "making patches (--delta-from)")), newSetup_(std::move(newSetup)),
      newSha256_(std::move(newSha256)), folder_(std::move(folder))
{
}

PendingPatch PatchMaker::Make(const fs::path& oldSetup, const std::string& oldSha256) const
{
    std::error_code ec;
    const uintmax_t oldSize = fs::file_size(oldSetup, ec);
    if (ec)
        throw BuildError("cannot read the size of " + PathText(oldSetup));
    const fs::path path = folder_ / HostPath(PatchFileName(HostText(newSetup_.filename()), oldSha256, newSha256_));
    Scratch part(path.string() + ".part");
    // The window covers the whole old setup. A 200 KB setup still gets 524288; a 3000000-byte one
    // gets 3000000.
    const std::string window = std::to_string(std::max<uint64_t>(oldSize, kSmallestPatchWindow));
    // No secondary compression (the agent decodes none) and no application header (it would
    // carry the publisher's file names).
    Run(xdelta_, {"-e", "-f", "-A", "-S", "none", "-B", window, "-s", Argument(oldSetup), Argument(newSetup_), Argument(part.Path())},
        "cannot make the patch from " + PathText(oldSetup));

    // Cheap insurance against a patch that does not rebuild the setup: decode it as an agent will.
    {
        // The decoded copy goes when this block ends, whether the hashes match or not.
        Scratch rebuilt(path.string() + ".check.part");
        Run(xdelta_, {"-d", "-f", "-s", Argument(oldSetup), Argument(part.Path()), Argument(rebuilt.Path())},
            "the patch from " + PathText(oldSetup) + " does not decode");
        if (FileSha256(rebuilt.Path()) != newSha256_)
            throw BuildError("the patch from " + PathText(oldSetup) + " does not rebuild " + PathText(newSetup_));
    }
    const uintmax_t size = fs::file_size(part.Path(), ec);
    if (ec)
        throw BuildError("cannot read the size of " + PathText(part.Path()));
    const std::string sha256 = FileSha256(part.Path());
    // Keep must come before the return so the part file survives this Scratch; PendingPatch
    // derives the same ".part" name from `path` and takes over its deletion.
    part.Keep();
    return PendingPatch(path, size, sha256);
}

}  // namespace builder
