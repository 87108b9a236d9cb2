/*
 * Each dialog call stores its details, reports one text line through Record, and only then takes
 * its answer, so an onEvent or onBox hook can still queue the answer to the call it is told of.
 */
#include "support/FakeModalUi.h"

namespace {

// A queued std::nullopt counts as an answer and uses up its entry.
template <typename T> T Next(std::deque<T>& queue, T fallback)
{
    if (queue.empty())
        return fallback;
    T answer = queue.front();
    queue.pop_front();
    return answer;
}

} // namespace

void FakeModalUi::Record(const std::string& event)
{
    events.push_back(event);
    if (onEvent)
        onEvent(event);
}

std::optional<std::size_t> FakeModalUi::ChoosePort(const std::vector<std::string>& names)
{
    portLists.push_back(names);
    std::string line = "[ports]";
    for (const auto& n : names)
        line += " " + n;
    Record(line);
    // T is spelled out because std::nullopt would deduce a different type from the queue's.
    return Next<std::optional<std::size_t>>(portAnswers, std::nullopt);
}

std::optional<std::string> FakeModalUi::ChooseImageFile()
{
    ++fileDialogs;
    Record("[file]");
    return Next<std::optional<std::string>>(fileAnswers, std::nullopt);
}

int FakeModalUi::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    comparisons.emplace_back(file, target);
    Record("[compare] " + file.version + " " + file.crc + " " + file.timestamp + " | " + target.version + " " +
           target.crc + " " + target.timestamp);
    return Next(compareAnswers, kIdCancel);
}

int FakeModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                            const WindowPrimitives* owner)
{
    boxes.push_back({text, caption, style, owner});
    Record("[box] " + caption.value_or("") + ": " + text);
    if (onBox)
        onBox(boxes.back());
    // Such boxes leave yesNoAnswers alone: with one answer queued, an OK box followed by a Yes/No
    // box gives it to the second.
    if (!(style & Mb::kYesNo))
        return kIdOk;
    if (yesNoAnswers.empty())
        return kIdNo;
    const int answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}
