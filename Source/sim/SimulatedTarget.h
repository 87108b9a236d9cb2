#pragma once

#include "firmware/InfoBlock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A KZ/JT target whose application runs, seen from the PC's side: a
// pseudo-terminal published in a SimulatedHost directory as
// <dir>/ports/<friendly name> -> the terminal's device path.
//
// It answers the information request (55 57 ...) with "UWE", six header
// bytes and the 64-byte block of its installed image, and obeys the reset
// (55 45 ...): its port leaves the host directory, the reset hook runs, and
// it ignores further requests until Restart(). Every byte it receives is
// recorded. A thread of its own serves the terminal from construction to
// destruction; every public operation may be called from any thread.
class SimulatedTarget {
public:
    // How the target answers the information request.
    enum class Reply {
        Normal,
        Silent,          // never answers
        Late,            // answers after Options::lateBy
        StrayByte,       // one 0x00 byte before the answer
        WrongMagic,      // the block's magic is spoiled
        Short,           // only the first Options::partLength bytes of the answer
        HangUpMidAnswer, // the first Options::partLength bytes, then the device is gone
    };

    struct Options {
        Reply reply = Reply::Normal;
        bool kz1Marker = false; // the block carries the KZ1 family 0xDD04
        std::chrono::milliseconds lateBy{300};
        std::size_t partLength = 40;
        // Where the device hangs on the USB tree, published as
        // <dir>/port-locations/<friendly name> while the port is; empty: the
        // host cannot tell.
        std::string usbLocation;
    };

    SimulatedTarget(const std::filesystem::path& hostDir, const std::string& friendlyName,
                    const FirmwareInfoBlock& installed);
    SimulatedTarget(const std::filesystem::path& hostDir, const std::string& friendlyName,
                    const FirmwareInfoBlock& installed, const Options& options);
    // Hooks in place before the port is published, so no frame and no reset
    // can slip past them. Both run on the target's thread.
    struct Hooks {
        std::function<void()> onReset;             // as OnReset
        std::function<void(std::uint8_t)> onFrame; // every whole frame while running, by command letter
    };
    SimulatedTarget(const std::filesystem::path& hostDir, const std::string& friendlyName,
                    const FirmwareInfoBlock& installed, const Options& options, Hooks hooks);
    ~SimulatedTarget();
    SimulatedTarget(const SimulatedTarget&) = delete;
    SimulatedTarget& operator=(const SimulatedTarget&) = delete;

    // The terminal device a port id names.
    const std::string& DevicePath() const { return m_devicePath; }
    const std::filesystem::path& PortLink() const { return m_link; }

    void SetOptions(const Options& options);
    void SetInstalledBlock(const FirmwareInfoBlock& block);

    // Bytes to the PC outside any answer, e.g. noise on the line.
    void Send(std::vector<std::uint8_t> bytes);

    // Every byte received so far, in order.
    std::vector<std::uint8_t> Received() const;
    // Waits until at least count bytes were received; false on timeout.
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    // Runs on the target's thread after a reset, once the port link is gone;
    // the complete device attaches its bootloader drive here.
    void OnReset(std::function<void()> hook);
    int ResetCount() const;
    // Back in the application: the port link returns and requests are answered.
    void Restart();
    bool IsRunning() const;

private:
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> bytes;
        bool hangUpAfter = false;
    };

    void Serve();
    void TakeInput(const std::uint8_t* bytes, std::size_t count);
    void HandleFrames();
    void Answer(); // with m_mutex held
    void Reset();
    void FlushOutbox();
    void HangUp();
    void PublishPort();
    void UnpublishPort();

    std::filesystem::path m_link;
    const std::filesystem::path m_locationFile;
    const std::string m_usbLocation;
    std::string m_devicePath;
    int m_master = -1;
    int m_slave = -1; // held so the terminal stays up between the PC's opens

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedChanged;
    Options m_options;
    FirmwareInfoBlock m_block;
    std::vector<std::uint8_t> m_received;
    std::vector<std::uint8_t> m_pending; // received, not yet a whole frame
    std::vector<Timed> m_outbox;
    std::function<void()> m_resetHook;
    std::function<void(std::uint8_t)> m_frameHook;
    int m_resets = 0;
    bool m_running = true;

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
