/*
 * Shows two sets of version strings and returns the user's answer. The constructor builds the
 * controls and ties the buttons to accept and reject, SetVersionInfo stores copies, and DoModal
 * writes those into the labels before it runs the dialog. SetVersionInfo must therefore come
 * before DoModal, or the labels are filled with empty strings.
 */
#include "gui/qt/FileInfoDlg.h"

#include "app/ModalUi.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "res/FileInfoTemplate.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

void SetLabel(const QWidget& dialog, int id, const std::string& text)
{
    if (auto* label = FindControlAs<QLabel>(dialog, id))
        label->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

FileInfoDlg::FileInfoDlg(QWidget* parent) : QDialog(parent)
{
    // Must come first: the connections below look up buttons that this call creates.
    BuildDialog(*this, FileInfoTemplate());
    connect(FindControlAs<QPushButton>(*this, ControlId::kOk), &QPushButton::clicked, this, &QDialog::accept);
    connect(FindControlAs<QPushButton>(*this, ControlId::kCancel), &QPushButton::clicked, this, &QDialog::reject);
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
    SetLabel(*this, kFileVersion, m_file.version);
    SetLabel(*this, kFileCrc, m_file.crc);
    SetLabel(*this, kFileTimestamp, m_file.timestamp);
    SetLabel(*this, kTargetVersion, m_target.version);
    SetLabel(*this, kTargetCrc, m_target.crc);
    SetLabel(*this, kTargetTimestamp, m_target.timestamp);
}
