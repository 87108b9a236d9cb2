#pragma once

#include "host/DeviceHost.h"

#include <optional>
#include <string>
#include <vector>

// The bootloader drive of the device being upgraded, found again each time it
// is looked at: a power cycle may bring it back at another mount point (a
// desktop mounts it at .../ZIRBootload1 while the old folder stays behind),
// and the name it leaves may be taken by another device's drive (a desktop
// mounts after the label, the first name free; Windows hands a freed letter
// to the next drive).
//
// A drive is known by where it hangs on the USB tree where the host tells
// it (DeviceHost::DriveLocation), else by its root, as the first look that
// lists it finds it: it is that drive wherever it is mounted. Once it is
// gone, a bootloader drive that appears is taken, the first in search
// order; one that was there beside it belongs to another device and is
// never taken.
//
// While no drive is to be taken, Root() names the root last seen, so that a
// look there finds nothing; or, when the host lists another device's drive
// at that root now, a folder inside it that no drive has, so that nothing
// of that drive is seen or written.
//
// Only the thread that owns it may call it.
class FollowedDrive {
public:
    FollowedDrive(DeviceHost& host, std::string root);

    // Lists the drives once and returns where the drive is now.
    std::string Root();

private:
    struct Seen {
        HostDrive drive;
        std::string identity;
    };

    std::vector<Seen> BootloaderDrives();
    bool TakenByAnother(const std::vector<Seen>& drives);

    DeviceHost& m_host;
    std::string m_root;
    std::optional<std::string> m_identity; // set by the first look that lists it
    std::vector<std::string> m_foreign;    // identities of other devices' bootloader drives
};
