#include "gui/qt/QtKelUpgraderDlg.h"

#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "res/DialogTemplate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

QtKelUpgraderDlg::QtKelUpgraderDlg(DeviceHost& host, ModalUi& ui, QWidget* parent)
    : QDialog(parent), KelUpgraderDlg(host, ui, static_cast<WindowPrimitives&>(*this))
{
    BuildDialog(*this, MainWindowTemplate());
    connect(FindControlAs<QPushButton>(*this, ControlId::kUpgrade), &QPushButton::clicked, this,
            [this] { OnUpgrade(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kOpen), &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kHelp), &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kOk), &QPushButton::clicked, this, &QDialog::accept);
    setWindowIcon(ProgramIcon());
}

QtKelUpgraderDlg::~QtKelUpgraderDlg()
{
    Shutdown();
}

void QtKelUpgraderDlg::done(int result)
{
    if (EndWindow())
        QDialog::done(result);
}

void QtKelUpgraderDlg::RunWindowLoop()
{
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void QtKelUpgraderDlg::ServePending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtKelUpgraderDlg::ServeUntil(const std::function<bool()>& done)
{
    ServeUiUntil(done);
}

void QtKelUpgraderDlg::RunOnUiThread(const std::function<void()>& call)
{
    m_handOff.Run(call);
}

std::string QtKelUpgraderDlg::ProgramName() const
{
    return QCoreApplication::applicationName().toLocal8Bit().toStdString();
}

void QtKelUpgraderDlg::PaintNow()
{
    update();
    repaint();
}

void QtKelUpgraderDlg::SetCommandsEnabled(bool enable)
{
    for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk}) {
        QWidget* command = FindControl(*this, id);
        // Qt would hand the focus to the next command, about to go grey too;
        // the log is where the run can be followed line by line.
        if (!enable && command == focusWidget())
            Log()->setFocus(Qt::OtherFocusReason);
        command->setEnabled(enable);
    }
}

QListWidget* QtKelUpgraderDlg::Log() const
{
    return FindControlAs<QListWidget>(*this, ControlId::kLog);
}

void QtKelUpgraderDlg::AddLogLine(const std::string& text)
{
    QListWidget* log = Log();
    if (!log)
        return;
    const QString line = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    log->addItem(line);
    log->setCurrentRow(log->count() - 1);
    log->scrollToItem(log->item(log->count() - 1));
    emit LogLineAdded(line);
}

void QtKelUpgraderDlg::RemoveLogLine()
{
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
