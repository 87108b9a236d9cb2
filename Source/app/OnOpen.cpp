#include "app/KelUpgraderDlg.h"

void KelUpgraderDlg::OnOpen()
{
    // No command's entry hears of Open's boxes: the last command's worker
    // may still hold its entry open for a moment after enabling Open.
    m_recording.reset();
    // The dialog and its boxes say all there is to say; nothing is logged.
    SelectFirmwareFile();
}
