#pragma once

#include "app/ModalUi.h"

#include <functional>
#include <optional>
#include <string>

class ConsoleOutput;

// The window program's dialogs, answered from the command line and the
// terminal: the port the command line chose, its image, the comparison
// printed and confirmed (--yes, or y at the prompt), every box as one line.
class ConsoleModalUi final : public ModalUi {
public:
    struct Answers {
        std::optional<std::string> portName; // the friendly name to choose; none: no port (the drive path)
        std::string image;
        bool yes = false; // confirmed on the command line
        // Whether a prompt can be answered, and how: a line typed on the
        // terminal, none at the end of the input or on an interrupt.
        bool terminalInput = false;
        std::function<std::optional<std::string>()> readAnswer;
    };

    ConsoleModalUi(ConsoleOutput& out, Answers answers) : m_out(out), m_answers(std::move(answers)) {}

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override;
    std::optional<std::string> ChooseImageFile() override { return m_answers.image; }
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;

    // The upgrade was confirmed: from here on the device may be changed.
    bool Confirmed() const { return m_confirmed; }
    // The comparison was refused because nobody could be asked.
    bool Unasked() const { return m_unasked; }

private:
    bool Ask();

    ConsoleOutput& m_out;
    Answers m_answers;
    bool m_confirmed = false;
    bool m_unasked = false;
};

// The comparison as the dialog shows it: both firmwares' version, CRC and
// timestamp, one per line.
std::string ComparisonText(const VersionInfo& file, const VersionInfo& target);
