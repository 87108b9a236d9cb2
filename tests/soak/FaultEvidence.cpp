#include "soak/FaultEvidence.h"

#include <algorithm>
#include <iterator>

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

// The copy faults are either played on the drive by the user or by the
// device itself.
std::optional<std::string> MissedCopyFailure(const std::vector<std::string>& story)
{
    if (Shows(story, "[user] blocks FIRMWARE.BIN") || ShowsDevice(story, "refuses to create FIRMWARE.BIN"))
        return std::nullopt;
    return "no copy came to fail";
}

// A power cycle after the device's drive had been attached: the drive leaves
// its folder with the power.
std::optional<std::string> MissedRemount(const std::vector<std::string>& story)
{
    const auto attached = std::find_if(story.begin(), story.end(),
                                       [](const std::string& l) { return StartsWith(l, "[device] attached drive "); });
    if (std::find(attached, story.end(), "[device] power removed") != story.end())
        return std::nullopt;
    return "no power cycle moved the drive";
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

// The faults that no one line's prefix shows: either of two lines, or lines
// in their order.
struct Rule {
    std::string_view fault;
    std::optional<std::string> (*missed)(const std::vector<std::string>& story);
};

constexpr Rule kRules[] = {
    {"copy-fails-once", MissedCopyFailure},
    {"copy-fails-always", MissedCopyFailure},
    {"drive-vanishes", MissedCablePull},
    {"remounts", MissedRemount},
};

// The story line that shows the fault at work, for the other faults that
// need one.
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
    // An answering device that the program never listed could not be taken
    // for the upgraded one.
    {"second-answering", "[program] sees the other device's port", "the program never saw the other device's port"},
};

// The bench itself is the fault: it cannot fail to be there.
constexpr std::string_view kBenchFaults[] = {"none", "no-device", "drive-only"};

} // namespace

bool KnownFault(std::string_view fault)
{
    const auto named = [fault](std::string_view name) { return name == fault; };
    return std::any_of(std::begin(kBenchFaults), std::end(kBenchFaults), named) ||
           std::any_of(std::begin(kRules), std::end(kRules), [fault](const Rule& r) { return r.fault == fault; }) ||
           std::any_of(std::begin(kEvidence), std::end(kEvidence),
                       [fault](const Evidence& e) { return e.fault == fault; });
}

std::optional<std::string> MissedFault(std::string_view fault, const std::vector<std::string>& story)
{
    for (const Rule& r : kRules)
        if (r.fault == fault)
            return r.missed(story);
    for (const Evidence& e : kEvidence)
        if (e.fault == fault)
            return Shows(story, e.shownBy) ? std::nullopt : std::optional<std::string>(e.otherwise);
    return std::nullopt; // a fault of the bench, or one the judge does not know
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
