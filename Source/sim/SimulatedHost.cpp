#include "sim/SimulatedHost.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// An absent file gives nullopt and an empty one an empty string. The text is not trimmed, so a
// trailing newline in a label file becomes part of the label.
std::optional<std::string> ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t FreeBytesOf(const fs::path& dir, const fs::path& freeFile)
{
    // A count that is not plain decimal digits (a sign, other text) falls
    // back to the file system's, as if the file were absent.
    if (const auto text = ReadWhole(freeFile)) {
        // For blank text find_last_not_of gives npos, and adding 1 wraps to 0, which the check
        // below rejects. For "24576\n" end is 5 and the whole number is taken; "12 34" stops at
        // the space, short of end, and is refused, as is a count too large for 64 bits.
        const std::size_t end = text->find_last_not_of(" \t\r\n") + 1;
        std::uint64_t count = 0;
        const auto [last, error] = std::from_chars(text->data(), text->data() + end, count);
        if (end > 0 && error == std::errc() && last == text->data() + end)
            return count;
    }
    std::error_code ec;
    const fs::space_info space = fs::space(dir, ec);
    return ec ? 0 : space.free;
}

} // namespace

SimulatedHost::SimulatedHost(fs::path dir, double timeScale, std::chrono::milliseconds shortestPlainWait)
    : m_dir(std::move(dir)), m_timeScale(timeScale), m_shortestPlainWait(shortestPlainWait)
{
}

std::vector<HostPort> SimulatedHost::ListPorts()
{
    std::vector<HostPort> ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_dir / "ports", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (linkError)
            continue;
        // A relative link names its device from the ports folder, not from
        // wherever this process happens to run.
        const fs::path device = target.is_relative() ? entry.path().parent_path() / target : target;
        ports.emplace_back(entry.path().filename().string(), device.string());
    }
    std::sort(ports.begin(), ports.end(),
              [](const HostPort& a, const HostPort& b) { return a.friendlyName < b.friendlyName; });
    std::lock_guard lock(m_namesMutex);
    m_portNames.clear();
    for (const HostPort& listed : ports)
        m_portNames.emplace(listed.id, listed.friendlyName);
    return ports;
}

// A port id names the terminal, so the port's name comes from its link.
// A caller that places every port it listed (a copy of the program that
// keeps only its own device's, on a bench of 64) asks once per port: the
// name the last listing gave the id is tried first, by its link alone,
// rather than listing every port again for each.
std::string SimulatedHost::PortLocation(const PortId& port)
{
    std::optional<std::string> name;
    {
        std::lock_guard lock(m_namesMutex);
        if (const auto known = m_portNames.find(port); known != m_portNames.end())
            name = known->second;
    }
    if (name) {
        std::error_code ec;
        const fs::path link = m_dir / "ports" / *name;
        const fs::path target = fs::read_symlink(link, ec);
        if (!ec && (target.is_relative() ? link.parent_path() / target : target).string() == port)
            return ReadWhole(m_dir / "port-locations" / *name).value_or("");
    }
    for (const HostPort& listed : ListPorts())
        if (listed.id == port)
            return ReadWhole(m_dir / "port-locations" / listed.friendlyName).value_or("");
    return {};
}

std::string SimulatedHost::DriveLocation(const HostDrive& drive)
{
    // The suffix is added to the root as text because the file lies beside the folder: drives/E
    // becomes drives/E.location.
    return ReadWhole(fs::path(drive.root).string() + ".location").value_or("");
}

std::vector<HostDrive> SimulatedHost::ListDrives()
{
    std::vector<HostDrive> drives;
    const auto add = [&drives](const fs::path& folder, const std::string& name, std::string logName,
                               std::string boxName) {
        std::error_code ec;
        if (!fs::is_directory(folder / name, ec))
            return;
        HostDrive drive;
        drive.root = (folder / name).string();
        drive.label = ReadWhole(folder / (name + ".label"));
        drive.freeBytes = FreeBytesOf(folder / name, folder / (name + ".free"));
        drive.logName = std::move(logName);
        drive.boxName = std::move(boxName);
        drives.push_back(std::move(drive));
    };
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const std::string name(1, letter);
        add(m_dir / "drives", name, name + ":\\", name);
    }
    const fs::path media = m_dir / "media";
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(media, ec), end; !ec && it != end; it.increment(ec)) {
        // A hidden folder is one a device holds aside or clears away.
        const std::string name = it->path().filename().string();
        if (!name.starts_with("."))
            names.push_back(name);
    }
    // ZIRBootload, ZIRBootload1, ..., ZIRBootload10 in the order a desktop
    // made them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::pair(a.size(), a) < std::pair(b.size(), b);
    });
    // Named by its path, as the Linux host names a mount point.
    for (const std::string& name : names)
        add(media, name, (media / name).string(), (media / name).string());
    return drives;
}

void SimulatedHost::Sleep(std::chrono::milliseconds duration)
{
    // The longer of the two wins: 100 ms at a scale of 0.01 is 1 ms, so a floor of 20 ms makes it
    // sleep 20 ms.
    std::this_thread::sleep_for(
        std::max(Scaled(duration), std::chrono::duration<double, std::milli>(m_shortestPlainWait)));
}

bool SimulatedHost::SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve)
{
    constexpr std::chrono::milliseconds kSlice{20};
    // Served once before any sleeping, so a stop request counts even for a wait of zero length.
    if (!serve())
        return false;
    // The end is fixed once, so time spent in serve() comes out of the wait. A scaled 50 ms sleeps
    // about 20, 20 and 10 ms, with serve() called after each slice.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(Scaled(duration));
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
        if (!serve())
            return false;
    }
    return true;
}

std::chrono::duration<double, std::milli> SimulatedHost::Scaled(std::chrono::milliseconds duration) const
{
    // Kept in floating point: 5 ms at a scale of 0.1 stays 0.5 ms, where whole milliseconds would
    // give 0.
    return std::chrono::duration<double, std::milli>(static_cast<double>(duration.count()) * m_timeScale);
}

std::optional<std::size_t> SimulatedHost::FreeDriveLetters()
{
    const std::optional<std::string> text = ReadWhole(m_dir / "drive-letters");
    std::size_t letters = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), letters).ec != std::errc())
        return std::nullopt;
    std::size_t attached = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_dir / "drives", ec))
        attached += entry.is_directory(ec) ? 1 : 0;
    return letters > attached ? letters - attached : 0;
}
