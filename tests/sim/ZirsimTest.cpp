/*
 * Runs the zirsim program as a child process and checks it from outside, through its output, its
 * exit status and the ports, drives and media it keeps in a host directory. Zirsim starts the
 * child and turns its piped output into lines; a test waits for a line, then looks at the
 * directory or changes it, for example by creating a power-off file, and waits for the next line.
 * Waits consume the output, so they must follow the order in which the child prints. Most tests
 * end with a signal and then Wait, since what the child leaves behind can only be judged after it
 * has exited. SimulatedHost reads the same directory the way a PC would see it.
 */
#include "sim/SimulatedHost.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// runs with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 10s; // only ever reached by a failing test

// zirsim as a child process whose standard output the test reads line by
// line. A child still running at the end is killed.
class Zirsim {
public:
    // Starts the child at once, its standard output on the write end of a pipe. Standard error is
    // not redirected, so messages there never reach AwaitLine or ReadAll.
    explicit Zirsim(const std::vector<std::string>& arguments)
    {
        int pipeFds[2];
        // Close-on-exec keeps both original pipe ends out of the child. The copy that dup2 makes
        // on standard output does not inherit the flag, so that one stays open.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_out = pipeFds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<std::string> all{JTKZ_ZIRSIM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // These pointers lead into the strings of `all`, which must therefore not change or go
        // away before the spawn. posix_spawn finds the end of the list by the null pointer.
        std::vector<char*> argv;
        argv.reserve(all.size() + 1);
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int error = posix_spawn(&m_pid, JTKZ_ZIRSIM, &actions, nullptr, argv.data(), environ);
        // The parent must give up its own write end as well. While any write end is open, a read
        // reports no end of output, even after the child has exited.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // posix_spawn returns the error number instead of setting errno. The destructor does not
        // run for a constructor that throws, so the read end has to be closed here.
        if (error != 0) {
            ::close(m_out);
            throw std::runtime_error("posix_spawn");
        }
    }
    ~Zirsim()
    {
        // Wait sets m_pid to -1, so a child already reaped is skipped; kill with -1 would address
        // every process the test may signal. SIGKILL cannot be caught, so the waitpid that follows
        // does not depend on the child's cooperation.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
    }
    // A copy would kill the same child and close the same descriptor a second time.
    Zirsim(const Zirsim&) = delete;
    Zirsim& operator=(const Zirsim&) = delete;

    // Reads lines until `line` comes; false at the end of the output or on
    // timeout.
    bool AwaitLine(const std::string& line)
    {
        // One deadline covers the whole call. A child that keeps printing other lines does not
        // extend it.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            // Lines already buffered are used up before polling, because one read can bring
            // several. With "a\nb\nc" in the buffer, waiting for "a" leaves "b\nc" for the next
            // call; "c" counts as a line only once its newline arrives.
            for (std::size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
                const std::string got = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                // Stored before the comparison, so after a successful wait the matching line is
                // the last of Lines().
                m_lines.push_back(got);
                if (got == line)
                    return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The check for zero comes first because poll takes a negative timeout as waiting
            // without limit. The cast cuts off fractions, so less than a millisecond left counts
            // as spent.
            if (left <= 0ms || !ReadSome(static_cast<int>(left.count())))
                return false;
        }
    }

    // Collects output until the child closes it, or until nothing has come for the whole patience;
    // here the limit applies to each read, not to the call. Lines that AwaitLine has taken are no
    // longer included.
    std::string ReadAll()
    {
        while (ReadSome(static_cast<int>(std::chrono::milliseconds(kPatience).count()))) {
        }
        return m_buffer;
    }

    // Valid only before Wait, which gives up the process id.
    void Signal(int signal) { ::kill(m_pid, signal); }

