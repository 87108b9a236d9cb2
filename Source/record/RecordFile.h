#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file operations of the record of upgrades, one source file per
// system. Errors are the platform's codes (errno, GetLastError), told in
// words by FileErrorText (host/SystemError.h).

namespace record {

// A file of the record, open and locked against every other process (and
// every other RecordFile of this one) that locks the same path.
class RecordFile {
public:
    enum class Lock {
        Wait, // until the holder lets go
        Try,  // or not at all while another holds it
    };

    virtual ~RecordFile() = default;

    // Opens `path`, creating it when missing. None when it cannot be opened
    // or locked, or (Try) while another holds it: `error` is then 0.
    static std::unique_ptr<RecordFile> Open(const std::filesystem::path& path, Lock lock, int& error);

    // Appends `bytes` at the end and has them written through to the disk
    // before it returns, so that a power loss right after keeps them.
    virtual bool Append(std::string_view bytes, int& error) = 0;

    // Everything the file holds.
    virtual std::optional<std::string> ReadAll(int& error) = 0;
};

// `from` takes the name `to`, replacing what was there.
bool ReplaceRecordFile(const std::filesystem::path& from, const std::filesystem::path& to, int& error);

// Removes `path`; true when it is gone, also when it was not there.
bool RemoveRecordFile(const std::filesystem::path& path, int& error);

// The files in `folder` whose names start with `prefix`, in name order.
std::vector<std::filesystem::path> RecordFilesStartingWith(const std::filesystem::path& folder,
                                                           std::string_view prefix);

// Where the record lives unless the user says otherwise:
// $XDG_STATE_HOME/jtkz-upgrader (~/.local/state/jtkz-upgrader) on Linux,
// %LOCALAPPDATA%\JtKzUpgrader on Windows. Empty when the system names none.
std::filesystem::path DefaultRecordFolder();

// The name of this computer, as its user knows it; empty when unknown.
std::string ComputerName();

// How far the local time of this computer was ahead of UTC at `when`, as
// ISO 8601 writes it: "+01:00", "-05:30", "+00:00".
std::string UtcOffset(std::chrono::system_clock::time_point when);

// This process's id, which tells the record's files of two programs apart.
unsigned long ProcessId();

} // namespace record
