#include "app/KelUpgraderDlg.h"

#include "firmware/DriveTargetInfo.h"
#include "firmware/TargetFamily.h"
#include "host/TextConversion.h"

void KelUpgraderDlg::ReadDriveTargetInfo(const HostDrive& drive)
{
    m_targetInfo = {kUnknown, kUnknown, kUnknown};
    // The free space is asked for now, not taken from the search, since the
    // user may have spent a while in the file dialog since.
    const auto freeBytes = [&]() -> std::optional<std::uint64_t> {
        for (const HostDrive& d : Host().ListDrives())
            if (d.root == drive.root)
                return d.freeBytes;
        return std::nullopt;
    };
    const DriveTarget target = ReadDriveTarget(PathFromUtf8(drive.root), freeBytes);
    m_targetInfo = target.info;
    if (target.kz1)
        g_kz1Target = true;
}
