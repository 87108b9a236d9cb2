/*
 * Looks for a bootloader drive among the host's drives, has the host mount one if none is listed,
 * and can search once more after a pause. The drive found stays in m_bootDrive, which the upgrade
 * path and the worker's job read afterwards.
 */
#include "app/KelUpgraderDlg.h"

#include "upgrade/BootloaderSearch.h"

#include <functional>
#include <string>

namespace {

constexpr std::chrono::milliseconds kRetryPause{8000};

// A bootloader drive that nobody mounted (desktops without automounting) is
// mounted as a file manager would; true when it was.
bool MountBootloaderDrive(DeviceHost& host, const std::function<void(const std::string&)>& log)
{
    const DriveMount mount = host.MountDrive(kBootloaderLabel);
    switch (mount.outcome) {
    case DriveMount::Outcome::Mounted:
        log(std::string("Mounted the ") + kBootloaderLabel + " drive at " + mount.detail + ".");
        return true;
    case DriveMount::Outcome::Refused:
        log(std::string("Cannot mount the ") + kBootloaderLabel + " drive: " + mount.detail + ".");
        return false;
    // Nothing is logged here, since the caller's own not-found line already covers this case.
    case DriveMount::Outcome::NoSuchDrive:
        break;
    }
    return false;
}

} // namespace

bool KelUpgraderDlg::FindBootloaderDrive(bool retryAllowed)
{
    m_bootDrive = PickBootloaderDrive(Host().ListDrives());
    // Mounting yields only an outcome and a text, so the drives are listed again to get the
    // HostDrive itself.
    if (!m_bootDrive && MountBootloaderDrive(Host(), [this](const std::string& line) { AppendLog(line); }))
        m_bootDrive = PickBootloaderDrive(Host().ListDrives());
    if (m_bootDrive) {
        RecordDrive(*m_bootDrive);
        AppendLog("ZIRBootload found at " + m_bootDrive->logName);
        return true;
    }
    AppendLog("ZIRBootload not found.");
    // While g_firstSearch is set, a failed search gives up without the pause even if a retry is
    // allowed; clearing it lets later searches retry.
    if (!retryAllowed || g_firstSearch) {
        g_firstSearch = false;
        return false;
    }
    AppendLog("Retrying.");
    if (!WaitServingUi(kRetryPause))
        return false; // the window was closed meanwhile
    // Passing false limits the recursion to one level: a second miss returns at the test above.
    const bool found = FindBootloaderDrive(false);
    if (!found) {
        AppendLog("Aborted.");
        AppendLog("");
    }
    return found;
}
