#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// How long a program waits for a lock that another holds before it gives
// up: a holder that never lets go (a program stopped with Ctrl+Z, a hung
// network home) must not hold up an upgrade, which then goes on without the
// record.
inline constexpr std::chrono::milliseconds kLockPatience{5000};

// A file of the record, open and locked against every other process (and
// every other RecordFile of this one) that locks the same path.
class RecordFile {
public:
    enum class Opening {
        Shared,   // the record and its lock: opened, or created when missing
        NewEntry, // an entry's file: created, never one that is there already
        Entry,    // an entry's file that another program left: only if it is there
        Reading,  // a record file that is there, read without its lock (see below)
    };

    virtual ~RecordFile() = default;

    // Opens `path` and locks it, waiting up to `patience` while another holds
    // it (none: not at all). Reading takes no lock: the reader holds the
    // folder's lock while it opens the record's files and takes their
    // lengths, and neither a rename nor a later append changes the bytes
    // below those lengths, so that a long read holds up no writer. An entry's file is never reached through a
    // symbolic link, so that a link planted in a shared folder leads nowhere.
    // Files are created readable by their user alone: they name the computer,
    // the user's folders and every message. None when it cannot be opened or
    // locked: `error` is then the system's code, or 0 while another holds it.
    static std::unique_ptr<RecordFile> Open(const std::filesystem::path& path, Opening opening,
                                            std::chrono::milliseconds patience, int& error);

    // Appends `bytes`, a line, at the end and has them written through to
    // the disk before it returns, so that a power loss right after keeps
    // them. When the file ends in part of a line (a write cut short by a
    // kill, a full disk or a hand edit), a line end goes first, so that the
    // new line stays a line of its own.
    virtual bool Append(std::string_view bytes, int& error) = 0;

    // The file's length now.
    virtual std::optional<std::uint64_t> Size(int& error) = 0;

    // Up to `size` bytes from `offset` into `buffer`: how many; 0 at the end.
    virtual std::optional<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) = 0;

    // Where the first bytes the disk holds at or after `offset` begin: the
    // holes of a sparse file hold zeros, never a line end, and need not be
    // read. `offset` itself where the system cannot tell.
    virtual std::uint64_t DataFrom(std::uint64_t offset) = 0;
};

// Whether `error`, from Open, says that the file is not there.
bool IsMissingFile(int error);

// Whether `error`, from Open of a NewEntry, says that the name is taken.
bool IsTakenName(int error);

// Makes `folder` and those above it that are missing, each readable by its
// user alone; folders that are there are left as they are.
bool CreateRecordFolder(const std::filesystem::path& folder, int& error);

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
