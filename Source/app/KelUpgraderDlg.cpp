#include "app/KelUpgraderDlg.h"

#include "app/DialogBuilder.h"
#include "app/ModalUi.h"
#include "app/WindowLink.h"
#include "res/DialogTemplate.h"
#include "res/ProgramIcon.h"
#include "upgrade/WorkerThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>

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
    // A window destroyed without being closed still has to wait for its
    // worker while serving it: a worker caught in a call into the window
    // waits for this thread, so a plain join here would never return.
    m_link->Detach();
    StopWorkerServingUi();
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
    if (m_ended)
        return;
    m_ended = true;
    // The worker ends at its next wait; its calls into the window become
    // no-ops, and those already on their way are served while we wait.
    m_link->Detach();
    StopWorkerServingUi();
    QDialog::done(result);
}

void KelUpgraderDlg::StopWorkerServingUi()
{
    if (!m_workerThread)
        return;
    m_workerThread->RequestStop();
    if (!m_workerThread->Finished()) {
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_workerThread->Finished())
                loop.quit();
        });
        poll.start(5);
        loop.exec();
    }
    m_workerThread->Join();
    ClearWorker(); // a stopped worker skips its last step
}

bool KelUpgraderDlg::WaitServingUi(std::chrono::milliseconds duration)
{
    return m_host.SleepServing(duration, [this] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !m_ended;
    });
}

bool KelUpgraderDlg::StartWorker(std::function<void(const std::atomic<bool>& stop)> job)
{
    if (WorkerRunning())
        return true;
    if (m_workerThread)
        m_workerThread->Join(); // the previous worker has passed its last step
    auto thread = std::make_unique<WorkerThread>();
    WorkerThread* const raw = thread.get();
    m_worker.store(raw, std::memory_order_release);
    if (!raw->Start(std::move(job))) {
        m_worker.store(nullptr, std::memory_order_release);
        return false;
    }
    m_workerThread = std::move(thread);
    return true;
}

void KelUpgraderDlg::OnHelp()
{
    m_ui.MessageBox(kHelpText, QCoreApplication::applicationName().toLocal8Bit().toStdString(), Mb::kOk, this);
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
    const QString line = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    log->addItem(line);
    log->setCurrentRow(log->count() - 1);
    log->scrollToItem(log->item(log->count() - 1));
    emit LogLineAdded(line);
}

void KelUpgraderDlg::RemoveLastLogLine()
{
    if (QThread::currentThread() != thread()) {
        m_link->RemoveLastLogLine();
        return;
    }
    QListWidget* log = Log();
    if (log && log->count() > 0) {
        const int last = log->count() - 1;
        // Losing its current row, the list would make the line above current
        // and select it; the log's selection only ever follows a new line.
        if (log->currentRow() == last)
            log->selectionModel()->clear();
        delete log->takeItem(last);
        emit LogLineRemoved();
    }
}
