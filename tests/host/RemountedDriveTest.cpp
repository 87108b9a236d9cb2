// The system host and the worker with a real FAT volume that a power cycle
// brings back at a second folder, as a desktop mounts it at .../ZIRBootload1
// while the old folder stays behind. The volume is mounted with fusefat in a
// mount namespace of this executable's own, so nothing reaches the machine.

#include "FatMount.h"
#include "host/DeviceHost.h"
#include "host/SystemHostLinux.h"
#include "support/FileBytes.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"
#include "upgrade/BootloaderSearch.h"
#include "upgrade/DriveFiles.h"
#include "upgrade/FollowedDrive.h"
#include "upgrade/UpgradeWorker.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kImageKiB = 1024;
const std::string kReadme = "<html><body>ZIR bootloader</body></html>\r\n";

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 251);
    return bytes;
}

const std::vector<std::uint8_t> kOldImage = Pattern(100000, 7);
const std::vector<std::uint8_t> kNewImage = Pattern(150017, 91);

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where Debian's fusefat and dosfstools put them (see scripts/setup).
std::optional<fs::path> FindProgram(const std::string& name)
{
    for (const char* folder : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"})
        if (::access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return fs::path(folder) / name;
    return std::nullopt;
}

std::optional<HostDrive> DriveAt(const std::vector<HostDrive>& drives, const fs::path& root)
{
    for (const HostDrive& d : drives)
        if (d.root == root.string())
            return d;
    return std::nullopt;
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

enum class Where { Nowhere, First, Second };

// Plugged in, power cycled and back at the second folder, cycled again and
// back at the first, which is free once more.
constexpr std::array kPlaces = {Where::First, Where::Nowhere, Where::Second, Where::Nowhere, Where::First};

const char* NameOf(Where where)
{
    switch (where) {
    case Where::First:
        return "at the first folder";
    case Where::Second:
        return "at the second folder";
    case Where::Nowhere:
        break;
    }
    return "unmounted";
}

class RemountedDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string problem = EnterPrivateMounts();
        if (!problem.empty())
            GTEST_SKIP() << problem;
        const std::optional<fs::path> mkfs = FindProgram("mkfs.vfat");
        const std::optional<fs::path> server = FindProgram("fusefat");
        if (!mkfs || !server)
            GTEST_SKIP() << "fusefat or mkfs.vfat is missing (scripts/setup checks installs them)";
        fusefat = *server;
        base = fs::canonical(dir.Path());
        image = base / "stick.img";
        first = base / "ZIRBootload";
        second = base / "ZIRBootload1";
        fs::create_directories(first);
        fs::create_directories(second);

        ChildProcess format(*mkfs, {"-n", kBootloaderLabel, "-C", image.string(), std::to_string(kImageKiB)},
                            base / "mkfs.log");
        ASSERT_EQ(format.Exited(std::chrono::seconds{10}), 0) << FileText(base / "mkfs.log");
        FatMount mount(fusefat, image, first, FatMount::Access::ReadWrite);
        ASSERT_TRUE(mount.Mounted()) << mount.Problem();
        std::ofstream(first / "README.HTM", std::ios::binary) << kReadme;
        WriteFile(first / "FIRMWARE.BIN", kOldImage);
        std::ofstream(first / "STARTAPP.DEL", std::ios::binary).flush();
    }

    fs::path At(Where where) const
    {
        return where == Where::First ? first : where == Where::Second ? second : fs::path();
    }

    // Mounted at `where` until it goes; none for Nowhere.
    std::unique_ptr<FatMount> MountAt(Where where, FatMount::Access access = FatMount::Access::ReadOnly) const
    {
        if (where == Where::Nowhere)
            return nullptr;
        return std::make_unique<FatMount>(fusefat, image, At(where), access);
    }

    TempDir dir;
    fs::path fusefat;
    fs::path base;
    fs::path image;
    fs::path first;  // where the desktop mounted it first
    fs::path second; // where it comes back while the first folder stays
};

TEST_F(RemountedDrive, TheSystemHostListsItWhereItIsMountedNowAndNowhereElse)
{
    const auto host = MakeSystemHost();
    std::optional<std::uint64_t> firstFree;
    for (const Where where : kPlaces) {
        SCOPED_TRACE(NameOf(where));
        const std::unique_ptr<FatMount> mount = MountAt(where);
        ASSERT_TRUE(!mount || mount->Mounted()) << (mount ? mount->Problem() : "");
        const std::vector<HostDrive> drives = host->ListDrives();
        for (const Where other : {Where::First, Where::Second})
            if (other != where) {
                EXPECT_FALSE(DriveAt(drives, At(other))) << At(other);
            }
        // The folder left behind stays empty: nothing of the drive is there.
        if (where != Where::First) {
            EXPECT_TRUE(fs::is_empty(first));
        }
        if (where == Where::Nowhere)
            continue;

        const std::optional<HostDrive> drive = DriveAt(drives, At(where));
        ASSERT_TRUE(drive) << "not listed";
        EXPECT_EQ(drive->label, std::optional<std::string>(kBootloaderLabel));
        EXPECT_TRUE(IsBootloaderDrive(*drive));
        EXPECT_EQ(drive->logName, At(where).string());
        EXPECT_EQ(drive->boxName, At(where).string());
        // Every free byte, as the volume counts them; the files take theirs.
        EXPECT_EQ(drive->freeBytes, fs::space(At(where)).free);
        EXPECT_GT(drive->freeBytes, 0U);
        EXPECT_LE(drive->freeBytes, kImageKiB * 1024 - kOldImage.size() - kReadme.size());
        // The same volume, untouched, wherever it is mounted.
        if (firstFree) {
            EXPECT_EQ(drive->freeBytes, *firstFree);
        }
        firstFree = drive->freeBytes;
    }
}

TEST_F(RemountedDrive, AFollowedDriveIsWhereItCameBackAndGoneWhileUnmounted)
{
    const auto host = MakeSystemHost();
    FollowedDrive drive(*host, first.string());
    fs::path lastSeen = first;
    for (const Where where : kPlaces) {
        SCOPED_TRACE(NameOf(where));
        const std::unique_ptr<FatMount> mount = MountAt(where);
        ASSERT_TRUE(!mount || mount->Mounted()) << (mount ? mount->Problem() : "");
        const fs::path root = drive.Root();
        if (where == Where::Nowhere) {
            // The worker sees the drive gone when its marker is.
            EXPECT_EQ(root, lastSeen);
            EXPECT_FALSE(DriveFileExists(DriveFilePath(root.string(), "README.HTM")));
            const std::optional<HostDrive> listed = DriveAt(host->ListDrives(), root);
            EXPECT_FALSE(listed && IsBootloaderDrive(*listed));
            continue;
        }
        EXPECT_EQ(root, At(where));
        EXPECT_EQ(FileText(DriveFilePath(root.string(), "README.HTM")), kReadme);
        EXPECT_EQ(FileBytes(DriveFilePath(root.string(), "FIRMWARE.BIN")), kOldImage);
        lastSeen = root;
    }
}

// The system host whose drive moves to the second folder the first time it
// is listed once `moveNow` holds, as when the device restarts; it has no
// ports (the worker's probe is the test's). Its waits take no time; once they
// add up to more than any upgrade waits, the run has lost the drive and is
// stopped, so the test fails instead of hanging.
class PowerCyclingHost final : public DeviceHost {
public:
    PowerCyclingHost(std::function<bool()> moveNow, std::function<void()> move, std::atomic<bool>& stop)
        : m_system(MakeSystemHost()), m_moveNow(std::move(moveNow)), m_move(std::move(move)), m_stop(stop)
    {
    }

    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override
    {
        if (!m_moved && m_moveNow()) {
            m_moved = true;
            m_move();
        }
        return m_system->ListDrives();
    }
    void Sleep(std::chrono::milliseconds duration) override
    {
        m_waited += duration;
        if (m_waited > std::chrono::minutes{5})
            m_stop.store(true);
    }

    bool Moved() const { return m_moved; }

private:
    std::unique_ptr<DeviceHost> m_system;
    std::function<bool()> m_moveNow;
    std::function<void()> m_move;
    std::atomic<bool>& m_stop;
    bool m_moved = false;
    std::chrono::milliseconds m_waited{0};
};

struct WorkerRun {
    WorkerOutcome outcome = WorkerOutcome::Stopped;
    std::vector<std::string> log;
};

class RemountedDriveUpgrade : public RemountedDrive {
protected:
    // Upgrades the drive found at the first folder; it moves to the second
    // (mounted with `access`) when `moveNow` first holds as the worker looks.
    // The device starts, and answers, once STARTAPP.DEL is gone.
    WorkerRun Upgrade(FatMount::Access access, const std::function<bool()>& moveNow)
    {
        WriteFile(base / "new.bin", kNewImage);
        mount = MountAt(Where::First, FatMount::Access::ReadWrite);
        EXPECT_TRUE(mount->Mounted()) << mount->Problem();
        std::atomic<bool> stop{false};
        PowerCyclingHost host(
            moveNow,
            [&] {
                mount.reset();
                mount = MountAt(Where::Second, access);
            },
            stop);
        const std::optional<HostDrive> drive = DriveAt(MakeSystemHost()->ListDrives(), first);
        EXPECT_TRUE(drive) << "not listed at " << first;

        WorkerRun run;
        WorkerPorts ports;
        ports.appendLog = [&](const std::string& line) { run.log.push_back(line); };
        ports.removeLastLogLine = [&] { run.log.pop_back(); };
        ports.enableCommands = [](bool) {};
        ports.probeTarget = [&] {
            const bool started = mount && mount->Mounted() && !Exists(mount->Point() / "STARTAPP.DEL");
            return started ? TargetAnswer::Answered : TargetAnswer::None;
        };
        if (drive)
            run.outcome = RunUpgradeWorker({*drive, (base / "new.bin").string(), "new.bin"}, ports, host, stop);
        EXPECT_TRUE(host.Moved());
        EXPECT_TRUE(mount && mount->Mounted()) << (mount ? mount->Problem() : "not mounted at the end");
        return run;
    }

    std::unique_ptr<FatMount> mount;
};

// Erased at the first folder, then the drive restarts: the copy, its check
// and the start all reach it at the second.
TEST_F(RemountedDriveUpgrade, TheImageIsWrittenWhereTheDriveCameBack)
{
    const WorkerRun run =
        Upgrade(FatMount::Access::ReadWrite, [&] { return mount && !Exists(mount->Point() / "FIRMWARE.BIN"); });
    EXPECT_EQ(run.outcome, WorkerOutcome::Succeeded);
    EXPECT_EQ(run.log,
              (std::vector<std::string>{"Erasing old firmware", "Upgrading with new.bin.", "Upgrade successful.", ""}));

    // What the volume holds, read through a fresh mount of the image.
    mount.reset();
    const std::unique_ptr<FatMount> after = MountAt(Where::Second);
    ASSERT_TRUE(after->Mounted()) << after->Problem();
    EXPECT_EQ(FileBytes(second / "FIRMWARE.BIN"), kNewImage);
    EXPECT_FALSE(Exists(second / "STARTAPP.DEL"));
    EXPECT_EQ(FileText(second / "README.HTM"), kReadme);
    EXPECT_TRUE(fs::is_empty(first));
}

// Back before the erase on a volume that refuses it: the refusal comes from
// the drive at the second folder, the line names the drive as the run began.
TEST_F(RemountedDriveUpgrade, TheLogNamesTheDriveByItsFirstFolder)
{
    const WorkerRun run = Upgrade(FatMount::Access::ReadOnly, [] { return true; });
    EXPECT_EQ(run.outcome, WorkerOutcome::Failed);
    EXPECT_EQ(run.log, (std::vector<std::string>{"Erasing old firmware",
                                                 "Error: Cannot erase old firmware on " + first.string() + " (" +
                                                     FileErrorText(EROFS) + ").",
                                                 "Upgrade failed. Please reset the device and try again.", ""}));
    EXPECT_EQ(FileBytes(second / "FIRMWARE.BIN"), kOldImage);
}

} // namespace
