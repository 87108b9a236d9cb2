#include "host/UsbLocation.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

bool IsUsbDevice(const fs::path& node)
{
    std::ifstream uevent(node / "uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line == "DEVTYPE=usb_device")
            return true;
    return false;
}

// Walks up from the device's node in sysfs to the first USB device above it;
// the path is given from sysfs's root so it reads the same wherever sysfs is.
std::string UsbDeviceAbove(const fs::path& classEntry, const fs::path& sysRoot)
{
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec)
        return {};
    fs::path node = fs::canonical(classEntry, ec);
    if (ec)
        return {};
    for (; node != root && node.has_relative_path() && node != node.parent_path(); node = node.parent_path())
        if (IsUsbDevice(node))
            return (fs::path("/") / node.lexically_relative(root)).generic_string();
    return {};
}

} // namespace

std::string UsbLocationOfTty(const std::string& devicePath, const fs::path& sysRoot)
{
    const fs::path name = fs::path(devicePath).filename();
    if (name.empty())
        return {};
    return UsbDeviceAbove(sysRoot / "class" / "tty" / name, sysRoot);
}

std::string UsbLocationOfBlockDevice(const std::string& devicePath, const fs::path& sysRoot)
{
    std::error_code ec;
    fs::path device = devicePath;
    if (fs::is_symlink(device, ec))
        device = fs::canonical(device, ec);
    const fs::path name = device.filename();
    if (ec || name.empty())
        return {};
    return UsbDeviceAbove(sysRoot / "class" / "block" / name, sysRoot);
}
