#pragma once

#include "firmware/VersionInfo.h"

#include <QDialog>

// Shows the selected image's version beside the target's and asks whether to
// proceed. It compares nothing; the user decides.
class FileInfoDlg : public QDialog {
    Q_OBJECT

public:
    explicit FileInfoDlg(QWidget* parent = nullptr);

    void SetVersionInfo(const VersionInfo& file, const VersionInfo& target);

    // kIdOk for Yes; kIdCancel for No, Escape and the close box.
    int DoModal();

    VersionInfo m_file;
    VersionInfo m_target;

private:
    void OnInitDialog();
};
