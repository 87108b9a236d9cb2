#include "sim/SimulatedHost.h"
#include "sim/SimulatedDrive.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class SimulatedHostTest : public ::testing::Test {
protected:
    // The "drives" folder must exist first: an ofstream creates no folders, and a failed open goes
    // unreported here.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / "drives" / name, std::ios::binary) << text;
    }

    TempDir dir;
    // Declared after dir because members are built in that order and the host takes its path.
    SimulatedHost host{dir.Path()};
};

TEST_F(SimulatedHostTest, ListsAttachedLettersDToZInOrderWithExactLabels)
{
    // Created out of order, so the listing has to sort them. C lies outside D to Z even with a
    // matching label, and "AA" is no single letter.
    for (const char* letter : {"Z", "C", "E", "D", "AA"})
        fs::create_directories(dir / "drives" / letter);
    Write("E.label", "ZIRBootload ");
    Write("D.label", "ZIRBootload");
    Write("C.label", "ZIRBootload");
    const std::vector<HostDrive> drives = host.ListDrives();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].boxName, "D");
    EXPECT_EQ(drives[0].logName, "D:\\");
    EXPECT_EQ(drives[0].label, "ZIRBootload");
    EXPECT_EQ(fs::path(drives[0].root), dir / "drives" / "D");
    EXPECT_EQ(drives[1].label, "ZIRBootload "); // nothing added or stripped
    EXPECT_EQ(drives[2].boxName, "Z");
    EXPECT_EQ(drives[2].label, std::nullopt);
}

// Drives mounted as on Linux come after the letters, named by their paths,
// in the order a desktop made them; a folder held aside and a file are no
// drives.
TEST_F(SimulatedHostTest, MountFoldersFollowTheLettersNamedByTheirPaths)
{
    const fs::path media = dir / "media";
    for (const char* name : {"ZIRBootload10", "ZIRBootload", ".ZIRBootload3.away", "ZIRBootload2"})
        fs::create_directories(media / name);
    fs::create_directories(dir / "drives" / "E");
    std::ofstream(media / "ZIRBootload1") << "not a mount";
    std::ofstream(media / "ZIRBootload10.label") << "ZIRBootload";
    std::ofstream(media / "ZIRBootload10.free") << "24576";
    std::ofstream(media / "ZIRBootload10.location") << "usb1/1-7";
    const std::vector<HostDrive> drives = host.ListDrives();
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].logName, "E:\\");
    const char* const names[] = {"ZIRBootload", "ZIRBootload2", "ZIRBootload10"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string path = (media / names[i]).string();
        EXPECT_EQ(drives[i + 1].root, path);
        EXPECT_EQ(drives[i + 1].logName, path);
        EXPECT_EQ(drives[i + 1].boxName, path);
    }
    EXPECT_EQ(drives[1].label, std::nullopt);
    EXPECT_EQ(drives[3].label, "ZIRBootload");
    EXPECT_EQ(drives[3].freeBytes, 24576u);
    EXPECT_EQ(host.DriveLocation(drives[3]), "usb1/1-7");
}

TEST_F(SimulatedHostTest, PortsAreTheLinksInByteOrderOfTheirNames)
{
    const fs::path ports = dir / "ports";
    fs::create_directories(ports);
    fs::create_symlink("/dev/pts/7", ports / "ZIR b (COM5)");
    fs::create_symlink("/dev/pts/3", ports / "ZIR B (COM9)"); // 'B' sorts before 'b'
    // A relative target counts from the folder of the link: ports/../pty0 is pty0 directly under
    // dir, hence the normalized comparison below.
    fs::create_symlink("../pty0", ports / "Relative");
    std::ofstream(ports / "not a link") << "/dev/pts/1";
    const std::vector<HostPort> listed = host.ListPorts();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].friendlyName, "Relative");
    EXPECT_EQ(fs::path(listed[0].id).lexically_normal(), (dir / "pty0").lexically_normal());
    EXPECT_EQ(listed[1].friendlyName, "ZIR B (COM9)");
    EXPECT_EQ(listed[1].id, "/dev/pts/3");
    EXPECT_EQ(listed[2].friendlyName, "ZIR b (COM5)");
    EXPECT_EQ(listed[2].id, "/dev/pts/7");
}

// Restarted devices get other terminals, and a terminal one device gave up
// may be the next one's: a port is placed by the link that names its
// terminal now, never by the name an earlier listing gave that terminal.
TEST_F(SimulatedHostTest, PortIsPlacedByItsLinkNowAfterRestarts)
{
    const fs::path ports = dir / "ports";
    const fs::path places = dir / "port-locations";
    fs::create_directories(ports);
    fs::create_directories(places);
    const auto plug = [&](const std::string& name, const std::string& terminal, const std::string& place) {
        fs::remove(ports / name);
        fs::create_symlink(terminal, ports / name);
        std::ofstream(places / name) << place;
    };
    plug("ZIR A (COM5)", "/dev/pts/7", "usb1/1-2");
    plug("ZIR B (COM6)", "/dev/pts/8", "usb1/1-3");
    ASSERT_EQ(host.ListPorts().size(), 2u);
    EXPECT_EQ(host.PortLocation("/dev/pts/7"), "usb1/1-2");

    // Both restart, each on the terminal the other had; one more comes.
    plug("ZIR A (COM5)", "/dev/pts/8", "usb1/1-2");
    plug("ZIR B (COM6)", "/dev/pts/9", "usb1/1-3");
    plug("ZIR C (COM7)", "/dev/pts/7", "usb1/1-4");
    EXPECT_EQ(host.PortLocation("/dev/pts/7"), "usb1/1-4");
    EXPECT_EQ(host.PortLocation("/dev/pts/8"), "usb1/1-2");
    EXPECT_EQ(host.PortLocation("/dev/pts/9"), "usb1/1-3");

    // A terminal no port names any more has no place.
    fs::remove(ports / "ZIR C (COM7)");
    EXPECT_EQ(host.PortLocation("/dev/pts/7"), "");
}

