/*
 * Talks to Wine's mount manager through a single control request: a fixed structure followed in
 * the same buffer by the folder's path. One function both defines and removes a drive, an empty
 * folder meaning removal. MountedDrive calls it once in its constructor, after writing any label,
 * and again in its destructor.
 */
#include "support/MountedDrive.h"

#include "support/Win32Error.h"
#include "support/Win32Handles.h"
#include "support/WineEnvironment.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Wine's own control code and request (include/ddk/mountmgr.h of Wine 8,
// behind WINE_MOUNTMGR_EXTENSIONS); mingw-w64's header has an older, shorter
// request that Wine 8 refuses.
constexpr DWORD kMountManagerType = 0x6D;
constexpr DWORD kDefineUnixDrive =
    CTL_CODE(kMountManagerType, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

struct WineUnixDrive {
    ULONG size;
    ULONG type;
    ULONG fsType;
    ULONG serial;
    ULONGLONG unixDev;
    WCHAR letter;
    USHORT mountPointOffset; // a NUL-terminated char string after the struct
    USHORT deviceOffset;
    USHORT labelOffset;
};

} // namespace

bool DefineWineDrive(char letter, const std::string& unixFolder, unsigned type)
{
    // The size covers the structure, the path and its terminator: for "/tmp/a" that is 32 + 6 + 1
    // = 39 bytes, with the path at offset 32.
    std::vector<char> request(sizeof(WineUnixDrive) + unixFolder.size() + 1, '\0');
    WineUnixDrive drive{};
    drive.size = static_cast<ULONG>(request.size());
    drive.type = type;
    // Setting bit 0x20 makes an ASCII letter lower case: 'E' (0x45) becomes 'e' (0x65).
    drive.letter = static_cast<WCHAR>(letter | 0x20);
    // For a removal the mount point offset stays 0, and no path follows the structure.
    if (!unixFolder.empty()) {
        drive.mountPointOffset = sizeof(WineUnixDrive);
        std::memcpy(request.data() + sizeof(WineUnixDrive), unixFolder.c_str(), unixFolder.size() + 1);
    }
    std::memcpy(request.data(), &drive, sizeof drive);

    const UniqueHandle manager(CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!manager.valid())
        return false;
    DWORD returned = 0;
    return DeviceIoControl(manager.get(), kDefineUnixDrive, request.data(), static_cast<DWORD>(request.size()), nullptr,
                           0, &returned, nullptr);
}

MountedDrive::MountedDrive(char letter, const std::string& unixFolder, const std::optional<std::string>& label,
                           unsigned type)
    : m_letter(letter)
{
    if (label) {
        // Written before the drive is defined, so the label is in place by the time the drive
        // shows up. The file stays in the folder after the drive goes.
        std::ofstream out(DosPathOf(unixFolder) / ".windows-label", std::ios::binary | std::ios::trunc);
        out << *label << '\n';
    }
    if (!DefineWineDrive(letter, unixFolder, type))
        throw Win32Error(std::string("defining drive ") + letter + ": at " + unixFolder);
}

MountedDrive::~MountedDrive()
{
    DefineWineDrive(m_letter, "");
}

std::string MountedDrive::Root() const
{
    return std::string(1, m_letter) + ":\\";
}
