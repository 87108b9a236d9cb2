#pragma once

#include "app/KelUpgraderDlg.h"
#include "app/LogAnnouncer.h"
#include "app/WindowPrimitives.h"
#include "gui/qt/QtUiHandOff.h"

#include <QDialog>
#include <QTimer>

class QListWidget;
class SpokenStatus;

// The main window on Qt: template 134 built as a dialog, whose primitives the
// application layer's operations use.
class QtKelUpgraderDlg final : public QDialog, public WindowPrimitives, public KelUpgraderDlg {
    Q_OBJECT

public:
    QtKelUpgraderDlg(DeviceHost& host, ModalUi& ui, QWidget* parent = nullptr);
    ~QtKelUpgraderDlg() override;

    void AddLogLine(const std::string& text) override;
    void RemoveLogLine() override;
    void SetCommandsEnabled(bool enable) override;
    void PaintNow() override;
    void ServePending() override;
    void ServeUntil(const std::function<bool()>& done) override;
    void RunWindowLoop() override;
    void RunOnUiThread(const std::function<void()>& call) override;
    std::string ProgramName() const override;

signals:
    // For observers such as the demo's event printer.
    void LogLineAdded(const QString& text);
    void LogLineRemoved();

protected:
    void done(int result) override;

private:
    QListWidget* Log() const;
    void SayPending();

    QtUiHandOff m_handOff;
    LogAnnouncer m_announcer;
    SpokenStatus* m_status = nullptr;
    QTimer m_gathering; // lines of one burst are said together when it runs out
};
