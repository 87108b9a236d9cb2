#pragma once

#include "host/SystemError.h"

#include <string>
#include <string_view>

// File operations on the bootloader drive. Each platform has its own source
// file; the worker only sees these functions.

// Outcome of one operation: the platform's error code (errno on POSIX,
// GetLastError on Windows), 0 on success.
struct FileStatus {
    int error = 0;
    bool ok() const { return error == 0; }
};

// `name` inside the drive's root folder, whether or not the root already ends
// with a separator ("E:\\" or "/media/zir").
inline std::string DriveFilePath(const std::string& root, std::string_view name)
{
    std::string path = root;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += name;
    return path;
}

// True when a directory entry of that name exists, whatever its kind.
bool DriveFileExists(const std::string& path);

// Copies `source` into the root folder as `name`, never over an existing
// entry. Either the whole file is written and flushed to the medium, or no
// destination is left behind. The source is only read.
FileStatus CopyFileToDrive(const std::string& source, const std::string& root, std::string_view name);

// Deletes `name` from the root folder and flushes the folder to the medium.
FileStatus DeleteDriveFile(const std::string& root, std::string_view name);

enum class DriveFileMatch {
    Same,      // both read to their ends, byte for byte equal
    Different, // the drive's file differs, is missing or cannot be read
    NoSource,  // the source cannot be read
};

// Compares `name` in the root folder with `source`. The drive's file is read
// from the medium, not from the system's cache of what was written, so the
// bytes compared are those the device will find. The source is only read.
DriveFileMatch CompareDriveFile(const std::string& source, const std::string& root, std::string_view name);
