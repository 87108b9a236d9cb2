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
// <letter>. Attaching fills <dir>/drives/<L>/ first and writes <L>.label
// last, so a search never sees a labelled drive that is still being filled;
// detaching goes the other way round.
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

private:
    std::filesystem::path Drives() const { return m_hostDir / "drives"; }
    std::string Name() const { return std::string(1, m_letter); }
    void JoinPending();

    std::filesystem::path m_hostDir;
    char m_letter;
    Contents m_contents;
    std::atomic<bool> m_attached{false};
    std::thread m_pending;
};
