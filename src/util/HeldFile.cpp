/*
 * Keeps a file open with only reading shared, so no other process can change it between its check
 * and its use. All work goes through that one handle. Size, Sha256 and ReadAll read it. MoveTo and
 * Delete change it by handle, not by name, so they act on the very file that was checked. Once
 * Delete or Close releases the handle, Size, Sha256, ReadAll, MoveTo and Delete return their
 * failure values.
 */
#include "util/HeldFile.h"

#include <vector>

#include "util/FileHash.h"
#include "util/UtilsWin.h"

DWORD HeldFileAccess(bool ours)
{
    // DELETE access is what renaming and marking for deletion by handle require.
    return ours ? GENERIC_READ | GENERIC_WRITE | DELETE : GENERIC_READ;
}

HeldFile HeldFile::Open(const std::string& path, bool ours)
{
    UniqueFile file(CreateFileA(path.c_str(), HeldFileAccess(ours), HeldFileSharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return HeldFile();
    return HeldFile(std::move(file), path);
}

int64_t HeldFile::Size() const
{
    LARGE_INTEGER size{};
    if (!handle_ || !GetFileSizeEx(handle_.Get(), &size))
        return -1;
    return size.QuadPart;
}

std::string HeldFile::Sha256() const
{
    return handle_ ? HandleSha256(handle_.Get()) : std::string();
}

std::string HeldFile::ReadAll(uint64_t limit) const
{
    const int64_t size = Size();
    // Sha256 leaves the position at the end, so rewinding is needed; an empty file also gives an
    // empty text.
    if (size <= 0 || static_cast<uint64_t>(size) > limit || !SetFilePointerEx(handle_.Get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN))
        return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        DWORD read = 0;
        // Reads at most 1048576 bytes at a time; a failed or empty read discards everything read
        // so far.
        if (!ReadFile(handle_.Get(), bytes.data() + done, static_cast<DWORD>(left < 1048576 ? left : 1048576), &read,
                      nullptr) ||
            read == 0)
            return std::string();
        done += read;
    }
    return bytes;
}

bool HeldFile::MoveTo(const std::string& path)
{
    if (!handle_)
        return false;
    // FILE_RENAME_INFO ends in the new name (wide, not terminated); the structure is sized for it.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0);
    if (wideLength <= 0)
        return false;
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + static_cast<size_t>(wideLength) * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(wideLength * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), info->FileName, wideLength);
    // On refusal path_ keeps the old name, matching the file's real name.
    if (!SetFileInformationByHandle(handle_.Get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
        return false;
    path_ = path;
    return true;
}

bool HeldFile::Delete()
{
    if (!handle_)
        return false;
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    // The mark takes effect when the last handle closes, so closing our handle right away
    // completes the deletion.
    const bool marked = SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &info, sizeof info) != FALSE;
    Close();
    return marked;
}

void HeldFile::Close()
{
    // Release empties handle_ before the close, so later calls see the file as not open.
    CloseFileAnswering(handle_.Release());
}
