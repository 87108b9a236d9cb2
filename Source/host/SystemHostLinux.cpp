#include "host/DeviceHost.h"
#include "host/PortNames.h"

#include <QSerialPortInfo>

#include <thread>

namespace {

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

class LinuxHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override
    {
        std::vector<HostPort> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            ports.push_back({FriendlyNameOf(Utf8(info.manufacturer()), Utf8(info.description()), Utf8(info.portName())),
                             Utf8(info.systemLocation())});
        return ports;
    }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<LinuxHost>();
}
