#pragma once

#include "app/ModalUi.h"

#include <optional>
#include <string>
#include <vector>

// Answers every interaction as a headless run was told to: the preselected
// port, the port of a given name, or cancel; a given image; Yes or No, also to a
// Yes/No box; OK to every other box.
class AnsweringModalUi final : public ModalUi {
public:
    struct Answers {
        bool choosePort = true;
        // The entry whose friendly name is this, else the first that
        // contains it; none of them: cancelled. Unset: the preselected one.
        std::optional<std::string> portName;
        std::optional<std::string> image;
        bool proceed = true;
    };

    explicit AnsweringModalUi(Answers answers) : m_answers(std::move(answers)) {}

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override
    {
        if (!m_answers.choosePort || names.empty())
            return std::nullopt;
        if (m_answers.portName)
            return Named(names, *m_answers.portName);
        return names.size() - 1; // the preselected entry
    }
    std::optional<std::string> ChooseImageFile() override { return m_answers.image; }
    int CompareVersions(const VersionInfo&, const VersionInfo&) override
    {
        return m_answers.proceed ? kIdOk : kIdCancel;
    }
    int MessageBox(const std::string&, const std::optional<std::string>&, unsigned style,
                   const WindowPrimitives*) override
    {
        if (style & Mb::kYesNo)
            return m_answers.proceed ? kIdYes : kIdNo;
        return kIdOk;
    }

private:
    static std::optional<std::size_t> Named(const std::vector<std::string>& names, const std::string& wanted)
    {
        // A whole name first: "COM1" is part of "ZIR Virtual Port (COM12)" too.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == wanted)
                return i;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].find(wanted) != std::string::npos)
                return i;
        return std::nullopt;
    }

    Answers m_answers;
};
