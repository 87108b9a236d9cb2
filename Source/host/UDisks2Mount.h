#pragma once

#include "host/DeviceHost.h"

#include <filesystem>
#include <optional>
#include <string>

class QDBusConnection;

// Mounts the file system labelled `label` that nobody has mounted, as a file
// manager does: UDisks2's Filesystem.Mount over D-Bus, as the logged-in user,
// with polkit free to ask. NoSuchDrive when UDisks2 lists no such file
// system, or only mounted ones; Refused, with UDisks2's or D-Bus's reason,
// when UDisks2 is not there or will not mount it. With `usbLocation`, only a
// file system whose block device hangs there on the USB tree (UsbLocation.h)
// is mounted; `sysRoot` is where sysfs is mounted.
DriveMount MountWithUDisks2(const QDBusConnection& bus, const std::string& label,
                            const std::optional<std::string>& usbLocation = std::nullopt,
                            const std::filesystem::path& sysRoot = "/sys");
