#include "upgrade/DriveFiles.h"

#include "device/SerialException.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Unbuffered reads need a buffer aligned to the sector size; whole pages
// from VirtualAlloc are aligned to any sector size up to the allocation
// granularity.
class PageBuffer {
public:
    explicit PageBuffer(std::size_t size)
        : m_data(static_cast<char*>(::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)))
    {
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer()
    {
        if (m_data)
            ::VirtualFree(m_data, 0, MEM_RELEASE);
    }

    char* data() const { return m_data; }

private:
    char* m_data;
};

FileStatus LastError()
{
    return {static_cast<int>(::GetLastError())};
}

// A drive set for better performance keeps written data in the cache; the
// device reads the medium as soon as it restarts.
FileStatus FlushToMedium(const std::string& path)
{
    UniqueHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !::FlushFileBuffers(file.get()))
        return LastError(); // taken before the handle closes
    return {};
}

constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kFallbackSector = 4096;

// The read size of unbuffered reads on the drive: a whole number of sectors,
// at least one chunk.
DWORD UnbufferedChunk(const std::string& root)
{
    std::string volume = root;
    if (!volume.empty() && volume.back() == '/')
        volume.back() = '\\';
    if (volume.empty() || volume.back() != '\\')
        volume += '\\';
    DWORD sectorsPerCluster = 0;
    DWORD sector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!::GetDiskFreeSpaceW(Wide(volume).c_str(), &sectorsPerCluster, &sector, &freeClusters, &clusters) ||
        sector == 0)
        sector = kFallbackSector;
    return std::max(kChunk, sector) / sector * sector;
}

// Reads until `size` bytes came or the file ended; false when a read failed.
bool ReadFull(HANDLE file, char* data, DWORD size, DWORD& got)
{
    got = 0;
    while (got < size) {
        DWORD n = 0;
        if (!::ReadFile(file, data + got, size - got, &n, nullptr))
            return false;
        if (n == 0)
            break;
        got += n;
    }
    return true;
}

DriveFileMatch CompareOpenFiles(HANDLE source, HANDLE drive, DWORD chunk)
{
    std::vector<char> expected(chunk);
    PageBuffer found(chunk);
    if (!found.data())
        return DriveFileMatch::Different;
    for (;;) {
        DWORD want = 0;
        if (!ReadFull(source, expected.data(), chunk, want))
            return DriveFileMatch::NoSource;
        // Unbuffered, a read of whole sectors returns only what is left at
        // the end of the file, and the file position then is no longer
        // aligned for another read: a short read is the last one.
        DWORD got = 0;
        if (!::ReadFile(drive, found.data(), chunk, &got, nullptr))
            return DriveFileMatch::Different;
        if (got != want || std::memcmp(expected.data(), found.data(), got) != 0)
            return DriveFileMatch::Different;
        if (got < chunk)
            return DriveFileMatch::Same;
    }
}

} // namespace

bool DriveFileExists(const std::string& path)
{
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileStatus CopyFileToDrive(const std::string& source, const std::string& root, std::string_view name)
{
    const std::string destination = DriveFilePath(root, name);
    const bool existed = DriveFileExists(destination);
    const FileStatus status =
        ::CopyFileW(Wide(source).c_str(), Wide(destination).c_str(), TRUE) ? FlushToMedium(destination) : LastError();
    if (status.ok())
        return {};
    // What a failed copy left where nothing was is a partial image; the retry
    // must be able to create the file anew.
    if (!existed)
        ::DeleteFileW(Wide(destination).c_str());
    return status;
}

FileStatus DeleteDriveFile(const std::string& root, std::string_view name)
{
    const std::string path = DriveFilePath(root, name);
    if (!::DeleteFileW(Wide(path).c_str()))
        return LastError();
    return {};
}

DriveFileMatch CompareDriveFile(const std::string& source, const std::string& root, std::string_view name)
{
    UniqueHandle from(::CreateFileW(Wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!from.valid())
        return DriveFileMatch::NoSource;
    // Unbuffered reads bypass the cache that still holds what the copy
    // wrote, so the bytes compared come from the medium.
    const std::string path = DriveFilePath(root, name);
    UniqueHandle drive(::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!drive.valid())
        return DriveFileMatch::Different;
    return CompareOpenFiles(from.get(), drive.get(), UnbufferedChunk(root));
}
