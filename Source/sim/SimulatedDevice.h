#pragma once

#include "sim/ImageBuilder.h"
#include "sim/SimulatedTarget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class SimulatedDrive;

// One whole KZ/JT device in a SimulatedHost directory, seen from the PC:
//
//   application --reset frame--> port gone; after a boot delay the
//   bootloader drive is attached (README.HTM, FIRMWARE.BIN, STARTAPP.DEL)
//   bootloader --STARTAPP.DEL deleted--> drive detached; after a boot delay
//   the application of the image now in flash runs and its port is back,
//   or, for an image it cannot start, the bootloader drive comes back
//   any --PowerOff()--> port and drive gone   --PowerOn()--> application when
//   STARTAPP.DEL was gone and the flash holds a startable image, otherwise
//   the bootloader with a fresh STARTAPP.DEL
//
// The device keeps its flash (the installed image) outside the host
// directory: the drive shows it as FIRMWARE.BIN, and whatever the PC leaves
// there is taken into flash when the drive goes away. Every delay is
// multiplied by the time scale.
//
// Faults, each on request:
//   noRestart       deleting STARTAPP.DEL leaves it in the bootloader, drive
//                   attached, until the power is cycled
//   copyFailsOnce   the PC's first creation of FIRMWARE.BIN after deleting
//                   the old one fails; the second works
//   copyFailsAlways every creation of FIRMWARE.BIN fails
//   writeProtected  the old FIRMWARE.BIN cannot be deleted
//   slowDrive       the drive appears only after Delays::slowDrive (and
//                   Delays::slowDriveUnscaled), once the PC's search after
//                   the reset and its retry have given up
//   refusesImage    it never starts an image other than the one it was made
//                   with; after STARTAPP.DEL is deleted it stays in the
//                   bootloader with a fresh STARTAPP.DEL
//   remounts        each power cycle moves the drive to the next letter (E,
//                   then F, ..., up to Z), as a desktop mounts a drive that
//                   comes back at a new folder; the folder of a drive that
//                   was attached when the power went stays behind, empty and
//                   unlabelled (with mount folders, that folder holds its
//                   name, so the drive comes back under the next free one)
// The serial faults are SimulatedTarget's Reply variants, in Options::serial.
//
// How the drive refuses writes, in a way that holds for root as well:
//   - write protection: FIRMWARE.BIN is a folder holding one file, so
//     unlink() fails (EISDIR) and rmdir() fails (ENOTEMPTY); the PC still
//     sees the entry and reads the drive as having no image file.
//   - a failing copy: the moment the old FIRMWARE.BIN is deleted, the drive's
//     folder is moved aside (the PC then finds the old image gone and its
//     exclusive create fails with ENOENT); after Delays::copyRefusal, less
//     than the PC's 3 s retry pause, the folder is back, without FIRMWARE.BIN
//     (once) or with a non-empty FIRMWARE.BIN folder in the way (always, so
//     each later create fails with EEXIST).
//     The device learns of the deletion through inotify and moves the folder
//     at once, but it runs beside the PC: a PC that creates the new file
//     before the device's thread has run still succeeds. Plain files offer
//     no way to let the old image's deletion succeed and the very next
//     create fail; a test that needs the failure for sure waits for the
//     event "drive E refuses to create FIRMWARE.BIN" between the two.
//
// A thread of its own runs the state machine; the serial half runs on the
// SimulatedTarget's thread. Every public operation may be called from any
// thread except from inside the event callback.
class SimulatedDevice {
public:
    struct Faults {
        bool noRestart = false;
        bool copyFailsOnce = false;
        bool copyFailsAlways = false;
        bool writeProtected = false;
        bool slowDrive = false;
        bool refusesImage = false;
        bool remounts = false;
    };

    // Unscaled lengths; the PC waits 8 s after a reset and after deleting
    // STARTAPP.DEL, so the ordinary boots end well before that. The slow
    // drive comes well after the PC's search 8 s after the reset and its
    // retry 8 s later.
    struct Delays {
        std::chrono::milliseconds driveBoot{2000};   // reset to drive attached
        std::chrono::milliseconds appBoot{2000};     // STARTAPP.DEL deleted to port back
        std::chrono::milliseconds powerOnBoot{1000}; // power connected to port or drive
        std::chrono::milliseconds slowDrive{25000};  // reset to drive attached with Faults::slowDrive
        std::chrono::milliseconds copyRefusal{1000}; // how long the folder stays away
        std::chrono::milliseconds poll{10};          // how often the drive is looked at
        // Added to slowDrive and never scaled. A sped-up PC may keep a floor
        // of real time under its short waits (the demo's 300 ms answer wait
        // after the reset), which a scaled delay alone does not outlast at
        // every time scale.
        std::chrono::milliseconds slowDriveUnscaled{0};
    };

    enum class Start { Application, Bootloader, Unpowered };
    enum class Mode { Unpowered, Booting, Application, Bootloader };

