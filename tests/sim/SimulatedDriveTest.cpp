#include "sim/SimulatedDrive.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The PC creating and deleting FIRMWARE.BIN while the drive goes, as an
// upgrade does when the cable is pulled mid-copy: nothing of the drive may
// stay behind, least of all README.HTM, which marks a mounted bootloader.
TEST(SimulatedDriveTest, DetachRemovesEveryFileWhileThePcChurnsOne)
{
    TempDir dir;
    const fs::path root = dir / "drives" / "E";
    for (int round = 0; round < 1000; ++round) {
        SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::Bootloader());
        drive.Attach();
        std::atomic<bool> stop{false};
        std::thread pc([&] {
            while (!stop.load(std::memory_order_acquire)) {
                std::ofstream(root / "FIRMWARE.BIN") << "partial";
                std::error_code ec;
                fs::remove(root / "FIRMWARE.BIN", ec);
            }
        });
        drive.Detach();
        stop.store(true, std::memory_order_release);
        pc.join();
        std::error_code ec;
        ASSERT_FALSE(fs::exists(root / "README.HTM", ec)) << "round " << round;
        fs::remove_all(root, ec); // a file the PC made after the drive went
    }
}

} // namespace
