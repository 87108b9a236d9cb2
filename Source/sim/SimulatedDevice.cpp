#include "sim/SimulatedDevice.h"

#include "firmware/InfoBlock.h"
#include "sim/SimulatedDrive.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFirmwareFile = "FIRMWARE.BIN";
constexpr const char* kStartMarker = "STARTAPP.DEL";
constexpr const char* kBlockerFile = "WRITE-PROTECTED";
constexpr std::size_t kMaxImageSize = 524288;
constexpr std::uint64_t kKz1DriveFree = 24576;
constexpr std::uint16_t kKz1Family = 0xDD04;

// lstat does not follow links, so a dangling symbolic link still counts as an entry.
bool EntryExists(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A folder is not a file here, so the blocker placed under the name FIRMWARE.BIN is not taken for
// an image.
bool IsRegularFile(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder in the way of a file name: neither unlink() nor rmdir() removes
// it, whoever asks.
void PlaceBlocker(const fs::path& entry, const std::vector<std::uint8_t>& contents)
{
    // unlink() fails because the entry is a folder, and rmdir() fails because the file inside
    // keeps it from being empty.
    fs::create_directories(entry);
    std::ofstream out(entry / kBlockerFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

// No version means the image cannot start: it is shorter than the information block, larger than
// 524288 bytes, or its block does not parse.
std::optional<VersionInfo> ImageVersion(const std::vector<std::uint8_t>& image)
{
    if (image.size() < FirmwareInfoBlock::kSize || image.size() > kMaxImageSize)
        return std::nullopt;
    FirmwareInfoBlock block;
    std::copy_n(image.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
    VersionInfo info;
    if (!ParseInfoBlock(block, info))
        return std::nullopt;
    return info;
}

std::string FrameEvent(std::uint8_t command)
{
    if (command == 'W')
        return "received info request";
    if (command == 'E')
        return "reset";
    char text[32];
    std::snprintf(text, sizeof text, "received frame 0x%02X", unsigned{command});
    return text;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

SimulatedDevice::SimulatedDevice(fs::path hostDir, Options options)
    : m_hostDir(std::move(hostDir)), m_options(std::move(options)), m_original(BuildImage(m_options.installed)),
      m_flash(m_original), m_driveName(1, m_options.driveLetter)
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    try {
        if (m_inotify < 0 || m_wake < 0)
            throw std::system_error(errno, std::generic_category(), "simulated device");
        fs::create_directories(m_hostDir / "ports");
        fs::create_directories(m_hostDir / "drives");
        if (m_options.start == Start::Application)
            StartApplication();
        else if (m_options.start == Start::Bootloader)
            AttachDrive();
    } catch (...) {
        m_target.reset();
        m_drive.reset();
        CloseIfOpen(m_inotify);
        CloseIfOpen(m_wake);
        throw;
    }
    m_thread = std::thread(&SimulatedDevice::Run, this);
}

SimulatedDevice::~SimulatedDevice()
{
    // m_stop is set before the wake-up so that the loop sees it on waking. The join comes before
    // the target and drive are released, because the device thread uses them without a lock.
    m_stop = true;
    Wake();
    m_thread.join();
    // Released before m_wake is closed: the target's reset hook writes to that descriptor.
    m_target.reset();
    if (m_drive) {
        std::error_code ec;
        // During a copy refusal the drive's folder lies under its aside name and is removed by
        // that name; otherwise there is normally nothing here to remove.
        fs::remove_all(AsideRoot(), ec);
        m_drive.reset();
    }
    for (const fs::path& folder : m_leftBehind) {
        std::error_code ec;
        fs::remove(folder, ec); // only while still empty: the PC may have written there
    }
    CloseIfOpen(m_inotify);
    CloseIfOpen(m_wake);
}

// Reply faults share one setting, so "silent" followed by "late" leaves Late, while the flags add
// up. An unknown name returns false and changes nothing.
bool SimulatedDevice::ApplyFault(std::string_view name, Options& options)
{
    using Reply = SimulatedTarget::Reply;
    const struct {
        std::string_view name;
        Reply reply;
    } replies[] = {
        {"silent", Reply::Silent},          {"late", Reply::Late},          {"stray-byte", Reply::StrayByte},
        {"wrong-magic", Reply::WrongMagic}, {"short-answer", Reply::Short}, {"hang-up", Reply::HangUpMidAnswer},
    };
    for (const auto& r : replies)
        if (r.name == name) {
            options.serial.reply = r.reply;
            return true;
        }
    Faults& f = options.faults;
    const struct {
        std::string_view name;
        bool* flag;
    } flags[] = {
        {"no-restart", &f.noRestart},
        {"copy-fails-once", &f.copyFailsOnce},
        {"copy-fails-always", &f.copyFailsAlways},
        {"write-protected", &f.writeProtected},
        {"slow-drive", &f.slowDrive},
        {"refuses-image", &f.refusesImage},
        {"remounts", &f.remounts},
    };
    for (const auto& entry : flags)
        if (entry.name == name) {
            *entry.flag = true;
            return true;
        }
    return false;
}

// Kept in step by hand with the two tables in ApplyFault: a name added there has to be added here
// to be listed.
std::vector<std::string> SimulatedDevice::FaultNames()
{
    return {"silent",     "late",          "stray-byte",      "wrong-magic",       "short-answer",
            "hang-up",    "no-restart",    "copy-fails-once", "copy-fails-always", "write-protected",
            "slow-drive", "refuses-image", "remounts"};
}

void SimulatedDevice::PowerOff()
{
    Post(Command::PowerOff);
}

void SimulatedDevice::PowerOn()
{
    Post(Command::PowerOn);
}

// Blocks until the device thread has run the command. With three posted before, this one gets id
// 4, and the wait ends once m_commandsDone reaches 4. Calling it on the device thread, for
// instance from an onEvent callback running there, would wait for itself.
void SimulatedDevice::Post(Command command)
{
    std::unique_lock lock(m_commandMutex);
    m_commands.push_back(command);
    const std::uint64_t id = ++m_commandsPosted;
    Wake();
    m_commandDone.wait(lock, [&] { return m_commandsDone >= id; });
}

std::vector<std::uint8_t> SimulatedDevice::Flash() const
{
    std::lock_guard lock(m_flashMutex);
    return m_flash;
}

fs::path SimulatedDevice::PortLink() const
{
    return m_hostDir / "ports" / m_options.friendlyName;
}

fs::path SimulatedDevice::DriveRoot() const
{
    const std::string name = DriveName();
    return SimulatedDrive::FolderOf(m_hostDir, name) / name;
}

std::string SimulatedDevice::DriveName() const
{
    std::lock_guard lock(m_nameMutex);
    return m_driveName;
}

std::vector<std::string> SimulatedDevice::Events() const
{
    std::lock_guard lock(m_eventMutex);
    return m_events;
}

std::size_t SimulatedDevice::EventCount() const
{
    std::lock_guard lock(m_eventMutex);
    return m_events.size();
}

// `from` is an index into the log. With an EventCount of 5 taken before an action, events 0 to 4
// are ignored, so an older event of the same text does not end the wait. A match already logged
// returns at once; a timeout returns false.
bool SimulatedDevice::WaitForEvent(const std::string& event, std::chrono::milliseconds timeout, std::size_t from) const
{
    std::unique_lock lock(m_eventMutex);
    return m_eventAdded.wait_for(lock, timeout, [&] {
        return from < m_events.size() &&
               std::find(m_events.begin() + static_cast<std::ptrdiff_t>(from), m_events.end(), event) != m_events.end();
    });
}

void SimulatedDevice::Run()
{
    while (!m_stop) {
        WaitForWork();
        Step();
    }
}

// Sleeps until the drive changes, a command or reset comes, the next
// transition is due, or one poll interval has passed.
void SimulatedDevice::WaitForWork()
{
    // The floor of 1 ms keeps a very small time scale from turning the loop into a busy one.
    Clock::duration wait = std::max<Clock::duration>(Scaled(m_options.delays.poll), 1ms);
    const auto now = Clock::now();
    if (m_next != Next::None)
        wait = std::min(wait, m_due - now);
    if (m_copyFault == CopyFault::Away)
        wait = std::min(wait, m_copyRefusalEnd - now);
    // Rounding up avoids waking early: 0.4 ms cut to 0 would spin until the due time. A due time
    // already past gives a negative wait, which is raised to 0 because poll() takes a negative
    // timeout as endless.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max<Clock::duration>(wait, 0ms));
    pollfd fds[] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(ms.count()));
    char buffer[4096];
    // Both descriptors are non-blocking and are read until empty, or the next poll() would return
    // at once. What the events say is dropped, because WatchDrive looks at the folder itself.
    while (::read(m_inotify, buffer, sizeof buffer) > 0) {
    }
    std::uint64_t count = 0;
    while (::read(m_wake, &count, sizeof count) > 0) {
    }
}

void SimulatedDevice::Step()
{
    // The drive first: a deletion must meet the copy fault before anything
    // slower, such as an event callback, runs.
    WatchDrive();
    RunCommands();
    TakeReset();
    RunDue();
}

void SimulatedDevice::RunCommands()
{
    std::deque<Command> commands;
    {
        std::lock_guard lock(m_commandMutex);
        // Taking the whole queue lets the commands run without the lock, so other threads can post
        // meanwhile; those commands wait for the next pass.
        commands.swap(m_commands);
    }
    for (const Command c : commands)
        c == Command::PowerOff ? DoPowerOff() : DoPowerOn();
    {
        // The count changes under the mutex the waiters use, so a waiter cannot miss the
        // notification between its test and its sleep.
        std::lock_guard lock(m_commandMutex);
        m_commandsDone += commands.size();
    }
    m_commandDone.notify_all();
}

void SimulatedDevice::TakeReset()
{
    // The flag is cleared first, whatever the mode, so a reset that comes outside the application
    // is dropped instead of taking effect later.
    if (!m_resetSeen.exchange(false) || m_mode != Mode::Application)
        return;
    StopApplication();
    // Puts STARTAPP.DEL on the coming drive, for the PC to delete when it wants the image started.
    m_startMarker = true;
    EnterBootloader(DriveDelay(m_options.delays.driveBoot));
}

void SimulatedDevice::RunDue()
{
    if (m_next == Next::None || Clock::now() < m_due)
        return;
    const Next next = m_next;
    // Cleared before the call, because FinishStart and FinishPowerOn may schedule the next
    // transition, which clearing afterwards would lose.
    m_next = Next::None;
    switch (next) {
    case Next::AttachDrive:
        AttachDrive();
        break;
    case Next::StartApplication:
        FinishStart();
        break;
    case Next::PowerOnBoot:
        FinishPowerOn();
        break;
    case Next::None:
        break;
    }
}

void SimulatedDevice::WatchDrive()
{
    if (m_mode != Mode::Bootloader || !m_drive)
        return;
    // The fault strikes when the PC deletes the old FIRMWARE.BIN: the drive is moved away before
    // the new one can be created.
    if (m_copyFault == CopyFault::Armed && !EntryExists(CurrentRoot() / kFirmwareFile))
        RefuseCopy();
    else if (m_copyFault == CopyFault::Away && Clock::now() >= m_copyRefusalEnd)
        EndCopyRefusal();

    // Taken after the fault handling, which may just have renamed the folder. Under the old name
    // STARTAPP.DEL would seem deleted and start the device.
    const fs::path root = CurrentRoot();
    const bool image = IsRegularFile(root / kFirmwareFile);
    // Only a difference between two looks is told; a file deleted and created again in between
    // gives no event.
    if (image != m_firmwareSeen) {
        m_firmwareSeen = image;
        Emit(image ? "FIRMWARE.BIN created" : "FIRMWARE.BIN deleted");
    }
    if (m_startHandled || EntryExists(root / kStartMarker))
        return;
    // With noRestart the drive stays attached without its marker, and this flag keeps each later
    // pass from reporting the deletion again.
    m_startHandled = true;
    Emit("STARTAPP.DEL deleted");
    if (m_options.faults.noRestart) {
        Emit("staying in the bootloader");
        return;
    }
    // Detaching also stores the drive's contents in the flash, so the start scheduled below judges
    // the image the PC left.
    DetachDrive();
    m_mode = Mode::Booting;
    Schedule(Next::StartApplication, Scaled(m_options.delays.appBoot));
}

void SimulatedDevice::StartApplication()
{
    const std::vector<std::uint8_t> image = Flash();
    FirmwareInfoBlock block;
    // The constructor comes here without asking CanStart, so the image may be short or invalid:
    // the copy takes what there is, and the version falls back to that of a default VersionInfo.
    std::copy_n(image.begin(), std::min(image.size(), FirmwareInfoBlock::kSize), block.bytes.begin());
    const std::string version = ImageVersion(image).value_or(VersionInfo{}).version;

    SimulatedTarget::Options serial = m_options.serial;
    // Rounded up so that a small scale does not remove the lateness: 30 ms at a scale of 0.01
    // becomes 1 ms, not 0.
    serial.lateBy = std::chrono::ceil<std::chrono::milliseconds>(Scaled(serial.lateBy));
    SimulatedTarget::Hooks hooks;
    // The serial half's thread only raises a flag: the device thread joins
    // that thread when it stops the application, so it never waits on it.
    hooks.onReset = [this] {
        m_resetSeen = true;
        Wake();
    };
    hooks.onFrame = [this](std::uint8_t command) { Emit(FrameEvent(command)); };
    // Cleared before the new target exists: a reset left from the last run must not stop this one,
    // and clearing later could lose a real one.
    m_resetSeen = false;
    m_startMarker = false; // an application runs only once STARTAPP.DEL is gone
    serial.usbLocation = m_options.usbLocation;
    m_target = std::make_unique<SimulatedTarget>(m_hostDir, m_options.friendlyName, block, serial, std::move(hooks));
    m_mode = Mode::Application;
    Emit("started application " + version);
}

void SimulatedDevice::StopApplication()
{
    m_target.reset();
}

void SimulatedDevice::AttachDrive()
{
    const std::vector<std::uint8_t> image = Flash();
    const auto version = ImageVersion(image);
    SimulatedDrive::Contents contents;
    contents.readme = SimulatedDrive::Readme(version ? version->version : "?.?.?.?", version ? version->crc : "0x????");
    contents.startApp = m_startMarker;
    contents.usbLocation = m_options.driveUsbLocation.value_or(m_options.usbLocation);

    if (m_options.mountFolders) {
        // The claimed folder is empty, and emptying it again would race
        // the next device to claim the name.
        const std::string name = SimulatedDrive::ClaimMountFolder(m_hostDir, contents.label.value_or("disk"));
        std::lock_guard lock(m_nameMutex);
        m_driveName = name;
    } else {
        std::error_code ec;
        fs::remove_all(DriveRoot(), ec);
    }
    const fs::path root = DriveRoot();
    m_copyFault = m_copyFault == CopyFault::Spent ? CopyFault::Spent : CopyFault::Off;
    if (!image.empty() && m_options.faults.writeProtected) {
        PlaceBlocker(root / kFirmwareFile, image);
    } else if (!image.empty()) {
        contents.firmware = image;
        if (m_options.faults.copyFailsAlways || (m_options.faults.copyFailsOnce && m_copyFault != CopyFault::Spent))
            m_copyFault = CopyFault::Armed;
    } else if (m_options.faults.copyFailsAlways) {
        PlaceBlocker(root / kFirmwareFile, {});
        m_copyFault = CopyFault::Blocked;
    }
    if (!contents.firmware && m_options.installed.family == kKz1Family)
        contents.freeBytes = kKz1DriveFree;

    m_drive = std::make_unique<SimulatedDrive>(m_hostDir, DriveName(), std::move(contents));
    m_drive->Attach();
    m_watch = ::inotify_add_watch(m_inotify, root.c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE);
    m_firmwareSeen = IsRegularFile(root / kFirmwareFile);
    m_startHandled = false;
    m_mode = Mode::Bootloader;
    Emit("attached drive " + DriveName() + (m_options.faults.writeProtected ? " (write-protected)" : ""));
}

void SimulatedDevice::DetachDrive()
{
    CaptureDrive();
    if (m_watch >= 0)
        ::inotify_rm_watch(m_inotify, m_watch);
    m_watch = -1;
    std::error_code ec;
    fs::remove_all(AsideRoot(), ec);
    if (m_copyFault == CopyFault::Away)
        m_copyFault =
            m_options.faults.copyFailsOnce && !m_options.faults.copyFailsAlways ? CopyFault::Spent : CopyFault::Off;
    m_drive.reset();
    Emit("detached drive " + DriveName());
}

// What the PC left on the drive becomes the device's state: the flash takes
// a FIRMWARE.BIN file (none there: erased), and STARTAPP.DEL decides the
// next power-on. A write-protected drive never changed the flash.
void SimulatedDevice::CaptureDrive()
{
    const fs::path root = CurrentRoot();
    m_startMarker = EntryExists(root / kStartMarker);
    // An erased flash is not covered by the write protection and can still take a file.
    if (m_options.faults.writeProtected && !Flash().empty())
        return;
    std::vector<std::uint8_t> image;
    if (IsRegularFile(root / kFirmwareFile))
        image = ReadBytes(root / kFirmwareFile);
    // Locked after the calls above, because Flash() takes the same mutex, which is not recursive.
    std::lock_guard lock(m_flashMutex);
    m_flash = std::move(image);
}

void SimulatedDevice::RefuseCopy()
{
    if (::rename(DriveRoot().c_str(), AsideRoot().c_str()) != 0)
        return;
    m_copyFault = CopyFault::Away;
    m_copyRefusalEnd = Clock::now() + Scaled(m_options.delays.copyRefusal);
    Emit("drive " + DriveName() + " refuses to create FIRMWARE.BIN");
}

void SimulatedDevice::EndCopyRefusal()
{
    const bool always = m_options.faults.copyFailsAlways;
    if (always)
        PlaceBlocker(AsideRoot() / kFirmwareFile, {});
    if (::rename(AsideRoot().c_str(), DriveRoot().c_str()) != 0)
        return;
    m_copyFault = always ? CopyFault::Blocked : CopyFault::Spent;
    Emit("drive " + DriveName() + (always ? " is back and still refuses FIRMWARE.BIN" : " takes FIRMWARE.BIN again"));
}

void SimulatedDevice::FinishStart()
{
    if (CanStart()) {
        StartApplication();
        return;
    }
    Emit("refused to start the image");
    // The marker was deleted to get here. Attaching a drive without it would look like another
    // deletion and start the same refused image over and over.
    m_startMarker = true;
    EnterBootloader(DriveDelay(0ms));
}

void SimulatedDevice::FinishPowerOn()
{
    // A marker left on the drive means the bootloader without a trial of the image. Without one,
    // the image starts if it can; if not, the refusal is told and the marker is put back for the
    // next attempt.
    if (!m_startMarker && CanStart()) {
        StartApplication();
        return;
    }
    if (!m_startMarker)
        Emit("refused to start the image");
    m_startMarker = true;
    EnterBootloader(DriveDelay(0ms));
}

void SimulatedDevice::EnterBootloader(Clock::duration delay)
{
    m_mode = Mode::Booting;
    Schedule(Next::AttachDrive, delay);
}

void SimulatedDevice::DoPowerOff()
{
    if (m_mode == Mode::Unpowered)
        return;
    if (m_drive) {
        const fs::path root = DriveRoot();
        DetachDrive();
        if (m_options.faults.remounts) {
            std::error_code ec;
            if (fs::create_directory(root, ec))
                m_leftBehind.push_back(root);
        }
    }
    if (m_options.faults.remounts && !m_options.mountFolders) {
        std::lock_guard lock(m_nameMutex);
        if (m_driveName[0] < 'Z')
            ++m_driveName[0];
    }
    StopApplication();
    m_next = Next::None;
    m_mode = Mode::Unpowered;
    Emit("power removed");
}

void SimulatedDevice::DoPowerOn()
{
    if (m_mode != Mode::Unpowered)
        return;
    Emit("power connected");
    m_mode = Mode::Booting;
    Schedule(Next::PowerOnBoot, Scaled(m_options.delays.powerOnBoot));
}

// There is one slot: a new transition replaces the one that was pending.
void SimulatedDevice::Schedule(Next next, Clock::duration delay)
{
    m_next = next;
    m_due = Clock::now() + delay;
}

bool SimulatedDevice::CanStart() const
{
    const std::vector<std::uint8_t> image = Flash();
    if (!ImageVersion(image))
        return false;
    // With refusesImage, an image that differs from the installed one in a single byte is refused,
    // even if its block is valid.
    return !m_options.faults.refusesImage || image == m_original;
}

fs::path SimulatedDevice::CurrentRoot() const
{
    return m_copyFault == CopyFault::Away ? AsideRoot() : DriveRoot();
}

fs::path SimulatedDevice::AsideRoot() const
{
    const std::string name = DriveName();
    // Appended rather than concatenated: GCC 12 at -O3 warns of an overlap
    // (-Wrestrict) in "." + name.
    std::string aside = ".";
    aside.append(name).append(".away");
    return SimulatedDrive::FolderOf(m_hostDir, name) / aside;
}

SimulatedDevice::Clock::duration SimulatedDevice::DriveDelay(std::chrono::milliseconds usual) const
{
    if (!m_options.faults.slowDrive)
        return Scaled(usual);
    // Replaces the usual delay instead of adding to it. The unscaled part holds in full however
    // small the time scale is.
    return Scaled(m_options.delays.slowDrive) + m_options.delays.slowDriveUnscaled;
}

SimulatedDevice::Clock::duration SimulatedDevice::Scaled(std::chrono::milliseconds ms) const
{
    // Computed in floating point to keep fractions: 250 ms at a scale of 0.01 is 2.5 ms, not 2, as
    // far as Clock can hold it.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(static_cast<double>(ms.count()) * m_options.timeScale));
}

void SimulatedDevice::Emit(const std::string& event)
{
    // Held across the append and the callback, so the callback sees the
    // events in the log's order.
    std::lock_guard callbackLock(m_callbackMutex);
    {
        // Released before the callback runs, so the callback can read Events() without deadlock.
        // It must not lead back into Emit on the same thread, which still holds m_callbackMutex.
        std::lock_guard lock(m_eventMutex);
        m_events.push_back(event);
    }
    m_eventAdded.notify_all();
    if (m_options.onEvent)
        m_options.onEvent(event);
}

void SimulatedDevice::Wake()
{
    const std::uint64_t one = 1;
    // The eventfd adds up, so several wake-ups before a read merge into one. A write refused
    // because the counter is full loses nothing, since the descriptor is then readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}
