#pragma once

#include "app/ModalUi.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Scripted stand-in for the real dialogs: records what was shown and answers
// from queues the test fills. An empty queue gives the "cancel" answer.
class FakeModalUi final : public ModalUi {
public:
    struct Box {
        std::string text;
        std::optional<std::string> caption;
        unsigned style = 0;
        const WindowPrimitives* owner = nullptr; // null: the active window
    };

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override;
    std::optional<std::string> ChooseImageFile() override;
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;

    // Answers.
    std::deque<std::optional<std::size_t>> portAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<int> compareAnswers;
    std::deque<int> yesNoAnswers; // of boxes with Mb::kYesNo

    // Runs while a box is "open", e.g. to act as the user meanwhile.
    std::function<void(const Box&)> onBox;

    // What was shown, in order.
    std::vector<std::vector<std::string>> portLists;
    int fileDialogs = 0;
    std::vector<std::pair<VersionInfo, VersionInfo>> comparisons;
    std::vector<Box> boxes;
    std::vector<std::string> events;                 // one line per interaction, in order
    std::function<void(const std::string&)> onEvent; // told of each as it happens

private:
    void Record(const std::string& event);
};
