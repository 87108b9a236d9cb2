#include "HostMirror.h"

#include "host/TextConversion.h"
#include "support/MountedDrive.h"
#include "support/RegisteredPort.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

std::set<std::string> PortNames(const fs::path& dir)
{
    // A folder that is missing or cannot be read gives an empty set, which Run takes as all ports
    // unplugged.
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "ports", ec), end; !ec && it != end; it.increment(ec))
        names.insert(Utf8FromPath(it->path().filename())); // a port's name may hold any letters
    return names;
}

std::set<char> DriveLetters(const fs::path& dir)
{
    std::set<char> letters;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "drives", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test passes over the label files, such as "E.label", that lie beside the
        // folders.
        if (name.size() == 1 && name[0] >= 'D' && name[0] <= 'Z' && it->is_directory(ec))
            letters.insert(name[0]);
    }
    return letters;
}

std::optional<std::string> Label(const fs::path& dir, char letter)
{
    std::ifstream in(dir / "drives" / (std::string(1, letter) + ".label"), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string label;
    std::getline(in, label);
    return label;
}

// The Unix folder behind a Windows path on Wine's Z: drive.
std::string UnixPath(const fs::path& path)
{
    // "Z:\tmp\host\drives\E" becomes "/tmp/host/drives/E"; a path on another drive keeps its
    // letter.
    std::string text = Utf8FromPath(path);
    if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':')
        text.erase(0, 2);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// How the in-box driver shows the port a simulated device names `name`.
std::unique_ptr<RegisteredPort> InBoxPort(const std::string& name, const std::string& instance)
{
    // Searched from the end, so "A (B) (COM5)" splits into "A (B)" and " (COM5)".
    const auto open = name.rfind(" (");
    if (open == std::string::npos)
        return std::make_unique<RegisteredPort>(name, instance);
    return std::make_unique<RegisteredPort>("USB Serial Device" + name.substr(open), instance,
                                            RegisteredPort::BusReported{name.substr(0, open), {}});
}

} // namespace

HostMirror::HostMirror(fs::path hostDir, bool inBoxDriver) : m_hostDir(std::move(hostDir)), m_inBoxDriver(inBoxDriver)
{
    // Started last, once the flags that Run reads are initialised.
    m_thread = std::thread([this] { Run(); });
}

HostMirror::~HostMirror()
{
    m_stop = true;
    // Run's locals are destroyed before the join returns, so no port or drive outlives the mirror.
    m_thread.join();
}

void HostMirror::Settle()
{
    // The round under way may have listed the folder before this call, so its end proves nothing.
    // With 7 seen, 8 may be that round; 9 began afterwards.
    const unsigned seen = m_rounds.load();
    while (m_rounds.load() < seen + 2)
        std::this_thread::sleep_for(kPoll / 4);
}

void HostMirror::Run()
{
    std::map<std::string, std::unique_ptr<RegisteredPort>> ports;
    std::map<char, std::unique_ptr<MountedDrive>> drives;
    // A device keeps its instance id while it is unplugged, as Windows keeps
    // that of a USB device with a serial number: its port comes back at the
    // USB location it left, which is all Wine tells of a port's place.
    std::map<std::string, std::string> instanceOf;
    std::unique_ptr<RegisteredPort> adapter;
    while (!m_stop.load()) {
        try {
            if (m_inBoxDriver && !adapter)
                adapter = std::make_unique<RegisteredPort>("USB Serial Port (COM3)", "FTDI1",
                                                           RegisteredPort::BusReported{"FT232R USB UART", {}});
            const std::set<std::string> names = PortNames(m_hostDir);
            std::erase_if(ports, [&](const auto& p) { return !names.count(p.first); });
            for (const std::string& name : names)
                if (!ports.count(name)) {
                    const std::string instance =
                        instanceOf.emplace(name, "ZIR" + std::to_string(instanceOf.size() + 1)).first->second;
                    ports[name] =
                        m_inBoxDriver ? InBoxPort(name, instance) : std::make_unique<RegisteredPort>(name, instance);
                }
            const std::set<char> letters = DriveLetters(m_hostDir);
            std::erase_if(drives, [&](const auto& d) { return !letters.count(d.first); });
            for (char letter : letters) {
                // A simulated drive is complete once its label is there, as a
                // real drive arrives whole; a folder without one (being
                // filled, or left behind by a drive that moved) is no drive.
                const std::optional<std::string> label = Label(m_hostDir, letter);
                if (!label) {
                    drives.erase(letter);
                    continue;
                }
                if (!drives.count(letter))
                    drives[letter] = std::make_unique<MountedDrive>(
                        letter, UnixPath(m_hostDir / "drives" / std::string(1, letter)), label);
            }
        } catch (const std::exception& e) {
            std::cerr << "host mirror: " << e.what() << std::endl;
        }
        m_rounds.fetch_add(1);
        std::this_thread::sleep_for(kPoll);
    }
}
