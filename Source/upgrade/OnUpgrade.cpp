/*
 * Turns the commands off and back on within one call.
 */
#include "app/KelUpgraderDlg.h"

void KelUpgraderDlg::OnUpgrade()
{
    EnableCommands(false);
    EnableCommands(true);
}
