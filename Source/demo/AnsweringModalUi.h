#pragma once

#include "app/ModalUi.h"

// Answers every interaction as a headless run was told to: the preselected
// port or cancel, a given image, Yes or No, OK to every box.
class AnsweringModalUi final : public ModalUi {
public:
    struct Answers {
        bool choosePort = true;
        std::optional<std::string> image;
        bool proceed = true;
    };

    explicit AnsweringModalUi(Answers answers) : m_answers(std::move(answers)) {}

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override
    {
        if (!m_answers.choosePort || names.empty())
            return std::nullopt;
        return names.size() - 1; // the preselected entry
    }
    std::optional<std::string> ChooseImageFile() override { return m_answers.image; }
    int CompareVersions(const VersionInfo&, const VersionInfo&) override
    {
        return m_answers.proceed ? kIdOk : kIdCancel;
    }
    int MessageBox(const std::string&, const std::optional<std::string>&, unsigned, QWidget*) override { return kIdOk; }

private:
    Answers m_answers;
};
