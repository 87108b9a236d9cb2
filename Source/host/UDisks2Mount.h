#pragma once

#include "host/DeviceHost.h"

#include <string>

class QDBusConnection;

// Mounts the file system labelled `label` that nobody has mounted, as a file
// manager does: UDisks2's Filesystem.Mount over D-Bus, as the logged-in user,
// with polkit free to ask. NoSuchDrive when UDisks2 lists no such file
// system, or only mounted ones; Refused, with UDisks2's or D-Bus's reason,
// when UDisks2 is not there or will not mount it.
DriveMount MountWithUDisks2(const QDBusConnection& bus, const std::string& label);
