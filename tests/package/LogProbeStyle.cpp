// Runs inside the installed program (loaded as its style) and reports what a
// user would see: every log line as it appears ("[log] ..."), every message
// box ("[box] ...") and other dialog ("[dialog] <its caption>"). It cancels
// every dialog and message box, and once the first Upgrade command has come
// to rest (its commands enabled again) it closes the main window, so that
// the program ends by its own path, as when a user closes it. A bench window
// is reported with its columns and closed once it has listed the devices
// (none, on a machine without them) and offers to choose an image.
#include "LogProbeStylePlugin.h"
#include "res/DialogTemplate.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

// The property in which the dialog builder keeps a control's number
// (Source/gui/qt/DialogBuilder.cpp); the plugin cannot link the builder.
constexpr const char* kIdProperty = "controlId";
// The lines the log holds before the probe may close the window: the program
// must have reported, at least, that it found no device and looks for drives.
constexpr int kLinesBeforeClosing = 2;
// Polls of 10 ms the bench window stays open: its first listing of the
// devices comes well within them.
constexpr int kBenchPollsBeforeClosing = 50;

void Report(const char* kind, const QString& text)
{
    std::fprintf(stderr, "[%s] %s\n", kind, text.toLocal8Bit().constData());
    std::fflush(stderr);
}

template <typename T> T* FindNumbered(const QWidget& window, int id)
{
    for (T* w : window.findChildren<T*>()) {
        const QVariant v = w->property(kIdProperty);
        if (v.isValid() && v.toInt() == id)
            return w;
    }
    return nullptr;
}

class LogProbeStyle final : public QProxyStyle {
public:
    LogProbeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        // Only the UI thread's event loops run the timer: while the program
        // waits in a dialog or its own loop, exactly when a user would act.
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { Poll(); });
        m_poll.start(10);
    }

private:
    // True when the program shows its bench window, which it then closes.
    bool PollBench()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* rows = FindNumbered<QTreeWidget>(*top, ControlId::kBenchRows);
            const auto* choose = FindNumbered<QPushButton>(*top, ControlId::kBenchChooseImage);
            if (!rows || !choose || !top->isVisible())
                continue;
            if (!m_benchReported) {
                m_benchReported = true;
                QStringList columns;
                for (int c = 0; c < rows->columnCount(); ++c)
                    columns << rows->headerItem()->text(c);
                Report("bench", top->windowTitle() + QStringLiteral(": ") + columns.join(QStringLiteral(" | ")));
            }
            if (++m_benchPolls >= kBenchPollsBeforeClosing && choose->isEnabled()) {
                Report("probe", QStringLiteral("closing the bench window"));
                top->close();
            }
            return true;
        }
        return false;
    }

    void Poll()
    {
        if (PollBench())
            return;
        QWidget* main = nullptr;
        QListWidget* log = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* l = FindNumbered<QListWidget>(*top, ControlId::kLog)) {
                main = top;
                log = l;
            }
        }
        if (!log)
            return;
        m_printed = std::min(m_printed, log->count()); // a line was taken back
        for (; m_printed < log->count(); ++m_printed)
            Report("log", log->item(m_printed)->text());

        QWidget* modal = QApplication::activeModalWidget();
        if (modal == main)
            modal = nullptr;
        if (modal && modal != m_reportedModal) {
            m_reportedModal = modal;
            if (const auto* box = qobject_cast<QMessageBox*>(modal))
                Report("box", box->text());
            else
                Report("dialog", modal->windowTitle());
        }
        // A dialog is cancelled at once: a port choice (a device on the
        // machine) then leads to the drive search as without a device.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
            return;
        }
        if (log->count() < kLinesBeforeClosing)
            return;
        const auto* upgrade = FindNumbered<QPushButton>(*main, ControlId::kUpgrade);
        if (!modal && upgrade && upgrade->isEnabled() && main->isVisible()) {
            Report("probe", QStringLiteral("closing the main window"));
            main->close();
        }
    }

    QTimer m_poll;
    int m_printed = 0;
    bool m_benchReported = false;
    int m_benchPolls = 0;
    QPointer<QWidget> m_reportedModal;
};

} // namespace

QStyle* LogProbeStylePlugin::create(const QString& key)
{
    return key.compare(QLatin1String("jtkzlogprobe"), Qt::CaseInsensitive) == 0 ? new LogProbeStyle : nullptr;
}
