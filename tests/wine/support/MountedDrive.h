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
    MountedDrive(char letter, const std::string& unixFolder, const std::optional<std::string>& label);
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
bool DefineWineDrive(char letter, const std::string& unixFolder);
