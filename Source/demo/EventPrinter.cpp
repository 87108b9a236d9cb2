/*
 * Turns what happens in the windows and dialogs into tagged text lines. Signal handlers connected
 * by Watch and the overridden dialog calls end in Print, which alone touches the stream. The
 * overrides also pass their arguments to Inner() and return its answer unchanged.
 */
#include "demo/EventPrinter.h"

#include "gui/qt/QtBenchWindow.h"
#include "gui/qt/QtKelUpgraderDlg.h"

#include <ostream>

void EventPrinter::Print(const std::string& line)
{
    // One write of the whole line: a stream synchronised with stdio passes
    // each insertion on by itself, and the device's thread prints as well.
    const std::string whole = line + '\n';
    std::lock_guard lock(m_outMutex);
    m_out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    m_out.flush();
}

void EventPrinter::Watch(QtKelUpgraderDlg& window)
{
    // No context object is given, so the handler runs in the emitting thread and stays connected
    // while the window lives; this printer must outlive the window's last signal.
    QObject::connect(&window, &QtKelUpgraderDlg::LogLineAdded,
                     [this](const QString& text) { Print("[log] " + text.toLocal8Bit().toStdString()); });
    QObject::connect(&window, &QtKelUpgraderDlg::LogLineRemoved, [this] { Print("[log-remove]"); });
}

void EventPrinter::Watch(QtBenchWindow& window)
{
    // An empty state prints as "listed": device "P1" gives "[row] P1: listed".
    QObject::connect(&window, &QtBenchWindow::RowStateShown, [this](const QString& device, const QString& state) {
        Print("[row] " + device.toStdString() + ": " + (state.isEmpty() ? "listed" : state.toStdString()));
    });
    QObject::connect(&window, &QtBenchWindow::Announced,
                     [this](const QString& text) { Print("[say] " + text.toStdString()); });
}

std::optional<std::size_t> EventPrinter::ChoosePort(const std::vector<std::string>& names)
{
    std::string line = "[ports]";
    // Names "A" and "B" give "[ports] A | B"; an empty list leaves "[ports]".
    for (std::size_t i = 0; i < names.size(); ++i)
        line += (i == 0 ? " " : " | ") + names[i];
    Print(line);
    return Inner().ChoosePort(names);
}

std::optional<std::string> EventPrinter::ChooseImageFile()
{
    // Asked before printing, unlike the other overrides, because the line reports the answer.
    std::optional<std::string> chosen = Inner().ChooseImageFile();
    Print("[file] " + chosen.value_or("(cancelled)"));
    return chosen;
}

int EventPrinter::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    Print("[compare] " + file.version + " " + file.crc + " " + file.timestamp + " | " + target.version + " " +
          target.crc + " " + target.timestamp);
    return Inner().CompareVersions(file, target);
}

int EventPrinter::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                             const WindowPrimitives* owner)
{
    // A missing caption prints like an empty one, yet is forwarded still missing.
    Print("[box] " + caption.value_or("") + ": " + text);
    return Inner().MessageBox(text, caption, style, owner);
}
