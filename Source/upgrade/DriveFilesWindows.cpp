#include "upgrade/DriveFiles.h"

#include <windows.h>

// Removable drives use the quick-removal policy by default: Windows writes
// them through without caching, so there is nothing to flush here.

bool DriveFileExists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileStatus CopyFileToDrive(const std::string& source, const std::string& root, std::string_view name)
{
    const std::string destination = DriveFilePath(root, name);
    const bool existed = DriveFileExists(destination);
    if (::CopyFileA(source.c_str(), destination.c_str(), TRUE))
        return {};
    const DWORD error = ::GetLastError();
    // What a failed copy left where nothing was is a partial image; the retry
    // must be able to create the file anew.
    if (!existed)
        ::DeleteFileA(destination.c_str());
    return {static_cast<int>(error)};
}

FileStatus DeleteDriveFile(const std::string& root, std::string_view name)
{
    const std::string path = DriveFilePath(root, name);
    if (!::DeleteFileA(path.c_str()))
        return {static_cast<int>(::GetLastError())};
    return {};
}

std::string FileErrorText(int error)
{
    char* text = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "Error " + std::to_string(error);
    if (text)
        ::LocalFree(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == '.'))
        result.pop_back();
    return result;
}
