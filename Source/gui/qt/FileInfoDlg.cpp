#include "gui/qt/FileInfoDlg.h"

#include "app/ModalUi.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "res/FileInfoTemplate.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// A value's label is read with what it is the value of: a screen reader
// hears "Version: 2.1.0.7" under "Selected File" as "Selected file version:
// 2.1.0.7", and the dialog's labels in reading order.
void SetLabel(const QWidget& dialog, int id, const QString& what, const std::string& text)
{
    auto* label = FindControlAs<QLabel>(dialog, id);
    if (!label)
        return;
    const QString value = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    label->setText(value);
    label->setAccessibleName(what + QStringLiteral(": ") + value);
}

} // namespace

FileInfoDlg::FileInfoDlg(QWidget* parent) : QDialog(parent)
{
    BuildDialog(*this, FileInfoTemplate());
    connect(FindControlAs<QPushButton>(*this, ControlId::kOk), &QPushButton::clicked, this, &QDialog::accept);
    connect(FindControlAs<QPushButton>(*this, ControlId::kCancel), &QPushButton::clicked, this, &QDialog::reject);
    setAccessibleDescription(QStringLiteral("The selected file beside the target's firmware"));
    FindControl(*this, ControlId::kOk)->setAccessibleDescription(QStringLiteral("Installs the selected file"));
    FindControl(*this, ControlId::kCancel)->setAccessibleDescription(QStringLiteral("Leaves the device as it is"));
}

void FileInfoDlg::SetVersionInfo(const VersionInfo& file, const VersionInfo& target)
{
    m_file = file;
    m_target = target;
}

int FileInfoDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void FileInfoDlg::OnInitDialog()
{
    setWindowIcon(ProgramIcon());
    using namespace FileInfoId;
    SetLabel(*this, kFileVersion, QStringLiteral("Selected file version"), m_file.version);
    SetLabel(*this, kFileCrc, QStringLiteral("Selected file CRC"), m_file.crc);
    SetLabel(*this, kFileTimestamp, QStringLiteral("Selected file timestamp"), m_file.timestamp);
    SetLabel(*this, kTargetVersion, QStringLiteral("Target version"), m_target.version);
    SetLabel(*this, kTargetCrc, QStringLiteral("Target CRC"), m_target.crc);
    SetLabel(*this, kTargetTimestamp, QStringLiteral("Target timestamp"), m_target.timestamp);
}
