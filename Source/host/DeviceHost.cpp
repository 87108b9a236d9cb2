#include "host/DeviceHost.h"

#include <algorithm>

namespace {

// Short enough that a window stays responsive and a close is noticed at once.
constexpr std::chrono::milliseconds kServeSlice{20};

} // namespace

bool DeviceHost::SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve)
{
    if (!serve())
        return false;
    // 50 ms becomes sleeps of 20, 20 and 10, with four calls of serve in all; a zero duration
    // still calls it once.
    for (auto left = duration; left > std::chrono::milliseconds::zero();) {
        const auto slice = std::min(left, kServeSlice);
        Sleep(slice);
        left -= slice;
        if (!serve())
            return false;
    }
    return true;
}

DriveMount DeviceHost::MountDrive(const std::string&)
{
    return {};
}

DriveMount DeviceHost::MountDriveAt(const std::string&, const std::string&)
{
    return {};
}

std::string DeviceHost::PortLocation(const PortId&)
{
    return {};
}

std::string DeviceHost::DriveLocation(const HostDrive&)
{
    return {};
}

std::optional<std::size_t> DeviceHost::FreeDriveLetters()
{
    return std::nullopt;
}
