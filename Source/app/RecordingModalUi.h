#pragma once

#include "app/ForwardingModalUi.h"

#include <functional>

namespace record {
class CommandRecording;
} // namespace record

// The window's dialogs, with every message box also told to the entry of
// the command that shows it, if any: a box often says more of why a
// command ended than its log.
class RecordingModalUi final : public ForwardingModalUi {
public:
    RecordingModalUi(ModalUi& inner, std::function<record::CommandRecording*()> current)
        : ForwardingModalUi(inner), m_current(std::move(current))
    {
    }

    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;

private:
    std::function<record::CommandRecording*()> m_current;
};
