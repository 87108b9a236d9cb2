#include "sim/SimulatedDrive.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Mount folders as a desktop names them: the first name free, given back
// when its drive goes, never one a drive still holds, also while its
// device holds the drive's folder aside.
TEST(SimulatedDriveTest, MountFolderTakesTheFirstFreeName)
{
    TempDir dir;
    const auto claim = [&] { return SimulatedDrive::ClaimMountFolder(dir.Path(), "ZIRBootload"); };
    std::vector<std::unique_ptr<SimulatedDrive>> drives;
    for (const char* expected : {"ZIRBootload", "ZIRBootload1", "ZIRBootload2"}) {
        const std::string name = claim();
        EXPECT_EQ(name, expected);
        drives.push_back(std::make_unique<SimulatedDrive>(dir.Path(), name, SimulatedDrive::Bootloader()));
        drives.back()->Attach();
    }
    const fs::path media = dir / "media";
    EXPECT_EQ(drives[1]->Root(), media / "ZIRBootload1");
    EXPECT_TRUE(fs::exists(media / "ZIRBootload1.label"));

    drives[0]->Detach();
    fs::rename(drives[1]->Root(), media / ".ZIRBootload1.away");
    EXPECT_EQ(claim(), "ZIRBootload");
    EXPECT_EQ(claim(), "ZIRBootload3");
    fs::rename(media / ".ZIRBootload1.away", drives[1]->Root());

    // A detached drive's second detach leaves the name's next holder alone.
    EXPECT_TRUE(fs::exists(media / "ZIRBootload"));
    drives[0]->Detach();
    EXPECT_TRUE(fs::exists(media / "ZIRBootload"));
}

// Drives that come and go at once, as a bench's devices do after their
// resets: no two ever hold one name, and none takes another's files away.
TEST(SimulatedDriveTest, MountFolderNamesStayUniqueAsDrivesComeAndGo)
{
    TempDir dir;
    std::mutex mutex;
    std::set<std::string> held;
    std::vector<std::string> faults;
    constexpr int kDevices = 16;
    std::vector<std::thread> devices;
    devices.reserve(kDevices);
    for (int d = 0; d < kDevices; ++d)
        devices.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                SimulatedDrive drive(dir.Path(), SimulatedDrive::ClaimMountFolder(dir.Path(), "ZIRBootload"),
                                     SimulatedDrive::Bootloader());
                drive.Attach();
                {
                    std::lock_guard lock(mutex);
                    if (!held.insert(drive.Name()).second)
                        faults.push_back(drive.Name() + " held twice");
                }
                std::error_code ec;
                if (!fs::exists(drive.Root() / "README.HTM", ec)) {
                    std::lock_guard lock(mutex);
                    faults.push_back(drive.Name() + " lost its files");
                }
                {
                    std::lock_guard lock(mutex);
                    held.erase(drive.Name());
                }
                drive.Detach();
            }
        });
    for (std::thread& t : devices)
        t.join();
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_TRUE(fs::is_empty(dir / "media"));
}

} // namespace
