#include "app/KelUpgraderDlg.h"

#include "app/DialogBuilder.h"
#include "app/ModalUi.h"
#include "app/WindowLink.h"
#include "res/DialogTemplate.h"
#include "res/ProgramIcon.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

const char* const kHelpText = "      This program updates firmware in \n"
                              "      KZ and JT series of ZIR products.\n"
                              "\n"
                              "Please be aware that KZ1 uses different \n"
                              "firmware file from the other products in \n"
                              "the family. Ensure that the correct file \n"
                              "is selected for upgrade.";

KelUpgraderDlg::KelUpgraderDlg(DeviceHost& host, ModalUi& ui, QWidget* parent)
    : QDialog(parent), m_host(host), m_ui(ui), m_link(std::make_shared<WindowLink>(this))
{
    BuildDialog(*this, MainWindowTemplate());
    connect(FindControlAs<QPushButton>(*this, ControlId::kUpgrade), &QPushButton::clicked, this,
            &KelUpgraderDlg::OnUpgrade);
    connect(FindControlAs<QPushButton>(*this, ControlId::kOpen), &QPushButton::clicked, this, &KelUpgraderDlg::OnOpen);
    connect(FindControlAs<QPushButton>(*this, ControlId::kHelp), &QPushButton::clicked, this, &KelUpgraderDlg::OnHelp);
    connect(FindControlAs<QPushButton>(*this, ControlId::kOk), &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

KelUpgraderDlg::~KelUpgraderDlg()
{
    m_link->Detach();
}

void KelUpgraderDlg::OnInitDialog()
{
    setWindowIcon(ProgramIcon());
    FindControl(*this, ControlId::kUpgrade)->setFocus();
}

void KelUpgraderDlg::RunModalLoop()
{
    if (m_ended)
        return;
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void KelUpgraderDlg::done(int result)
{
    m_ended = true;
    QDialog::done(result);
}

void KelUpgraderDlg::OnHelp()
{
    m_ui.MessageBox(kHelpText, QCoreApplication::applicationName().toLocal8Bit().toStdString(), Mb::kOk);
}

void KelUpgraderDlg::EnableCommands(bool enable)
{
    if (QThread::currentThread() != thread()) {
        m_link->EnableCommands(enable);
        return;
    }
    for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk})
        FindControl(*this, id)->setEnabled(enable);
}

QListWidget* KelUpgraderDlg::Log() const
{
    return FindControlAs<QListWidget>(*this, ControlId::kLog);
}

void KelUpgraderDlg::AppendLog(const std::string& text)
{
    if (QThread::currentThread() != thread()) {
        m_link->AppendLog(text);
        return;
    }
    QListWidget* log = Log();
    if (!log)
        return;
    log->addItem(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
    log->setCurrentRow(log->count() - 1);
    log->scrollToItem(log->item(log->count() - 1));
}

void KelUpgraderDlg::RemoveLastLogLine()
{
    if (QThread::currentThread() != thread()) {
        m_link->RemoveLastLogLine();
        return;
    }
    QListWidget* log = Log();
    if (log && log->count() > 0)
        delete log->takeItem(log->count() - 1);
}