    // The exit status, or none when it was killed by a signal.
    std::optional<int> Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the id may be given to another process, so the destructor must not signal
        // it.
        m_pid = -1;
        // A child killed by a signal yields no value, and an empty optional is unequal to 0.
        // Expecting 0 after SIGTERM thus proves that zirsim handled the signal and left by itself.
        if (!WIFEXITED(status))
            return std::nullopt;
        return WEXITSTATUS(status);
    }

    // Holds what AwaitLine has passed so far, skipped lines included. Output printed after the
    // last match is missing.
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    // Does one poll and at most one read. False covers a timeout, an error and the end of the
    // output alike.
    bool ReadSome(int timeoutMs)
    {
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char chunk[512];
        // poll also returns when the other end has been closed; the read then gives 0, which is
        // how the end of the output is noticed.
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        // A chunk may end in the middle of a line, so the pieces are joined here and cut at
        // newlines later.
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // -1 while there is no child to signal or reap.
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

// Finds a port by its friendly name; gives a default PortId when none has it.
PortId PortIdOf(SimulatedHost& host, const std::string& name)
{
    for (const HostPort& port : host.ListPorts())
        if (port.friendlyName == name)
            return port.id;
    return {};
}

// Looks at the link itself without following it, so a link whose target is gone still counts as
// present. A missing path gives false and no exception.
bool LinkPresent(const fs::path& link)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(link, ec));
}

// Follows a single device through start, power loss, power return and termination; its port link
// must exist exactly while the application runs.
TEST(ZirsimTest, PlaysTheDeviceUntilTerminated)
{
    TempDir dir;
    const fs::path link = dir.Path() / "ports" / "ZIR Virtual Port (COM5)";
    Zirsim sim({"--host", dir.Path().string(), "--time-scale", "0.01", "--version", "3.0.1.9"});
    ASSERT_TRUE(sim.AwaitLine("started application 3.0.1.9"));
    EXPECT_TRUE(LinkPresent(link));

    // The file's existence is the switch: creating it, even empty, takes the power away, and
    // removing it brings the power back.
    std::ofstream(dir.Path() / "power-off").close();
    ASSERT_TRUE(sim.AwaitLine("power removed"));
    EXPECT_FALSE(LinkPresent(link));
    fs::remove(dir.Path() / "power-off");
    ASSERT_TRUE(sim.AwaitLine("power connected"));
    // The first such line was consumed above, so this match can only be a second start.
    ASSERT_TRUE(sim.AwaitLine("started application 3.0.1.9"));
    EXPECT_TRUE(LinkPresent(link));

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_FALSE(LinkPresent(link));
}

// With a single device the lines carry no [F] prefix. The comma in the fault list joins two
// faults, and the attach line shows the write protection.
TEST(ZirsimTest, BootloaderStartLeavesNoDriveBehind)
{
    TempDir dir;
    Zirsim sim({"--host", dir.Path().string(), "--start", "bootloader", "--drive", "F", "--fault",
                "write-protected,no-restart", "--family", "kz1"});
    ASSERT_TRUE(sim.AwaitLine("attached drive F (write-protected)"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "drives" / "F"));
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
    // The drives folder itself has to remain, since is_empty throws for a path that does not
    // exist.
    EXPECT_TRUE(fs::is_empty(dir.Path() / "drives"));
}

