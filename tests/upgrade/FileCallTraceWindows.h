#pragma once

#include "support/ImportPatch.h"

#include <memory>
#include <string>
#include <vector>

// The file calls of this process on files under some folders, as they reach
// ntdll: whichever Win32 entry the code took (CreateFileA or CreateFileW,
// CopyFile, FlushFileBuffers, CloseHandle), what the system was asked for.
struct FileCall {
    enum class Kind { Open, Write, Flush, Close };
    Kind kind = Kind::Open;
    std::string path;              // as opened, without the "\??\" prefix: "E:\FIRMWARE.BIN"
    unsigned long access = 0;      // an open's desired access: GENERIC_READ, FILE_WRITE_DATA...
    unsigned long disposition = 0; // an open's FILE_OPEN, FILE_CREATE...
    unsigned long options = 0;     // an open's FILE_NO_INTERMEDIATE_BUFFERING, FILE_DELETE_ON_CLOSE...
};

// Records the successful calls from now on, until the object goes; one at a
// time. Folders are Windows paths ("E:\\", "C:\\users\\x\\Temp\\jtkz-1"),
// compared without regard to case. Throws Win32Error when the calls cannot
// be reached.
class FileCallTrace {
public:
    explicit FileCallTrace(const std::vector<std::string>& folders);
    ~FileCallTrace();
    FileCallTrace(const FileCallTrace&) = delete;
    FileCallTrace& operator=(const FileCallTrace&) = delete;

    // In call order.
    std::vector<FileCall> Calls() const;

private:
    std::vector<std::unique_ptr<ImportPatch>> m_patches;
};

// One line per call, for a failing test's message.
std::string Describe(const std::vector<FileCall>& calls);
