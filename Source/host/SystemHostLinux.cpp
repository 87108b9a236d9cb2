#include "host/SystemHostLinux.h"

#include "host/DeviceHost.h"
#include "host/MountTable.h"
#include "host/PortNames.h"
#include "host/UDisks2Mount.h"
#include "host/UsbLocation.h"

#include <QDBusConnection>
#include <QSerialPortInfo>
#include <QStorageInfo>

#include <blkid.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<blkid_struct_probe, ProbeDeleter>;

// Reads the label from the file system's superblock; none when the device
// cannot be read (it is no block device, or the user may not open it).
std::optional<std::string> ProbeLabel(const std::string& device)
{
    const Probe probe(blkid_new_probe_from_filename(device.c_str()));
    if (!probe)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
    const int found = blkid_do_safeprobe(probe.get());
    if (found < 0)
        return std::nullopt;
    const char* label = nullptr;
    if (found == 0 && blkid_probe_lookup_value(probe.get(), "LABEL", &label, nullptr) == 0 && label)
        return std::string(label);
    return std::string();
}

// udev's by-label links give the label without opening the device; where
// they are missing (no udev, or a label udev did not link) the superblock is
// read instead.
std::optional<std::string> VolumeLabel(const MountEntry& mount)
{
    const QStorageInfo storage(
        QString::fromLocal8Bit(mount.mountPoint.data(), static_cast<qsizetype>(mount.mountPoint.size())));
    const QString name = storage.name();
    if (!name.isEmpty())
        return name.toLocal8Bit().toStdString();
    return ProbeLabel(mount.device);
}

// Every free byte, also those reserved for the superuser.
std::uint64_t FreeBytes(const std::string& mountPoint)
{
    struct statvfs stats {};
    if (statvfs(mountPoint.c_str(), &stats) != 0)
        return 0;
    return static_cast<std::uint64_t>(stats.f_bfree) * stats.f_frsize;
}

std::string ReadMountTable(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LinuxHost final : public DeviceHost {
public:
    explicit LinuxHost(std::filesystem::path mountTable) : m_mountTable(std::move(mountTable)) {}

    std::vector<HostPort> ListPorts() override
    {
        std::vector<HostPort> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            ports.emplace_back(
                FriendlyNameOf(Utf8(info.manufacturer()), Utf8(info.description()), Utf8(info.portName())),
                Utf8(info.systemLocation()));
        return ports;
    }

    std::vector<HostDrive> ListDrives() override
    {
        std::vector<HostDrive> drives;
        for (const MountEntry& mount : Candidates()) {
            HostDrive drive;
            drive.root = mount.mountPoint;
            drive.label = VolumeLabel(mount);
            drive.freeBytes = FreeBytes(mount.mountPoint);
            drive.logName = mount.mountPoint;
            drive.boxName = mount.mountPoint;
            drives.push_back(std::move(drive));
        }
        return drives;
    }

    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

    // Only for a block device that carries the label: without one there is
    // nothing to mount, and nothing to say about UDisks2.
    DriveMount MountDrive(const std::string& label) override
    {
        if (!LabelledBlockDevice(label))
            return {};
        return MountWithUDisks2(QDBusConnection::systemBus(), label);
    }

    DriveMount MountDriveAt(const std::string& label, const std::string& usbLocation) override
    {
        if (!LabelledBlockDevice(label))
            return {};
        return MountWithUDisks2(QDBusConnection::systemBus(), label, usbLocation);
    }

    std::string PortLocation(const PortId& port) override { return UsbLocationOfTty(port); }

    // The drive's root is its mount point; the mount table names the block
    // device mounted there.
    std::string DriveLocation(const HostDrive& drive) override
    {
        for (const MountEntry& mount : Candidates())
            if (mount.mountPoint == drive.root)
                return UsbLocationOfBlockDevice(mount.device);
        return {};
    }

private:
    std::vector<MountEntry> Candidates() const
    {
        return DriveCandidates(ParseMountTable(ReadMountTable(m_mountTable)));
    }

    static bool LabelledBlockDevice(const std::string& label)
    {
        char* device = blkid_evaluate_tag("LABEL", label.c_str(), nullptr);
        const bool found = device != nullptr;
        std::free(device);
        return found;
    }

    std::filesystem::path m_mountTable;
};

} // namespace

std::unique_ptr<DeviceHost> MakeLinuxHost(std::filesystem::path mountTable)
{
    return std::make_unique<LinuxHost>(std::move(mountTable));
}

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return MakeLinuxHost("/proc/self/mounts");
}
