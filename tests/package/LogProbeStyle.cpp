// Runs inside the installed program (loaded as its style) and reports what a
// user would see: every log line as it appears ("[log] ..."), every message
// box ("[box] ...") and other dialog ("[dialog] <its caption>"). It cancels
// every dialog and message box, and once the first Upgrade command has come
// to rest (its commands enabled again) it closes the main window, so that
// the program ends by its own path, as when a user closes it.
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

#include <algorithm>
#include <cstdio>

namespace {

// The property in which the dialog builder keeps a control's number
// (Source/gui/qt/DialogBuilder.cpp); the plugin cannot link the builder.
constexpr const char* kIdProperty = "controlId";
// The lines the log holds before the probe may close the window: the program
// must have reported, at least, that it found no device and looks for drives.
constexpr int kLinesBeforeClosing = 2;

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
    void Poll()
    {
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
    QPointer<QWidget> m_reportedModal;
};

} // namespace

QStyle* LogProbeStylePlugin::create(const QString& key)
{
    return key.compare(QLatin1String("jtkzlogprobe"), Qt::CaseInsensitive) == 0 ? new LogProbeStyle : nullptr;
}
