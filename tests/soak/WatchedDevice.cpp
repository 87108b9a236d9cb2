/*
 * Sits between a simulated device and the run's own listener, and turns broken rules into failure
 * lines. Each event passes through OnEvent on a device thread, which keeps the drive letter
 * current, compares the firmware at the moment of start and then forwards the event. The two close
 * marks are positions in the device's event list, not times, and Failures cuts that list at them
 * when asked. The mutex guards the marks and the stored failures.
 */
#include "soak/WatchedDevice.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace soak {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Describe(const std::optional<std::vector<char>>& held, const WatchedDevice::Image& image)
{
    if (!held)
        return "no FIRMWARE.BIN file";
    if (held->size() != image.size())
        return "FIRMWARE.BIN of " + std::to_string(held->size()) + " bytes for an image of " +
               std::to_string(image.size());
    // Reached only after the comparison has failed, so equal sizes here mean that the bytes
    // differ.
    return "FIRMWARE.BIN of the image's size with other bytes";
}

} // namespace

WatchedDevice::WatchedDevice(const fs::path& hostDir, SimulatedDevice::Options options, std::function<Image()> image)
    : m_letter(options.driveLetter), m_drives(hostDir / "drives"), m_image(std::move(image)),
      m_forward(std::move(options.onEvent))
{
    // The caller's callback has already moved into m_forward, so overwriting it here loses
    // nothing. This must come before options is moved into the device.
    options.onEvent = [this](const std::string& event) { OnEvent(event); };
    m_device = std::make_unique<SimulatedDevice>(hostDir, std::move(options));
}

bool WatchedDevice::OneStep(const std::vector<std::string>& events)
{
    // The order counts: created then deleted is one refused copy, while deleted then created is
    // two steps and fails.
    static const std::vector<std::string> refusedCopy = {"FIRMWARE.BIN created", "FIRMWARE.BIN deleted"};
    return events.size() <= 1 || events == refusedCopy;
}

bool WatchedDevice::CausedByPc(const std::string& event)
{
    return event == "reset" || StartsWith(event, "received ") || StartsWith(event, "FIRMWARE.BIN ") ||
           event == "STARTAPP.DEL deleted";
}

void WatchedDevice::MarkCloseRequest()
{
    // The count is taken before the lock, so the device is never called with m_mutex held. Only
    // the first call sets the mark.
    const std::size_t count = m_device->EventCount();
    std::lock_guard lock(m_mutex);
    if (!m_requestMark)
        m_requestMark = count;
}

void WatchedDevice::MarkClose()
{
    const std::size_t count = m_device->EventCount();
    std::lock_guard lock(m_mutex);
    if (!m_closeMark)
        m_closeMark = count;
}

std::vector<std::string> WatchedDevice::Failures() const
{
    std::vector<std::string> failures;
    std::optional<std::size_t> request;
    std::optional<std::size_t> mark;
    {
        std::lock_guard lock(m_mutex);
        failures = m_failures;
        request = m_requestMark;
        mark = m_closeMark;
    }
    const std::vector<std::string> events = m_device->Events();
    if (request) {
        // With a request at 4, a close at 7 and 9 events, entries 4 to 6 may hold one step, and 7
        // and 8 are judged by the loop further down. Without a close mark the range runs to the
        // latest event. Clamping the start to the end leaves the range empty if the close was
        // marked first.
        const std::size_t end = std::min(mark.value_or(events.size()), events.size());
        std::vector<std::string> step;
        for (std::size_t i = std::min(*request, end); i < end; ++i)
            if (CausedByPc(events[i]))
                step.push_back(events[i]);
        if (!OneStep(step)) {
            std::string seen;
            for (const std::string& e : step)
                seen += " \"" + e + "\"";
            failures.push_back(Name() + seen + " after the user asked to close the window: more than the step " +
                               "then under way");
        }
    }
    if (!mark)
        return failures;
    for (std::size_t i = *mark; i < events.size(); ++i)
        if (CausedByPc(events[i]))
            failures.push_back(Name() + " \"" + events[i] + "\" after the window was closed");
    return failures;
}

bool WatchedDevice::SawEvent(const std::string& event) const
{
    const std::vector<std::string> events = m_device->Events();
    return std::find(events.begin(), events.end(), event) != events.end();
}

// On the device's threads, one event at a time.
void WatchedDevice::OnEvent(const std::string& event)
{
    const std::string attached = "attached drive ";
    // "attached drive E" gives 'E' at index 15; the length check keeps a bare prefix from being
    // indexed past its text.
    if (StartsWith(event, attached) && event.size() > attached.size())
        m_letter = event[attached.size()];
    if (event == "STARTAPP.DEL deleted")
        CheckFirmwareAtStart();
    if (m_forward)
        m_forward(event);
}

void WatchedDevice::CheckFirmwareAtStart()
{
    const Image image = m_image();
    const std::optional<std::vector<char>> held = FirmwareOnDrive();
    // The four-iterator form also rejects different lengths. The cast matters where char is
    // signed: a 0xFF byte would otherwise read as -1 and not equal 255.
    if (held && std::equal(held->begin(), held->end(), image.begin(), image.end(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return;
    std::lock_guard lock(m_mutex);
    m_failures.push_back(Name() + " STARTAPP.DEL deleted while its drive held " + Describe(held, image));
}

std::optional<std::vector<char>> WatchedDevice::FirmwareOnDrive() const
{
    // While a copy fault holds the drive's folder aside, its files are there.
    const std::string letter(1, m_letter.load());
    std::error_code ec;
    // For letter D this is drives/D, or drives/.D.away when the first is no directory. The error
    // code turns a missing folder into false instead of an exception.
    const fs::path root =
        fs::is_directory(m_drives / letter, ec) ? m_drives / letter : m_drives / ("." + letter + ".away");
    const fs::path file = root / "FIRMWARE.BIN";
    // symlink_status does not follow links, so a link named FIRMWARE.BIN counts as no file.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WatchedDevice::Name() const
{
    return std::string("device on ") + m_letter.load() + ":";
}

} // namespace soak
