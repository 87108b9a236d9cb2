#include "support/FakeModalUi.h"

namespace {

template <typename T> T Next(std::deque<T>& queue, T fallback)
{
    if (queue.empty())
        return fallback;
    T answer = queue.front();
    queue.pop_front();
    return answer;
}

} // namespace

std::optional<std::size_t> FakeModalUi::ChoosePort(const std::vector<std::string>& names)
{
    portLists.push_back(names);
    std::string line = "[ports]";
    for (const auto& n : names)
        line += " " + n;
    events.push_back(line);
    return Next<std::optional<std::size_t>>(portAnswers, std::nullopt);
}

std::optional<std::string> FakeModalUi::ChooseImageFile()
{
    ++fileDialogs;
    events.push_back("[file]");
    return Next<std::optional<std::string>>(fileAnswers, std::nullopt);
}

int FakeModalUi::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    comparisons.emplace_back(file, target);
    events.push_back("[compare] " + file.version + " " + file.crc + " " + file.timestamp + " | " + target.version +
                     " " + target.crc + " " + target.timestamp);
    return Next(compareAnswers, kIdCancel);
}

int FakeModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style)
{
    boxes.push_back({text, caption, style});
    events.push_back("[box] " + caption.value_or("") + ": " + text);
    if (onBox)
        onBox(boxes.back());
    return kIdOk;
}