// Two devices in one folder: the second takes COM6 and F by default, every
// line names its device, and each can lose its power on its own.
TEST(ZirsimTest, PlaysTwoDevicesWithPowerOfTheirOwn)
{
    TempDir dir;
    const fs::path first = dir.Path() / "ports" / "ZIR Virtual Port (COM5)";
    const fs::path second = dir.Path() / "ports" / "ZIR Virtual Port (COM6)";
    // Options after --and belong to the next device, so the version applies to E alone, and F
    // starts in the bootloader with a drive but no port.
    Zirsim sim({"--host", dir.Path().string(), "--time-scale", "0.01", "--version", "3.0.1.9", "--and", "--start",
                "bootloader", "--fault", "no-restart"});
    ASSERT_TRUE(sim.AwaitLine("[E] started application 3.0.1.9"));
    ASSERT_TRUE(sim.AwaitLine("[F] attached drive F"));
    EXPECT_TRUE(LinkPresent(first));
    EXPECT_FALSE(LinkPresent(second));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "drives" / "F"));

    // The letter limits the power cut to one device; the plain power-off file further down reaches
    // both.
    std::ofstream(dir.Path() / "power-off-F").close();
    ASSERT_TRUE(sim.AwaitLine("[F] power removed"));
    EXPECT_FALSE(fs::exists(dir.Path() / "drives" / "F"));
    EXPECT_TRUE(LinkPresent(first));
    fs::remove(dir.Path() / "power-off-F");
    ASSERT_TRUE(sim.AwaitLine("[F] attached drive F"));

    std::ofstream(dir.Path() / "power-off").close();
    ASSERT_TRUE(sim.AwaitLine("[E] power removed"));
    // Found only if F's line comes after E's, because the wait before it drops whatever it passes.
    ASSERT_TRUE(sim.AwaitLine("[F] power removed"));
    EXPECT_FALSE(LinkPresent(first));
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    for (const std::string& line : sim.Lines())
        EXPECT_TRUE(line.starts_with("[E] ") || line.starts_with("[F] ")) << line;
    EXPECT_TRUE(fs::is_empty(dir.Path() / "ports"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "drives"));
}

