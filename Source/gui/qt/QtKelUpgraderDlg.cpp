#include "gui/qt/QtKelUpgraderDlg.h"

#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "gui/qt/SpokenStatus.h"
#include "res/DialogTemplate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// Long enough to gather the lines the worker writes at one step, short
// enough that the step is heard as it happens.
constexpr int kGatheringMs = 250;

void Describe(QWidget* w, const QString& name, const QString& description)
{
    if (!w)
        return;
    if (!name.isEmpty())
        w->setAccessibleName(name);
    w->setAccessibleDescription(description);
}

} // namespace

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
    Describe(Log(), QStringLiteral("Progress log"), QStringLiteral("Every step of the upgrade, the newest last"));
    Describe(FindControl(*this, ControlId::kUpgrade), {},
             QStringLiteral("Upgrades the device with the image chosen last"));
    Describe(FindControl(*this, ControlId::kOpen), {}, QStringLiteral("Chooses another image, then upgrades"));
    Describe(FindControl(*this, ControlId::kHelp), {}, QStringLiteral("Tells what the program does"));
    Describe(FindControl(*this, ControlId::kOk), {}, QStringLiteral("Closes the program"));
    m_status = new SpokenStatus(QStringLiteral("Progress"), this);
    m_gathering.setSingleShot(true);
    m_gathering.setInterval(kGatheringMs);
    connect(&m_gathering, &QTimer::timeout, this, [this] { SayPending(); });
}

QtKelUpgraderDlg::~QtKelUpgraderDlg()
{
    // Called here because the overrides and m_handOff still exist; by the time a base destructor
    // runs, they are gone.
    Shutdown();
}

void QtKelUpgraderDlg::done(int result)
{
    // Accept and reject both end up here. When EndWindow returns false the window stays open and
    // finished is not emitted, so RunWindowLoop keeps running.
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
    constexpr std::array kCommands{ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk};
    if (!enable) {
        const QWidget* focused = focusWidget();
        const bool onCommand = !focused || std::any_of(kCommands.begin(), kCommands.end(),
                                                       [&](int id) { return FindControl(*this, id) == focused; });
        // A disabled command keeps no focus, and Qt would hand it to the next
        // command, about to go grey too: the log, where the run is told,
        // takes it first.
        if (onCommand && Log())
            Log()->setFocus(Qt::OtherFocusReason);
    }
    for (int id : kCommands)
        FindControl(*this, id)->setEnabled(enable);
}

void QtKelUpgraderDlg::SayPending()
{
    m_gathering.stop();
    if (const std::optional<Announcement> said = m_announcer.Take())
        m_status->Say(QString::fromLocal8Bit(said->text.data(), static_cast<qsizetype>(said->text.size())));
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
    // The new line is selected and brought into view, yet the current row
    // stays where the user left it: a moving current row would take a
    // screen reader's focus along with it, line after line.
    QListWidgetItem* added = log->item(log->count() - 1);
    log->selectionModel()->select(log->indexFromItem(added), QItemSelectionModel::ClearAndSelect);
    log->scrollToItem(added);
    m_announcer.LineAdded(text, LogAnnouncer::Clock::now());
    if (m_announcer.PendingUrgent())
        SayPending();
    else if (m_announcer.HasPending() && !m_gathering.isActive())
        m_gathering.start();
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
        m_announcer.LineRemoved();
        emit LogLineRemoved();
    }
}