    struct Options {
        std::string friendlyName = "ZIR Virtual Port (COM5)";
        char driveLetter = 'E';
        // The drive as a Linux desktop mounts it instead of at a letter: a
        // folder named after its label, the first one free each time it
        // attaches (SimulatedDrive::ClaimMountFolder); any number of devices
        // then have drives of their own.
        bool mountFolders = false;
        // Where it hangs on the USB tree, shared by its port and its drive;
        // empty: the host cannot tell (see DeviceHost::PortLocation).
        std::string usbLocation;
        // The drive's own where the host tells it otherwise than the port's;
        // empty: it cannot tell the drive's.
        std::optional<std::string> driveUsbLocation;
        ImageSpec installed;             // the flash at the start
        SimulatedTarget::Options serial; // lateBy is scaled as well
        Faults faults;
        Delays delays;
        double timeScale = 1.0;
        Start start = Start::Application; // reached before the constructor returns
        // Called for each event as it happens, on the device's or the serial
        // half's thread, never two at once. It must not call back into the
        // device.
        std::function<void(const std::string&)> onEvent;
    };

    SimulatedDevice(std::filesystem::path hostDir, Options options);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Sets what `name` stands for in options: a fault ("no-restart",
    // "copy-fails-once", ...) or a serial misbehaviour ("silent", "late",
    // "stray-byte", "wrong-magic", "short-answer", "hang-up"). False for an
    // unknown name.
    static bool ApplyFault(std::string_view name, Options& options);
    static std::vector<std::string> FaultNames();

    // Both return once the device has acted: after PowerOff the port and the
    // drive are gone; after PowerOn it boots (Mode::Booting). Each does
    // nothing in the state it leads to.
    void PowerOff();
    void PowerOn();

    Mode GetMode() const { return m_mode.load(); }
    // The image in flash now.
    std::vector<std::uint8_t> Flash() const;

    std::filesystem::path PortLink() const;
    // Where the drive is (or would be) attached now; it moves with the
    // remounts fault.
    std::filesystem::path DriveRoot() const;

    // The drive's name now: its letter, or its mount folder's name (that of
    // its last attach while none is attached).
    std::string DriveName() const;

    // Every event so far, one line each, e.g. "received info request",
    // "reset", "attached drive E" (or "attached drive ZIRBootload3"), "STARTAPP.DEL deleted", "detached drive E",
    // "started application 2.1.0.7", "power removed".
    std::vector<std::string> Events() const;
    std::size_t EventCount() const;
    // Waits until `event` is among the events from index `from` on; false on
    // timeout.
    bool WaitForEvent(const std::string& event, std::chrono::milliseconds timeout, std::size_t from = 0) const;

private:
    enum class Next { None, AttachDrive, StartApplication, PowerOnBoot };
    enum class CopyFault { Off, Armed, Away, Blocked, Spent };
    enum class Command { PowerOff, PowerOn };

    using Clock = std::chrono::steady_clock;

    void Post(Command command);
    void Run();
    void WaitForWork();
    void Step();
    void RunCommands();
    void TakeReset();
    void RunDue();
    void WatchDrive();

    void StartApplication();
    void StopApplication();
    void AttachDrive();
    void DetachDrive();
    void CaptureDrive();
    void RefuseCopy();
    void EndCopyRefusal();
    void FinishStart();
    void FinishPowerOn();
    void EnterBootloader(Clock::duration delay);
    void DoPowerOff();
    void DoPowerOn();
    void Schedule(Next next, Clock::duration delay);

    bool CanStart() const;
    std::filesystem::path CurrentRoot() const;
    std::filesystem::path AsideRoot() const;
    Clock::duration DriveDelay(std::chrono::milliseconds usual) const;
    Clock::duration Scaled(std::chrono::milliseconds ms) const;
    void Emit(const std::string& event);
    void Wake();

    const std::filesystem::path m_hostDir;
    const Options m_options;
    const std::vector<std::uint8_t> m_original;

    // Device thread only, apart from the constructor and destructor.
    std::unique_ptr<SimulatedTarget> m_target;
    std::unique_ptr<SimulatedDrive> m_drive;
    bool m_startMarker = true; // STARTAPP.DEL, kept while the drive is away
    bool m_startHandled = false;
    bool m_firmwareSeen = false;
    CopyFault m_copyFault = CopyFault::Off;
    Clock::time_point m_copyRefusalEnd{};
    Next m_next = Next::None;
    Clock::time_point m_due{};
    int m_watch = -1;

    mutable std::mutex m_flashMutex;
    std::vector<std::uint8_t> m_flash;

    std::atomic<Mode> m_mode{Mode::Unpowered};
    mutable std::mutex m_nameMutex;
    std::string m_driveName;                         // its letter or mount folder now, under m_nameMutex
    std::vector<std::filesystem::path> m_leftBehind; // device thread only
    std::atomic<bool> m_resetSeen{false};

    std::mutex m_commandMutex;
    std::condition_variable m_commandDone;
    std::deque<Command> m_commands;
    std::uint64_t m_commandsPosted = 0;
    std::uint64_t m_commandsDone = 0;

    mutable std::mutex m_eventMutex;
    mutable std::condition_variable m_eventAdded;
    std::vector<std::string> m_events;
    std::mutex m_callbackMutex; // one callback at a time

    int m_inotify = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