// Defaults go by a device's position, not by what the others chose: the second device gets F
// although the first took G. Locations do the same, the nth device getting usb1/1-(n+1), so the
// three have 1-2, 1-3 and 1-4.
TEST(ZirsimTest, DevicesTakeWhatTheirOptionsSay)
{
    TempDir dir;
    Zirsim sim({"--host", dir.Path().string(), "--time-scale", "0.01", "--port", "ZIR Bench (COM9)", "--drive", "G",
                "--and", "--start", "bootloader", "--and", "--port", "ZIR Spare (COM2)", "--drive", "H", "--version",
                "4.4.4.4"});
    ASSERT_TRUE(sim.AwaitLine("[G] started application 1.0.5.2"));
    ASSERT_TRUE(sim.AwaitLine("[F] attached drive F"));
    ASSERT_TRUE(sim.AwaitLine("[H] started application 4.4.4.4"));
    EXPECT_TRUE(LinkPresent(dir.Path() / "ports" / "ZIR Bench (COM9)"));
    EXPECT_TRUE(LinkPresent(dir.Path() / "ports" / "ZIR Spare (COM2)"));
    // Each device at a USB location of its own unless told otherwise.
    SimulatedHost host(dir.Path());
    EXPECT_EQ(host.PortLocation(PortIdOf(host, "ZIR Bench (COM9)")), "usb1/1-2");
    EXPECT_EQ(host.PortLocation(PortIdOf(host, "ZIR Spare (COM2)")), "usb1/1-4");
    // Only the second device is in the bootloader, so a single drive is expected. The size check
    // has to stop the test before drives[0] is read.
    const std::vector<HostDrive> drives = host.ListDrives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(host.DriveLocation(drives[0]), "usb1/1-3");
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

// Hosts that tell less: two devices given one location (the hub they
// share), and drives whose location differs from the port's or is unknown.
TEST(ZirsimTest, LocationsSharedOrOfTheDriveAlone)
{
    TempDir dir;
    Zirsim sim({"--host",
                dir.Path().string(),
                "--time-scale",
                "0.01",
                "--usb-location",
                "usb1/1-9",
                "--and",
                "--usb-location",
                "usb1/1-9",
                "--and",
                "--usb-location",
                "usb2/2-1",
                "--drive-usb-location",
                "none",
                "--start",
                "bootloader",
                "--and",
                "--drive-usb-location",
                "usb3/3-1",
                "--start",
                "bootloader"});
    ASSERT_TRUE(sim.AwaitLine("[E] started application 1.0.5.2"));
    ASSERT_TRUE(sim.AwaitLine("[F] started application 1.0.5.2"));
    ASSERT_TRUE(sim.AwaitLine("[G] attached drive G"));
    ASSERT_TRUE(sim.AwaitLine("[H] attached drive H"));
    SimulatedHost host(dir.Path());
    for (const char* port : {"ZIR Virtual Port (COM5)", "ZIR Virtual Port (COM6)"})
        EXPECT_EQ(host.PortLocation(PortIdOf(host, port)), "usb1/1-9") << port;
    std::map<std::string, std::string> drives;
    for (const HostDrive& d : host.ListDrives())
        drives[d.boxName] = host.DriveLocation(d);
    // The third device's "none" comes back as an empty location although its port was given one;
    // the fourth keeps the drive location set for it alone.
    EXPECT_EQ(drives, (std::map<std::string, std::string>{{"G", ""}, {"H", "usb3/3-1"}}));
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

// The line after "STARTAPP.DEL deleted" tells what the drive held then, on
// the drive where the device is now, also after a power cycle moved it.
struct HeldRow {
    const char* name;
    std::vector<std::string> faults; // with no-restart, which keeps the drive for the test
    // The exact line to wait for, which has a suffix when the drive is write-protected.
    std::string attached;
    bool powerCycleFirst;
    std::optional<std::string> firmware; // written over FIRMWARE.BIN; none: deleted
    std::string line;
};

TEST(ZirsimTest, TellsWhatFirmwareBinHeldWhenStartAppDelGoes)
{
    // 0xCBF43926 is the standard CRC-32 check value for the digits 1 to 9, and a CRC-32 over no
    // bytes is 0. An empty string writes an empty file while nullopt leaves none, and the two must
    // be reported differently.
    const HeldRow rows[] = {
        {"check value", {}, "attached drive E", false, "123456789", "FIRMWARE.BIN held 9 bytes, CRC-32 0xCBF43926"},
        {"empty file", {}, "attached drive E", false, "", "FIRMWARE.BIN held 0 bytes, CRC-32 0x00000000"},
        {"no file", {}, "attached drive E", false, std::nullopt, "FIRMWARE.BIN held no file"},
        {"folder in its place",
         {"write-protected"},
         "attached drive E (write-protected)",
         false,
         std::nullopt,
         "FIRMWARE.BIN held no file"},
        {"drive moved to F",
         {"remounts"},
         "attached drive E",
         true,
         "123456789",
         "FIRMWARE.BIN held 9 bytes, CRC-32 0xCBF43926"},
    };
    for (const HeldRow& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // Further faults are appended after a comma, giving for example "no-restart,remounts".
        std::string faults = "no-restart";
        for (const std::string& f : row.faults)
            faults += "," + f;
        Zirsim sim({"--host", dir.Path().string(), "--time-scale", "0.01", "--start", "bootloader", "--fault", faults});
        ASSERT_TRUE(sim.AwaitLine(row.attached));
        char letter = 'E';
        if (row.powerCycleFirst) {
            std::ofstream(dir.Path() / "power-off").close();
            ASSERT_TRUE(sim.AwaitLine("power removed"));
            fs::remove(dir.Path() / "power-off");
            ASSERT_TRUE(sim.AwaitLine("attached drive F"));
            // The remounts fault has moved the drive, so the files must now be changed under F.
            letter = 'F';
        }
        const fs::path root = dir.Path() / "drives" / std::string(1, letter);
        std::error_code ec;
        // The error code keeps a failed removal from throwing; the result is not checked.
        fs::remove(root / "FIRMWARE.BIN", ec);
        if (row.firmware)
            std::ofstream(root / "FIRMWARE.BIN", std::ios::binary) << *row.firmware;
        // Must come last: this deletion is what makes the device report, so FIRMWARE.BIN has to be
        // in its final state. The temporary stream above is closed, and its bytes written, by the
        // end of its own statement.
        fs::remove(root / "STARTAPP.DEL");
        ASSERT_TRUE(sim.AwaitLine("STARTAPP.DEL deleted"));
        ASSERT_TRUE(sim.AwaitLine(row.line)) << sim.Lines().back();
        // AwaitLine would skip lines in between, so this makes sure that the report follows the
        // deletion directly.
        EXPECT_EQ(sim.Lines()[sim.Lines().size() - 2], "STARTAPP.DEL deleted");
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
}

// Waits until `done` holds; false once the patience is spent.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is tried once more after each sleep before the time is checked, so a result
    // that arrives during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// More devices than the letters E to Z, each with a drive of its own as a
// Linux desktop names its mounts; devices that lose their power and come
// back take names that none of the others holds.
TEST(ZirsimTest, MoreDevicesThanLettersEachWithADriveOfItsOwn)
{
    constexpr int kDevices = 24;
    TempDir dir;
    std::vector<std::string> args{"--host",   dir.Path().string(), "--time-scale", "0.01",
                                  "--drives", "folders",           "--start",      "bootloader"};
    // The first device's options are already in the list, so 23 more groups make 24 devices.
    for (int n = 1; n < kDevices; ++n)
        args.insert(args.end(), {"--and", "--start", "bootloader"});
    Zirsim sim(args);
    SimulatedHost host(dir.Path());
    // Each listed drive's name by its USB location; empty when two drives
    // share a name or a location.
    const auto drivesByLocation = [&] {
        std::map<std::string, std::string> names;
        std::set<std::string> roots;
        for (const HostDrive& d : host.ListDrives()) {
            // The label must stay plain ZIRBootload even where the folder has a number. A failed
            // insert means a duplicate; the empty map then fails the size comparisons, so WaitFor
            // keeps asking.
            if (d.label != "ZIRBootload" || !roots.insert(d.root).second ||
                !names.emplace(host.DriveLocation(d), fs::path(d.root).filename().string()).second)
                return std::map<std::string, std::string>{};
        }
        return names;
    };
    std::set<std::string> expected;
    // The first name has no number, so the 24 names run from ZIRBootload to ZIRBootload23.
    for (int n = 0; n < kDevices; ++n)
        expected.insert(n == 0 ? "ZIRBootload" : "ZIRBootload" + std::to_string(n));
    // Drops the locations, so that the comparison tells which names are in use but not which
    // device got which.
    const auto names = [](const std::map<std::string, std::string>& drives) {
        std::set<std::string> all;
        for (const auto& [location, name] : drives)
            all.insert(name);
        return all;
    };
    ASSERT_TRUE(WaitFor([&] { return drivesByLocation().size() == kDevices; })) << host.ListDrives().size();
    EXPECT_EQ(names(drivesByLocation()), expected);
    // The 24th device's default location, one above its position.
    EXPECT_EQ(drivesByLocation().count("usb1/1-25"), 1u);

    // Device 3 and the last come and go; the others keep their drives.
    const std::map<std::string, std::string> before = drivesByLocation();
    // Here devices are addressed by their position, counted from 1, instead of by a letter.
    for (const char* off : {"power-off-3", "power-off-24"})
        std::ofstream(dir.Path() / off).close();
    ASSERT_TRUE(WaitFor([&] { return drivesByLocation().size() == kDevices - 2; }));
    // A drive that changed its name fails the comparison, and a location not seen before makes
    // at() throw.
    for (const auto& [location, name] : drivesByLocation())
        EXPECT_EQ(before.at(location), name);
    for (const char* off : {"power-off-3", "power-off-24"})
        fs::remove(dir.Path() / off);
    ASSERT_TRUE(WaitFor([&] { return drivesByLocation().size() == kDevices; }));
    // The two returning devices must fill the two freed names, but either may take either one.
    EXPECT_EQ(names(drivesByLocation()), expected);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_TRUE(fs::is_empty(dir.Path() / "media"));
}

// Bad arguments must end zirsim with status 2 and nothing on standard output.
TEST(ZirsimTest, RejectsBadArguments)
{
    TempDir dir;
    const std::string host = dir.Path().string();
    std::vector<std::string> beyondLetters{"--host", host};
    // One device exists without any --and, so 22 of them make 23.
    beyondLetters.insert(beyondLetters.end(), 22, "--and");
    // Clashes count against defaults too: --port with COM6, --drive F or location usb1/1-3 on the
    // first device collides with what a following --and takes by default. Host and time scale may
    // not come after --and. The value 1e400 is beyond the range of a double, and 1001 lies just
    // above the largest scale accepted.
    const std::vector<std::vector<std::string>> cases = {
        {},
        beyondLetters, // 23 devices, one more than the letters E to Z
        {"--host", host, "--drives", "folders", "--drive", "F"},
        {"--host", host, "--and", "--drives", "folders"},
        {"--host", host, "--drives", "mounts"},
        {"--host"},
        {"--host", host, "--family", "kz2"},
        {"--host", host, "--fault", "melts"},
        {"--host", host, "--fault", "silent,"},
        {"--host", host, "--version", "1.2.3"},
        {"--host", host, "--version", "1.2.3.256"},
        {"--host", host, "--time-scale", "0"},
        {"--host", host, "--time-scale", "-1"},
        {"--host", host, "--time-scale", "fast"},
        {"--host", host, "--time-scale", "inf"},
        {"--host", host, "--time-scale", "nan"},
        {"--host", host, "--time-scale", "1e400"},
        {"--host", host, "--time-scale", "1001"},
        {"--host", host, "--time-scale", ""},
        {"--host", host, "--drive", "C"},
        {"--host", host, "--start", "later"},
        {"--host", host, "--colour", "blue"},
        {"--host", host, "--and", "--port", "ZIR Virtual Port (COM5)"},
        {"--host", host, "--and", "--drive", "E"},
        {"--host", host, "--port", "ZIR Virtual Port (COM6)", "--and"},
        {"--host", host, "--drive", "F", "--and"},
        {"--host", host, "--and", "--time-scale", "0.1"},
        {"--and", "--host", host},
        {"--host", host, "--and", "--fault", "melts"},
        {"--host", host, "--and", "--drive"},
        {"--host", ""},
        {"--host", host, "--usb-location", ""},
        {"--host", host, "--usb-location", "usb1/1-3", "--and"},
        // Shared by the two given it, and the third device's by default.
        {"--host", host, "--usb-location", "usb1/1-4", "--and", "--usb-location", "usb1/1-4", "--and"},
        {"--host", host, "--drive-usb-location", ""},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const auto& a : arguments)
            joined += a + " ";
        // Names the argument list in a failure message, as all cases share the checks below.
        SCOPED_TRACE(joined);
        Zirsim sim(arguments);
        EXPECT_EQ(sim.ReadAll(), "");
        EXPECT_EQ(sim.Wait(), 2);
    }
}

// Both limits are themselves accepted, while 0 and 1001 are refused. Even at 1000 the start line
// has to come within the patience.
TEST(ZirsimTest, TakesTheTimeScalesAtTheEdges)
{
    for (const char* scale : {"0.001", "1000"}) {
        SCOPED_TRACE(scale);
        TempDir dir;
        Zirsim sim({"--host", dir.Path().string(), "--time-scale", scale});
        ASSERT_TRUE(sim.AwaitLine("started application 1.0.5.2"));
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
}

TEST(ZirsimTest, HelpTellsHowToCycleThePower)
{
    Zirsim sim({"--help"});
    // Read before waiting: a child whose text outgrows the pipe would block in its write and never
    // exit. --help also works without --host, which is otherwise required.
    const std::string text = sim.ReadAll();
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_NE(text.find("power-off"), std::string::npos);
    EXPECT_NE(text.find("power-off-LETTER"), std::string::npos);
    EXPECT_NE(text.find("--and"), std::string::npos);
    EXPECT_NE(text.find("\"[F] reset\""), std::string::npos);
    EXPECT_NE(text.find("copy-fails-always"), std::string::npos);
    EXPECT_NE(text.find("remounts: each power cycle moves the drive"), std::string::npos);
    // The faults that differ from the real thing say how.
    EXPECT_NE(text.find("best effort"), std::string::npos);
    EXPECT_NE(text.find("Is a directory"), std::string::npos);
}

} // namespace
