#pragma once

#include "sim/ImageBuilder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A device's bootloader drive in a SimulatedHost's directory, as drive
// <letter> (in <dir>/drives) or as a mount folder of a longer name (in
// <dir>/media). Attaching fills <folder>/<name>/ first and writes
// <name>.label last, so a search never sees a labelled drive that is still
// being filled; detaching goes the other way round.
//
//   SimulatedDrive e(hostDir, 'E', SimulatedDrive::Bootloader());
//   e.Attach();                       // now listed with label "ZIRBootload"
//   SimulatedDrive g(hostDir, 'G', SimulatedDrive::Kz1());
//   g.AttachAfter(500ms);             // appears later, on a thread of its own
//
// Not thread-safe apart from the pending attach; the destructor waits for
// that and detaches the drive.
class SimulatedDrive {
public:
    struct Contents {
        std::optional<std::string> label = "ZIRBootload";  // none: the volume cannot be read
        std::optional<std::string> readme;                 // README.HTM; none: absent
        std::optional<std::vector<std::uint8_t>> firmware; // FIRMWARE.BIN; none: absent
        bool startApp = true;                              // STARTAPP.DEL present
        std::optional<std::uint64_t> freeBytes;            // <L>.free; none: the file system's count
        std::string usbLocation;                           // <L>.location; empty: the host cannot tell
    };

    // README.HTM as a bootloader writes it, with the installed firmware's
    // version (7 characters wide) and CRC (6 characters wide).
    static std::string Readme(const std::string& version, const std::string& crc);

    // A bootloader drive holding `installed` as FIRMWARE.BIN.
    static Contents Bootloader(const ImageSpec& installed = {});
    // A KZ1's drive: FIRMWARE.BIN of 24576 bytes.
    static Contents Kz1();
    // No FIRMWARE.BIN; the volume reports `freeBytes` free (24576 for a KZ1).
    static Contents WithoutFirmware(std::uint64_t freeBytes = 24576);
    static Contents WithoutReadme();
    static Contents Labelled(std::string label);

    SimulatedDrive(std::filesystem::path hostDir, char letter, Contents contents);
    SimulatedDrive(std::filesystem::path hostDir, std::string name, Contents contents);

    // Takes the first folder name that no drive holds, as a Linux desktop
    // names the mount of a volume labelled `label`: "ZIRBootload", then
    // "ZIRBootload1", "ZIRBootload2", ... The folder is made empty and is
    // the caller's; creating it is what claims the name, so devices that
    // attach at once never share one.
    static std::string ClaimMountFolder(const std::filesystem::path& hostDir, const std::string& label);
    // Where a drive of that name and its label file are: <dir>/drives for
    // a letter, <dir>/media for a mount folder.
    static std::filesystem::path FolderOf(const std::filesystem::path& hostDir, const std::string& name);
    ~SimulatedDrive();
    SimulatedDrive(const SimulatedDrive&) = delete;
    SimulatedDrive& operator=(const SimulatedDrive&) = delete;

    void Attach();
    // Attaches after `delay` of real time (scale it like the host's clock).
    void AttachAfter(std::chrono::milliseconds delay);
    void Detach();
    bool IsAttached() const { return m_attached; }

    // The drive's root while attached.
    std::filesystem::path Root() const;
    const Contents& GetContents() const { return m_contents; }
    const std::string& Name() const { return m_name; }

private:
    std::filesystem::path Drives() const { return FolderOf(m_hostDir, m_name); }
    void JoinPending();

    std::filesystem::path m_hostDir;
    std::string m_name;
    Contents m_contents;
    std::atomic<bool> m_attached{false};
    std::thread m_pending;
};
