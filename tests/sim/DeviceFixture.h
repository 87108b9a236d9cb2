#pragma once

#include "device/TargetProtocol.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedHost.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "upgrade/DriveFiles.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline const ImageSpec kInstalledSpec{{1, 0, 5, 2}};
inline const ImageSpec kNewSpec{{2, 1, 0, 7}, 0x7E57};

// A device in a fresh host directory at a small time scale, and the PC's side
// of it: the real protocol through a SimulatedHost, the real drive file
// operations. The PC's clock runs three times slower than real time, so its
// 100 ms answer wait leaves the pseudo-terminal round trip enough room even
// on a loaded machine; the device's boots take a few milliseconds.
class DeviceFixture : public ::testing::Test {
protected:
    static constexpr double kScale = 0.01;
    static constexpr double kPcScale = 3.0;
    static constexpr auto kPatience = 10s; // only ever reached by a failing test

    TempDir dir;
    SimulatedHost pc{dir.Path(), kPcScale};
    std::unique_ptr<SimulatedDevice> device;

    static SimulatedDevice::Options Options(std::initializer_list<const char*> faults = {})
    {
        SimulatedDevice::Options o;
        o.installed = kInstalledSpec;
        o.timeScale = kScale;
        for (const char* name : faults)
            EXPECT_TRUE(SimulatedDevice::ApplyFault(name, o)) << name;
        return o;
    }

    SimulatedDevice& Start(SimulatedDevice::Options options = Options())
    {
        device = std::make_unique<SimulatedDevice>(dir.Path(), std::move(options));
        return *device;
    }

    bool Await(const std::string& event, std::size_t from) { return device->WaitForEvent(event, kPatience, from); }

    // The version the first listed port answers with; none without an answer.
    std::optional<std::string> Probe()
    {
        VersionInfo info;
        if (!ProbeTarget(pc, info))
            return std::nullopt;
        return info.version;
    }

    // The version a device that has started answers with. A single probe's
    // wait can pass before a busy machine schedules the device's answer, so
    // it is asked again until the patience is spent; a device that never
    // answers still fails.
    std::optional<std::string> ProbeStarted()
    {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        std::optional<std::string> version = Probe();
        while (!version && std::chrono::steady_clock::now() < end)
            version = Probe();
        return version;
    }

    // Resets through the first listed port and waits for the drive.
    void ResetIntoBootloader()
    {
        const std::size_t mark = device->EventCount();
        const auto ports = pc.ListPorts();
        ASSERT_EQ(ports.size(), 1u);
        ResetTarget(pc, ports.front().id);
        ASSERT_TRUE(Await("attached drive E", mark));
    }

    std::optional<HostDrive> BootDrive()
    {
        for (const HostDrive& d : pc.ListDrives())
            if (d.label == "ZIRBootload")
                return d;
        return std::nullopt;
    }

    std::string Root() { return device->DriveRoot().string(); }
    std::string OnDrive(const char* name) { return DriveFilePath(Root(), name); }

    std::filesystem::path WriteNewImage(const ImageSpec& recipe = kNewSpec)
    {
        std::filesystem::path file = dir.Path() / "NEW.BIN";
        EXPECT_TRUE(WriteImage(file, recipe));
        return file;
    }

    // What the upgrade worker does on the drive: erase, copy, start.
    FileStatus EraseAndCopy(const std::filesystem::path& image)
    {
        DeleteDriveFile(Root(), "FIRMWARE.BIN");
        if (DriveFileExists(OnDrive("FIRMWARE.BIN")))
            return {EEXIST};
        return CopyFileToDrive(image.string(), Root(), "FIRMWARE.BIN");
    }

    void DeleteStartMarker() { DeleteDriveFile(Root(), "STARTAPP.DEL"); }

    // The device's events without the drive's file notices, whose number
    // depends on how often the device looked.
    std::vector<std::string> MainEvents() const
    {
        std::vector<std::string> events = device->Events();
        std::erase_if(events, [](const std::string& e) { return e.rfind("FIRMWARE.BIN ", 0) == 0; });
        return events;
    }
};
