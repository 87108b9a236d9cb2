#include "app/KelUpgraderDlg.h"

#include "upgrade/BootloaderSearch.h"

namespace {

constexpr std::chrono::milliseconds kRetryPause{8000};

} // namespace

bool KelUpgraderDlg::FindBootloaderDrive(bool retryAllowed)
{
    m_bootDrive = PickBootloaderDrive(Host().ListDrives());
    if (m_bootDrive) {
        AppendLog("ZIRBootload found at " + m_bootDrive->logName);
        return true;
    }
    AppendLog("ZIRBootload not found.");
    if (!retryAllowed || g_firstSearch) {
        g_firstSearch = false;
        return false;
    }
    AppendLog("Retrying.");
    if (!WaitServingUi(kRetryPause))
        return false; // the window was closed meanwhile
    const bool found = FindBootloaderDrive(false);
    if (!found) {
        AppendLog("Aborted.");
        AppendLog("");
    }
    return found;
}
