#pragma once

#include "host/DeviceHost.h"

#include <filesystem>

// The host as a directory that a simulated device fills:
//   <dir>/ports/<friendly name>  symbolic link to the device to open
//   <dir>/drives/<L>/            root of drive L (D to Z) while attached
//   <dir>/drives/<L>.label       its volume label, exactly; absent: unreadable
//   <dir>/drives/<L>.free        optional free byte count in decimal
// Its clock sleeps the asked time multiplied by the time scale.
class SimulatedHost final : public DeviceHost {
public:
    explicit SimulatedHost(std::filesystem::path dir, double timeScale = 1.0);

    std::vector<HostPort> ListPorts() override;
    std::vector<HostDrive> ListDrives() override;
    void Sleep(std::chrono::milliseconds duration) override;

    const std::filesystem::path& Dir() const { return m_dir; }
    double TimeScale() const { return m_timeScale; }

private:
    std::filesystem::path m_dir;
    double m_timeScale;
};
