#pragma once

#include "app/ForwardingModalUi.h"

#include <iosfwd>
#include <mutex>
#include <string>

class QtBenchWindow;
class QtKelUpgraderDlg;

// Writes one line per event to a stream as it happens: log lines, removals,
// boxes, the port choice and the comparison, and whatever else is given to
// Print (the built-in device's events); the interactions themselves are
// passed on to `inner`.
class EventPrinter final : public ForwardingModalUi {
public:
    EventPrinter(ModalUi& inner, std::ostream& out) : ForwardingModalUi(inner), m_out(out) {}

    void Watch(QtKelUpgraderDlg& window);
    // The bench's rows as their states change, and what it says aloud.
    void Watch(QtBenchWindow& window);
    // Any thread: the line goes out whole, never mixed with another.
    void Print(const std::string& line);

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override;
    std::optional<std::string> ChooseImageFile() override;
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;

private:
    std::mutex m_outMutex;
    std::ostream& m_out;
};
