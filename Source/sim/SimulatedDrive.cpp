#include "sim/SimulatedDrive.h"

#include <atomic>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A drive that goes takes all its files with it, also while the PC is
// creating or deleting one of them: a single remove_all gives up at an entry
// that vanished under it, and leaves the rest, README.HTM among them, behind.
void RemoveWholly(const fs::path& root)
{
    // symlink_status does not follow links, so a dangling link still counts as present. The error
    // code keeps a lost race from throwing, and the 100 attempts bound the loop while another
    // process keeps adding entries.
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && fs::exists(fs::symlink_status(root, ec)); ++attempt)
        fs::remove_all(root, ec);
}

void WriteFile(const fs::path& file, const void* data, std::size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFile(const fs::path& file, const std::string& text)
{
    WriteFile(file, text.data(), text.size());
}

// Written aside and renamed, so a reader sees the whole text or nothing.
void WriteAtomically(const fs::path& file, const std::string& text)
{
    // += appends to the name without a separator, so E.label is written as E.label.tmp in the same
    // folder, where a rename replaces the old file in one step.
    fs::path temp = file;
    temp += ".tmp";
    WriteFile(temp, text);
    fs::rename(temp, file);
}

std::string RenderVersion(const ImageSpec& recipe)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{recipe.version[0]}, unsigned{recipe.version[1]},
                  unsigned{recipe.version[2]}, unsigned{recipe.version[3]});
    return text;
}

std::string RenderCrc(const ImageSpec& recipe)
{
    // Padded with zeros to four digits, so a CRC of 0x1F reads 0x001F.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned{recipe.crc});
    return text;
}

} // namespace

std::string SimulatedDrive::Readme(const std::string& version, const std::string& crc)
{
    return "<HTML><HEAD><TITLE>ZIR Bootloader</TITLE></HEAD>\r\n"
           "<BODY><PRE>\r\n"
           "ZIR Bootloader\r\n"
           "Version  : " +
           version +
           "\r\n"
           "CRC      : " +
           crc +
           "\r\n"
           "</PRE></BODY></HTML>\r\n";
}

SimulatedDrive::Contents SimulatedDrive::Bootloader(const ImageSpec& installed)
{
    // README and image come from the same spec, so the version and CRC shown are those of the
    // image. Label and STARTAPP.DEL keep the defaults of Contents.
    Contents c;
    c.readme = Readme(RenderVersion(installed), RenderCrc(installed));
    c.firmware = BuildImage(installed);
    return c;
}

SimulatedDrive::Contents SimulatedDrive::Kz1()
{
    ImageSpec installed;
    installed.family = 0xDD04;
    installed.size = 24576;
    return Bootloader(installed);
}

SimulatedDrive::Contents SimulatedDrive::WithoutFirmware(std::uint64_t freeBytes)
{
    Contents c = Bootloader();
    c.firmware.reset();
    c.freeBytes = freeBytes;
    return c;
}

SimulatedDrive::Contents SimulatedDrive::WithoutReadme()
{
    Contents c = Bootloader();
    c.readme.reset();
    return c;
}

SimulatedDrive::Contents SimulatedDrive::Labelled(std::string label)
{
    Contents c = Bootloader();
    // An empty label still sets the optional: Attach then writes an empty label file, which
    // differs from a volume without one.
    c.label = std::move(label);
    return c;
}

SimulatedDrive::SimulatedDrive(fs::path hostDir, char letter, Contents contents)
    : SimulatedDrive(std::move(hostDir), std::string(1, letter), std::move(contents))
{
}

SimulatedDrive::SimulatedDrive(fs::path hostDir, std::string name, Contents contents)
    : m_hostDir(std::move(hostDir)), m_name(std::move(name)), m_contents(std::move(contents))
{
}

fs::path SimulatedDrive::FolderOf(const fs::path& hostDir, const std::string& name)
{
    return hostDir / (name.size() == 1 ? "drives" : "media");
}

std::string SimulatedDrive::ClaimMountFolder(const fs::path& hostDir, const std::string& label)
{
    const fs::path drives = hostDir / "media";
    fs::create_directories(drives);
    for (unsigned n = 0;; ++n) {
        std::string name = n == 0 ? label : label + std::to_string(n);
        // A drive whose device holds its folder aside keeps its label, and
        // so its name.
        std::error_code ec;
        if (fs::exists(drives / (name + ".label"), ec))
            continue;
        // Creating the folder is what claims the name. A name held at the
        // create but whose folder a detach moved away before the check
        // that follows it is reported as existing too: taken either way.
        if (fs::create_directory(drives / name, ec))
            return name;
        if (ec && ec != std::errc::file_exists)
            throw fs::filesystem_error("simulated drive", drives / name, ec);
    }
}

SimulatedDrive::~SimulatedDrive()
{
    Detach();
}

fs::path SimulatedDrive::Root() const
{
    return Drives() / Name();
}

void SimulatedDrive::Attach()
{
    const fs::path root = Root();
    fs::create_directories(root);
    if (m_contents.readme)
        WriteFile(root / "README.HTM", *m_contents.readme);
    if (m_contents.firmware)
        WriteFile(root / "FIRMWARE.BIN", m_contents.firmware->data(), m_contents.firmware->size());
    if (m_contents.startApp)
        WriteFile(root / "STARTAPP.DEL", std::string());
    if (m_contents.freeBytes)
        WriteAtomically(Drives() / (Name() + ".free"), std::to_string(*m_contents.freeBytes));
    if (!m_contents.usbLocation.empty())
        WriteAtomically(Drives() / (Name() + ".location"), m_contents.usbLocation);
    if (m_contents.label)
        WriteAtomically(Drives() / (Name() + ".label"), *m_contents.label);
    // Set only after the last file, so IsAttached() is not true for a half-filled drive.
    m_attached = true;
}

void SimulatedDrive::AttachAfter(std::chrono::milliseconds delay)
{
    // Assigning to a thread that is still joinable would terminate the program, so a second call
    // waits for the first attach to finish.
    JoinPending();
    m_pending = std::thread([this, delay] {
        std::this_thread::sleep_for(delay);
        Attach();
    });
}

void SimulatedDrive::Detach()
{
    JoinPending();
    // Once gone, the name may be another drive's.
    if (!m_attached)
        return;
    std::error_code ec;
    fs::remove(Drives() / (Name() + ".label"), ec);
    fs::remove(Drives() / (Name() + ".free"), ec);
    fs::remove(Drives() / (Name() + ".location"), ec);
    // Moved out of the way at once, so the name is free only when nothing of
    // this drive is left under it, and the removal never reaches the folder
    // of a drive that takes the name next.
    static std::atomic<unsigned> gone{0};
    std::string name = ".";
    name.append(Name()).append(".gone-").append(std::to_string(::getpid())).append("-");
    name.append(std::to_string(gone.fetch_add(1)));
    const fs::path aside = Drives() / name;
    fs::rename(Root(), aside, ec);
    RemoveWholly(ec ? Root() : aside);
    m_attached = false;
}

void SimulatedDrive::JoinPending()
{
    if (m_pending.joinable())
        m_pending.join();
}
