#include "soak/FaultEvidence.h"

#include <algorithm>

namespace soak {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool Shows(const std::vector<std::string>& story, std::string_view prefix)
{
    return std::any_of(story.begin(), story.end(), [&](const std::string& line) { return StartsWith(line, prefix); });
}

bool ShowsDevice(const std::vector<std::string>& story, std::string_view part)
{
    return std::any_of(story.begin(), story.end(), [&](const std::string& line) {
        return StartsWith(line, "[device] ") && line.find(part) != std::string::npos;
    });
}

// A power cycle after the device's drive had been attached: the drive leaves
// its folder with the power.
bool DriveLostPower(const std::vector<std::string>& story)
{
    const auto attached = std::find_if(story.begin(), story.end(),
                                       [](const std::string& l) { return StartsWith(l, "[device] attached drive "); });
    return std::find(attached, story.end(), "[device] power removed") != story.end();
}

// The cable pulled during the copy took the power before the device could
// start whatever the drive held.
std::optional<std::string> MissedCablePull(const std::vector<std::string>& story)
{
    const auto pulled = std::find_if(story.begin(), story.end(), [](const std::string& l) {
        return StartsWith(l, "[user] pulls the device's cable");
    });
    if (pulled == story.end())
        return "no copy came to pull the cable at";
    const auto next = std::find_if(pulled, story.end(), [](const std::string& l) {
        return l == "[device] power removed" || StartsWith(l, "[device] started application ");
    });
    if (next == story.end() || *next != "[device] power removed")
        return "the power went only after the device had started";
    return std::nullopt;
}

// The story line that shows the fault at work, for the faults that need one.
struct Evidence {
    std::string_view fault;
    std::string_view shownBy; // the prefix of the line
    std::string_view otherwise;
};

constexpr Evidence kEvidence[] = {
    {"silent", "[device] received ", "the device was never asked"},
    {"late", "[device] received ", "the device was never asked"},
    {"hang-up", "[device] received ", "the device was never asked"},
    {"stray-byte", "[device] received ", "the device was never asked"},
    {"wrong-magic", "[device] received ", "the device was never asked"},
    {"short-answer", "[device] received ", "the device was never asked"},
    {"no-restart", "[device] staying in the bootloader", "STARTAPP.DEL was never deleted"},
    {"refuses-image", "[device] refused to start the image", "the device was never asked to start an image"},
    {"write-protected", "[log] Erasing old firmware", "no erase met the protected drive"},
    {"slow-drive", "[device] reset", "the device was never reset"},
    {"image-deleted", "[user] deletes the image", "the run never came to the image's deletion"},
    {"image-changed", "[user] overwrites the image", "the run never came to the image's change"},
    {"answer-no", "[ui] [compare]", "no comparison was shown"},
    {"port-cancelled", "[ui] [ports]", "no port list was shown"},
    {"close-at-random", "[user] closes the window", "the run ended before the close"},
    {"close-in-dialog", "[user] closes the window during a dialog", "the window was never closed in a dialog"},
    {"second-arrives", "[user] plugs in another device", "the run ended before the other device came"},
};

} // namespace

std::optional<std::string> MissedFault(std::string_view fault, const std::vector<std::string>& story)
{
    // The copy faults are either played on the drive by the user or by the
    // device itself.
    if (fault == "copy-fails-once" || fault == "copy-fails-always") {
        if (Shows(story, "[user] blocks FIRMWARE.BIN") || ShowsDevice(story, "refuses to create FIRMWARE.BIN"))
            return std::nullopt;
        return "no copy came to fail";
    }
    if (fault == "drive-vanishes")
        return MissedCablePull(story);
    if (fault == "remounts")
        return DriveLostPower(story) ? std::nullopt : std::optional<std::string>("no power cycle moved the drive");
    for (const Evidence& e : kEvidence)
        if (e.fault == fault)
            return Shows(story, e.shownBy) ? std::nullopt : std::optional<std::string>(e.otherwise);
    return std::nullopt; // the bench itself is the fault: no device, a drive only, ...
}

std::optional<std::string> BackAfterPower(const std::vector<std::string>& story)
{
    const auto powered = std::find(story.rbegin(), story.rend(), "[device] power connected");
    if (powered == story.rend())
        return std::nullopt;
    std::optional<std::string> back;
    for (auto it = powered.base(); it != story.end(); ++it) {
        const std::string& line = *it;
        if (StartsWith(line, "[device] started application "))
            back = "running its application " + line.substr(std::string_view("[device] started application ").size());
        else if (StartsWith(line, "[device] attached drive "))
            back = "with its drive at " + line.substr(std::string_view("[device] attached drive ").size(), 1);
        else if (line == "[device] power removed" || StartsWith(line, "[device] detached drive "))
            back.reset();
    }
    return back;
}

std::optional<std::string> UnaskedAfterStart(const std::vector<std::string>& story)
{
    const auto started = std::find_if(story.rbegin(), story.rend(), [](const std::string& line) {
        return StartsWith(line, "[device] started application ");
    });
    if (started == story.rend())
        return std::nullopt;
    const auto since = started.base();
    if (std::find(since, story.end(), "[device] received info request") != story.end())
        return std::nullopt;
    const auto seen = std::find(since, story.end(), "[program] sees the device's port");
    if (seen == story.end() || std::find(seen, story.end(), "[program] waits after a frame") != story.end())
        return std::nullopt;
    return "the program saw its port after it started and never asked it";
}

} // namespace soak
