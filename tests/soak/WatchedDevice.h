#pragma once

#include "sim/SimulatedDevice.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace soak {

// A simulated device of a soak run and the checks that hold for any device
// on the bench, whether or not it is the one being upgraded:
//   - when STARTAPP.DEL goes, FIRMWARE.BIN on its drive is exactly the image
//     the run offers (read in the event callback, before the device takes
//     its drive away and starts whatever it holds);
//   - once the user asked to close the window, nothing the PC does reaches
//     it but the step then under way.
class WatchedDevice {
public:
    using Image = std::vector<std::uint8_t>;

    // `image` says what the run offers right now; it is asked on the
    // device's thread. `options.onEvent` is told of every event after the
    // checks.
    WatchedDevice(const std::filesystem::path& hostDir, SimulatedDevice::Options options, std::function<Image()> image);
    WatchedDevice(const WatchedDevice&) = delete;
    WatchedDevice& operator=(const WatchedDevice&) = delete;

    SimulatedDevice& Device() { return *m_device; }
    const SimulatedDevice& Device() const { return *m_device; }

    // The user asks to close the window: from here on the device may see
    // only the one step the program had under way (one frame, one file
    // operation, or a copy and the device's refusal of it).
    void MarkCloseRequest();
    // That step has had its time to show: every later event the PC causes is
    // a failure.
    void MarkClose();
    // Each broken check, with the device's drive letter.
    std::vector<std::string> Failures() const;
    bool SawEvent(const std::string& event) const;

    // True for an event only the PC's doing causes: a frame on the port or a
    // file of the drive changing.
    static bool CausedByPc(const std::string& event);
    // True when the events the PC caused on a device are at most one step:
    // one of them, or a copy and the device's refusal of it.
    static bool OneStep(const std::vector<std::string>& events);

private:
    void OnEvent(const std::string& event);
    void CheckFirmwareAtStart();
    std::optional<std::vector<char>> FirmwareOnDrive() const;
    std::string Name() const;

    std::atomic<char> m_letter; // of the drive's latest attachment: a power cycle may move it
    const std::filesystem::path m_drives;
    const std::function<Image()> m_image;
    const std::function<void(const std::string&)> m_forward;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_failures;
    std::optional<std::size_t> m_requestMark;
    std::optional<std::size_t> m_closeMark;

    std::unique_ptr<SimulatedDevice> m_device; // last: its threads call the above
};

} // namespace soak
