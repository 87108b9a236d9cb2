#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The record of upgrades against what a soak run saw of its one Upgrade
// command: plain C++, for any soak that watched the window.
namespace soak {

// What the run's window showed and how the played user ended it.
struct ShownCommand {
    std::vector<std::string> lines; // every log line shown, in order, the ones taken off again too
    std::vector<std::string> left;  // the log's lines at the end
    std::vector<std::string> boxes; // each box's text, in order
    bool refusedAtComparison = false;
    // The window was closed while the command or its worker was still under
    // way (not after it had ended by itself).
    bool closedUnderWay = false;
    // By then the device ran the image and had been asked since it started:
    // the worker may have taken its answer before it saw the close, and its
    // success line then went with the window.
    bool startedBeforeClose = false;
};

// The record's words for how the command ended, from what it showed: the
// worker's own last line, else a close while it went on, else the reason
// the command gave. More than one when the run cannot tell them apart;
// none when it showed none of these.
std::vector<std::string> ShownOutcomes(const ShownCommand& shown);

// What differs between the record and the run: `outcomes` are the entry's
// outcomes the run allows, none when the command reached no device and so
// left no entry; `entryFiles` the entry files still in the record's folder.
// Empty when they agree.
std::vector<std::string> RecordDifferences(const ShownCommand& shown,
                                           const std::optional<std::vector<std::string>>& outcomes,
                                           const std::vector<nlohmann::ordered_json>& entries,
                                           const std::vector<std::string>& entryFiles);

} // namespace soak
