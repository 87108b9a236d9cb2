/*
 * The Open command does nothing here: its handler has an empty body.
 */
#include "app/KelUpgraderDlg.h"

void KelUpgraderDlg::OnOpen() {}
