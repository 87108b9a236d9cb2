#include "cli/UpgradeCommand.h"

#include "bench/AttachedDevices.h"
#include "bench/JsonWriter.h"
#include "cli/ChosenDeviceHost.h"
#include "cli/ConsoleModalUi.h"
#include "cli/ConsoleOutput.h"
#include "cli/ConsoleWindow.h"
#include "cli/ExitStatus.h"
#include "cli/ProgressHost.h"

#include <vector>

namespace {

// `{}` stands for no device and Refused; `refusal` is read only when `device` is empty.
struct Choice {
    std::optional<AttachedDevice> device;
    UpgradeOutcome refusal = UpgradeOutcome::Refused; // when there is no device
};

void ListDevices(ConsoleOutput& out, const std::vector<AttachedDevice>& devices)
{
    for (const AttachedDevice& d : devices)
        out.Note("  " + DescribeReach(d));
}

// Picks a device only when the choice is clear, and otherwise notes why not and what could be
// named instead. A given option must match one device; without an option, exactly one must be
// attached.
Choice ChooseDevice(const std::vector<AttachedDevice>& devices, const UpgradeRequest& request, ConsoleOutput& out)
{
    if (request.port || request.drive) {
        // With both options given, the port wins and the drive is not looked at.
        const bool byPort = request.port.has_value();
        const std::string& wanted = byPort ? *request.port : *request.drive;
        const char* option = byPort ? "--port" : "--drive";
        std::vector<AttachedDevice> ambiguous;
        std::optional<AttachedDevice> match = MatchDevice(
            devices, byPort ? AttachedDevice::Reach::Port : AttachedDevice::Reach::Drive, wanted, &ambiguous);
        if (match)
            return {match};
        if (!ambiguous.empty()) {
            out.Note(std::string(option) + " " + wanted + " matches several devices; give one whole name:");
            ListDevices(out, ambiguous);
        } else {
            out.Note(std::string(option) + " " + wanted + " matches no " +
                     (byPort ? "ZIR serial port" : "ZIRBootload drive") +
                     (devices.empty() ? "; no device is attached." : "; attached are:"));
            ListDevices(out, devices);
        }
        // An option that matches nothing is Refused even with no device attached; NoDevice is kept
        // for a request without either option.
        return {};
    }
    if (devices.empty()) {
        out.Note("No ZIR device attached: no serial port named ZIR, no ZIRBootload drive.");
        return {std::nullopt, UpgradeOutcome::NoDevice};
    }
    if (devices.size() > 1) {
        out.Note("Several devices are attached; choose one with --port or --drive:");
        ListDevices(out, devices);
        return {};
    }
    return {devices.front()};
}

// The bootloader drives listed now that are not the chosen device's.
std::vector<std::string> OtherDrives(const std::vector<AttachedDevice>& devices, const AttachedDevice& chosen)
{
    // With drives D: and E: listed and E: chosen, this gives D: alone; with a port chosen, it
    // gives both.
    std::vector<std::string> roots;
    for (const AttachedDevice& d : devices)
        if (d.reach == AttachedDevice::Reach::Drive &&
            !(chosen.reach == AttachedDevice::Reach::Drive && d.path == chosen.path))
            roots.push_back(d.path);
    return roots;
}

// Writes the same five keys whatever happened, with null for a value that is not known, so a
// reader need not test whether a key is there.
void Report(ConsoleOutput& out, const std::optional<AttachedDevice>& device, const std::optional<std::string>& before,
            const std::optional<std::string>& image, UpgradeOutcome outcome, int status)
{
    JsonObject o;
    if (device)
        o.Add("device", DescribeReach(*device));
    else
        o.AddNull("device");
    const auto optional = [&o](const char* key, const std::optional<std::string>& value) {
        if (value)
            o.Add(key, *value);
        else
            o.AddNull(key);
    };
    optional("oldVersion", before);
    optional("newVersion", image);
    o.Add("outcome", OutcomeName(outcome));
    o.Add("exitStatus", status);
    out.Json(o.Text());
}

} // namespace

int RunUpgradeCommand(DeviceHost& host, const UpgradeRequest& request, ConsoleOutput& out,
                      const std::atomic<bool>& interrupted)
{
    // This one list serves both the choice and OtherDrives, so the two agree on what is attached.
    const std::vector<AttachedDevice> devices = FindAttachedDevices(host);
    const Choice choice = ChooseDevice(devices, request, out);
    if (!choice.device) {
        const int status = ExitStatusOf(choice.refusal);
        Report(out, std::nullopt, std::nullopt, std::nullopt, choice.refusal, status);
        return status;
    }
    const AttachedDevice& device = *choice.device;

    // Built from the inside out: progressHost passes its calls on to chosenHost, and the window
    // uses progressHost, so each must outlive the next. Leaving the function destroys them in
    // reverse order.
    ChosenDeviceHost chosenHost(host, OtherDrives(devices, device));
    ProgressHost progressHost(chosenHost, out);
    ConsoleModalUi::Answers answers;
    // For a device reached by its drive, portName stays unset.
    if (device.reach == AttachedDevice::Reach::Port)
        answers.portName = device.name;
    answers.image = request.image;
    answers.yes = request.yes;
    answers.terminalInput = request.terminalInput;
    answers.readAnswer = request.readAnswer;
    ConsoleModalUi ui(out, answers);
    ConsoleWindow window(progressHost, ui, out, interrupted);
    window.SetRecorder(request.recorder);

    UpgradeOutcome outcome = window.RunUpgrade();
    // An interrupt replaces whatever outcome RunUpgrade returned, and must do so before the exit
    // status is worked out below. Whether the upgrade had been confirmed decides which note is
    // shown.
    if (window.WasInterrupted()) {
        outcome = UpgradeOutcome::Stopped;
        if (ui.Confirmed())
            out.Note("Interrupted: the upgrade was stopped; a copy under way was finished first. The device may "
                     "wait in its bootloader (drive ZIRBootload) until an upgrade completes: run the upgrade "
                     "again, with --drive if its port is gone.");
        else
            out.Note("Interrupted: nothing was changed on the device.");
    }
    // Both versions are taken from the window's fields after the run. An empty device version is
    // reported as null.
    const std::optional<std::string> before =
        window.m_targetInfo.version.empty() ? std::nullopt : std::optional<std::string>(window.m_targetInfo.version);
    // This one depends on the file name instead: a named file with an empty version gives an empty
    // text, not null.
    const std::optional<std::string> image =
        window.m_fileName.empty() ? std::nullopt : std::optional<std::string>(window.m_fileInfo.version);
    const int status = ExitStatusOf(outcome);
    Report(out, device, before, image, outcome, status);
    return status;
}
