#pragma once

#include "benchwindow/BenchSession.h"
#include "benchwindow/BenchView.h"
#include "gui/win32/Win32Window.h"
#include "host/Win32Handle.h"
#include "res/DialogTemplate.h"

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DeviceHost;
class ModalUi;

// The bench window on Windows: template 140 as a modeless dialog with its
// own loop, showing a BenchSession's table, one list view item a row.
class Win32BenchWindow final : public Win32Window, public BenchView {
public:
    Win32BenchWindow(DeviceHost& host, ModalUi& ui, BenchSessionSettings settings);
    // Stops the session's worker while the window still serves it.
    ~Win32BenchWindow() override;
    Win32BenchWindow(const Win32BenchWindow&) = delete;
    Win32BenchWindow& operator=(const Win32BenchWindow&) = delete;

    HWND Handle() const override { return m_window.get(); }
    // False when the window could not be made; nothing else works then.
    bool Created() const { return m_window.valid(); }

    BenchSession& Session() { return m_session; }

    // Serves what is queued now and returns.
    void ServePending();
    // Until the window was closed (or the thread told to quit).
    void RunWindowLoop();
    bool HasEnded() const { return m_ended; }

    // BenchView.
    void RowsChanged() override;
    void RowChanged(std::size_t row) override;
    void BenchChanged() override;
    void CommandsChanged() override;
    void Announce(const std::string& text, bool asksToAct) override;
    void ServeUntil(const std::function<bool()>& done) override;
    void RunOnUiThread(const std::function<void()>& call) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id);
    // The result the list view's notification wants back.
    LRESULT OnNotify(const NMHDR& header);
    void OnItemChanged(const NMLISTVIEW& change);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW& draw) const;
    void DrawProgress(const NMLVCUSTOMDRAW& draw) const;
    void OnClose();

    void AddColumns();
    void ShowRow(std::size_t row);
    void ShowLines();
    void ShowSummary();
    int SelectedItem() const;
    HWND Item(int id) const { return GetDlgItem(m_window.get(), id); }
    HWND Rows() const { return Item(ControlId::kBenchRows); }

    UniqueWindow m_window;
    BenchSession m_session;
    // The device path each list view item shows, to keep a selection on
    // its device when the rows move.
    std::vector<std::string> m_itemPaths;
    // The row whose lines the list box shows, and how many; none: the
    // bench's own lines.
    std::optional<std::size_t> m_linesRow;
    std::size_t m_linesShown = 0;
    // The last announcement of this run, shown until the bench's summary.
    std::string m_announcement;
    bool m_runShown = false;
    // Our own changes of the check boxes are no user's clicks.
    bool m_settingItems = false;
    bool m_closing = false;
    bool m_ended = false;
};
