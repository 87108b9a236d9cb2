#include "host/DeviceHost.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kLabelBufferSize = 1024;

bool FileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> VolumeLabel(const std::string& root)
{
    char label[kLabelBufferSize] = {};
    if (!GetVolumeInformationA(root.c_str(), label, kLabelBufferSize, nullptr, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    return std::string(label);
}

std::uint64_t FreeBytes(const std::string& root)
{
    ULARGE_INTEGER totalFree{};
    if (GetDiskFreeSpaceExA(root.c_str(), nullptr, nullptr, &totalFree) != 1)
        return 0;
    return totalFree.QuadPart;
}

class WindowsHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }

    // Only drives holding README.HTM are candidates; a drive without a medium
    // is passed over without the system's critical-error box.
    std::vector<HostDrive> ListDrives() override
    {
        std::vector<HostDrive> drives;
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            char readme[16];
            std::snprintf(readme, sizeof readme, "%c:\\README.HTM", letter);
            if (!FileExists(readme))
                continue;
            SetErrorMode(SEM_FAILCRITICALERRORS);
            const std::string root = std::string(1, letter) + ":\\";
            HostDrive drive;
            drive.root = root;
            drive.label = VolumeLabel(root);
            drive.freeBytes = FreeBytes(root);
            drive.logName = root;
            drive.boxName = std::string(1, letter);
            drives.push_back(std::move(drive));
        }
        return drives;
    }

    void Sleep(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<WindowsHost>();
}
