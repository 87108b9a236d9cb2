#include "app/KelUpgraderDlg.h"

void KelUpgraderDlg::OnOpen()
{
    // The dialog and its boxes say all there is to say; nothing is logged.
    SelectFirmwareFile();
}
