#pragma once

#include "app/LogAnnouncer.h"
#include "benchwindow/BenchSession.h"
#include "benchwindow/BenchView.h"
#include "gui/qt/QtUiHandOff.h"

#include <QDialog>

#include <memory>

class QLabel;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
class SpokenStatus;

// The bench window on Qt: template 140 built as a dialog, every attached
// device a row, shown from the session's table.
class QtBenchWindow final : public QDialog, public BenchView {
    Q_OBJECT

public:
    QtBenchWindow(DeviceHost& host, ModalUi& ui, BenchSessionSettings settings, QWidget* parent = nullptr);
    ~QtBenchWindow() override;

    BenchSession& Session() { return *m_session; }

    void RowsChanged() override;
    void RowChanged(std::size_t row) override;
    void BenchChanged() override;
    void CommandsChanged() override;
    void Announce(const std::string& text, bool asksToAct) override;
    void ServeUntil(const std::function<bool()>& done) override;
    void RunOnUiThread(const std::function<void()>& call) override;

    // Serves the window until it is closed.
    void RunWindowLoop();

signals:
    // Each announcement, and each row's state as its State column shows it
    // when that changed, for observers such as the demo's printer.
    void Announced(const QString& text);
    void RowStateShown(const QString& device, const QString& state);

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* Rows() const;
    QListWidget* Lines() const;
    QLabel* Label(int id) const;
    void ShowRow(QTreeWidgetItem& item, std::size_t row);
    void ShowLinesOfSelected();
    void ReadCurrentRow();
    void OnItemChanged(QTreeWidgetItem* item, int column);

    QtUiHandOff m_handOff;
    bool m_showing = false; // set while the window fills its rows: no check is the user's then
    SpokenStatus* m_status = nullptr;
    CountdownPace m_pace;
    std::unique_ptr<BenchSession> m_session;
};
