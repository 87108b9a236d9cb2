#pragma once

#include <optional>
#include <string>

// A removable drive that Wine's mount manager shows at `letter` while the
// object lives, its root being a Unix folder; as a USB stick arrives and
// leaves while the program runs. A label, when given, is written to the
// folder's .windows-label, where Wine reads the label of a drive without a
// device. Throws Win32Error when the mount manager refuses.
class MountedDrive {
public:
    // `type` as GetDriveType tells it: DRIVE_REMOVABLE (2) for a USB drive,
    // DRIVE_REMOTE (4) for a mapped network share, and so on.
    MountedDrive(char letter, const std::string& unixFolder, const std::optional<std::string>& label,
                 unsigned type = 2);
    ~MountedDrive();
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;

    // "E:\\"
    std::string Root() const;

private:
    char m_letter;
};

// Defines drive `letter` at the Unix folder `unixFolder`, or removes it when
// the folder is empty. False, with the thread's last error, when the mount
// manager refuses.
bool DefineWineDrive(char letter, const std::string& unixFolder, unsigned type = 2);
