#pragma once
// A file held open from the moment it is checked until it has been used, so that what was checked
// is what is used: while it is held nobody else may write, rename or delete it (the handle lets
// others read only), and this run renames or deletes it through the handle itself.
#include <windows.h>

#include <cstdint>
#include <string>

#include "util/Handles.h"

class HeldFile {
public:
    HeldFile() = default;
    // Takes over an open handle of `path` that was opened with HeldFileAccess(ours) and
    // HeldFileSharing.
    HeldFile(UniqueFile handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}
    // Opens `path` for holding; `ours`: a file this run made, which it may rename or delete
    // through the handle. Not open when the file cannot be opened that way (another process has
    // it open for writing, or it is missing).
    static HeldFile Open(const std::string& path, bool ours);

    bool IsOpen() const { return static_cast<bool>(handle_); }
    HANDLE Get() const { return handle_.Get(); }
    const std::string& Path() const { return path_; }
    // The size of the held file; -1 when not open.
    int64_t Size() const;
    // SHA-256 of the held bytes (HandleSha256); empty when not open or the system cannot hash.
    std::string Sha256() const;
    // The held bytes, from the first; empty when not open, unreadable or larger than `limit`.
    std::string ReadAll(uint64_t limit) const;
    // Gives the held file the name `path` (a file of that name is replaced), keeping it held; false
    // (and the old name kept) when the system refuses.
    bool MoveTo(const std::string& path);
    // Deletes the held file and lets it go. False when it could not be deleted (it is let go all
    // the same).
    bool Delete();
    // Lets the file go (closed while the window keeps answering: see CloseFileAnswering).
    void Close();

private:
    UniqueFile handle_;
    std::string path_;
};

// The access a holder asks for: reading, and for a file of this run's own writing (it may be the
// very handle that wrote the file) and deleting, which renaming needs too.
DWORD HeldFileAccess(bool ours);
// What a holder lets others do: read. Every reader of a held file must let others delete (the
// holder may), as BinFile does.
constexpr DWORD HeldFileSharing = FILE_SHARE_READ;
