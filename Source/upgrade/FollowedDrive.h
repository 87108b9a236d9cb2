#pragma once

#include "host/DeviceHost.h"

#include <string>
#include <vector>

// The bootloader drive of the device being upgraded, found again each time it
// is looked at: a power cycle may bring it back at another mount point (a
// desktop mounts it at .../ZIRBootload1 while the old folder stays behind).
//
// It is the same drive while its root still holds one (label "ZIRBootload"
// and README.HTM). Once that root has none, a bootloader drive that appears
// is taken, the first in search order; one that was there beside it belongs
// to another device and is never taken. While no bootloader drive is there,
// the root last seen stays, so a look at it finds nothing.
//
// Only the thread that owns it may call it.
class FollowedDrive {
public:
    FollowedDrive(DeviceHost& host, std::string root);

    // Lists the drives once and returns where the drive is now.
    std::string Root();

private:
    DeviceHost& m_host;
    std::string m_root;
    std::vector<std::string> m_foreign; // roots of other devices' bootloader drives
};