TEST_F(SimulatedHostTest, FreeFileOverridesOnlyWithAPlainCount)
{
    fs::create_directories(dir / "drives" / "E");
    // One trailing newline is accepted. 18446744073709551615 is 2^64 - 1, the largest count that
    // fits; the 20 nines further down overflow and count as absent.
    const std::vector<std::pair<std::string, std::uint64_t>> plain = {
        {"24576", 24576}, {"24576\n", 24576}, {"0", 0}, {"18446744073709551615", UINT64_MAX}};
    for (const auto& [text, expected] : plain) {
        Write("E.free", text);
        // The same host sees each rewritten file, so the count is read anew on every listing.
        // at(0) throws if the drive is missing, which fails the test cleanly.
        EXPECT_EQ(host.ListDrives().at(0).freeBytes, expected) << '"' << text << '"';
    }
    // Anything else counts as absent: the file system's own count, which
    // others may change meanwhile, so it is compared roughly.
    for (const std::string text : {"-1", "24576 bytes", "", "0x6000", "99999999999999999999"}) {
        Write("E.free", text);
        const std::uint64_t got = host.ListDrives().at(0).freeBytes;
        const std::uint64_t real = fs::space(dir / "drives" / "E").free;
        // The counts are unsigned, so the smaller is taken from the larger; a plain difference
        // could wrap to a huge value. The tolerance is 1 GiB.
        EXPECT_LT(got > real ? got - real : real - got, 1ull << 30) << '"' << text << '"';
    }
}

// The letters a system has, less those its attached drives hold; no file
// or no plain count: no bound.
TEST_F(SimulatedHostTest, DriveLettersLeftAreTheSystemsLessTheAttached)
{
    EXPECT_EQ(host.FreeDriveLetters(), std::nullopt);
    fs::create_directories(dir / "drives" / "E");
    fs::create_directories(dir / "drives" / "F");
    Write("E.label", "ZIRBootload"); // files beside the drives take no letter
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"5", 3}, {"2", 0}, {"1", 0}, {"many", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        std::ofstream(dir / "drive-letters") << text;
        EXPECT_EQ(host.FreeDriveLetters(), expected) << text;
    }
}

TEST_F(SimulatedHostTest, SimulatedDriveAttachesLabelLastAndDetachesCompletely)
{
    SimulatedDrive drive(dir.Path(), 'F', SimulatedDrive::WithoutFirmware(24576));
    drive.Attach();
    ASSERT_EQ(host.ListDrives().size(), 1u);
    const HostDrive listed = host.ListDrives()[0];
    EXPECT_EQ(listed.label, "ZIRBootload");
    EXPECT_EQ(listed.freeBytes, 24576u);
    EXPECT_TRUE(fs::exists(drive.Root() / "README.HTM"));
    EXPECT_TRUE(fs::exists(drive.Root() / "STARTAPP.DEL"));
    EXPECT_FALSE(fs::exists(drive.Root() / "FIRMWARE.BIN"));

    drive.Detach();
    EXPECT_TRUE(host.ListDrives().empty());
    // The folder itself must remain, but no side file such as a label may stay in it.
    EXPECT_TRUE(fs::is_empty(dir / "drives"));
}

TEST_F(SimulatedHostTest, BootloaderReadmeCarriesTheInstalledVersion)
{
    ImageSpec installed;
    installed.version = {2, 1, 0, 7};
    installed.crc = 0xBEEF;
    SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::Bootloader(installed));
    drive.Attach();
    std::ifstream in(drive.Root() / "README.HTM", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Version  : 2.1.0.7"), std::string::npos);
    EXPECT_NE(text.find("CRC      : 0xBEEF"), std::string::npos);
    // Only version and crc were set above, so this is the default size of an ImageSpec.
    EXPECT_EQ(fs::file_size(drive.Root() / "FIRMWARE.BIN"), installed.size);
    EXPECT_EQ(SimulatedDrive::Kz1().firmware->size(), 24576u);
}

// Scaled down, the answer wait keeps its floor of real time; a serving wait
// does not, and serves throughout.
TEST(SimulatedHostClock, OnlyPlainWaitsGetTheFloor)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // At scale 0.01 the 100 ms wait below shrinks to 1 ms and is raised to the 200 ms floor.
    SimulatedHost host(fs::temp_directory_path(), 0.01, 200ms);

    auto begin = Clock::now();
    host.Sleep(100ms);
    EXPECT_GE(Clock::now() - begin, 200ms);

    int served = 0;
    begin = Clock::now();
    EXPECT_TRUE(host.SleepServing(10000ms, [&] { return ++served > 0; })); // 100 ms of real time
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, 100ms);
    // Cutting 10000 ms into 20 ms slices and raising each to the floor would take 500 * 200 ms =
    // 100 s, far beyond this bound, which still leaves a busy machine some slack.
    EXPECT_LT(took, 10s) << "a floor on every slice";
    EXPECT_GE(served, 2);

    served = 0;
    // Calls one and two return true and the third returns false, so the wait reports false and
    // serving is not called a fourth time.
    EXPECT_FALSE(host.SleepServing(10000ms, [&] { return ++served < 3; }));
    EXPECT_EQ(served, 3) << "the wait ends as soon as serving says so";
}

} // namespace
