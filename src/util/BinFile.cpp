#include "util/BinFile.h"

#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

int Seek64(std::FILE* f, int64_t pos, int whence)
{
#ifdef _WIN32
    return _fseeki64(f, pos, whence);
#else
    return fseeko(f, static_cast<off_t>(pos), whence);
#endif
}

// Opens for reading with every kind of sharing: reading one's own executable, a disk file another
// process still holds, or a file this run holds against change (HeldFile, which keeps the right to
// delete it) all need it. The C runtime's fopen lets others read and write but not delete.
std::FILE* OpenShared(const std::string& path)
{
#ifdef _WIN32
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (!file)
        _close(descriptor);  // closes the handle too
    return file;
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

int64_t Tell64(std::FILE* f)
{
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

}  // namespace

BinFile::BinFile(const std::string& path)
{
    if (!path.empty())
        file_ = OpenShared(path);
    if (file_ && Size() < 0)
        Close();  // a folder opens on some runtimes but cannot be measured
}

BinFile::~BinFile()
{
    Close();
}

BinFile::BinFile(BinFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

BinFile& BinFile::operator=(BinFile&& other) noexcept
{
    if (this != &other) {
        Close();
        file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
}

void BinFile::Close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

int64_t BinFile::Size()
{
    if (!file_)
        return -1;
    const int64_t here = Tell64(file_);
    if (here < 0 || Seek64(file_, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = Tell64(file_);
    Seek64(file_, here, SEEK_SET);
    return size;
}

bool BinFile::Seek(int64_t position)
{
    return file_ && position >= 0 && Seek64(file_, position, SEEK_SET) == 0;
}

size_t BinFile::Read(void* buffer, size_t n)
{
    if (!file_ || n == 0)
        return 0;
    return std::fread(buffer, 1, n, file_);
}

bool BinFile::ReadAt(int64_t position, void* buffer, size_t n)
{
    return Seek(position) && Read(buffer, n) == n;
}

bool FileReadable(const std::string& path)
{
    return BinFile(path).IsOpen();
}
