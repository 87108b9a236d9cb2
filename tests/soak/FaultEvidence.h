#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a soak run's story shows about its fault and its device, judged from
// the story's lines alone, so that any soak that writes the same lines can
// judge its runs the same way. Each line starts with its source:
//   "[log] "    a line the program logged
//   "[device] " an event of the upgraded device (SimulatedDevice's events)
//   "[second] " an event of the other device on the bench
//   "[user] "   what the played user did
//   "[ui] "     a dialog the program showed ("[ui] [ports] ...", "[ui] [file]",
//               "[ui] [compare] ...", "[ui] [box] ...")
//   "[program] " what the program did on the host, as the host saw it at
//               once: "[program] sees the device's port" (a listing of the
//               ports held the upgraded device's), "[program] waits after a
//               frame" (its one plain wait, for the answer to a frame it
//               sent). A device's own lines may come late or never on a
//               loaded machine; these come as the program acts. "[program]
//               sees the other device's port" comes once, at the first
//               listing that held the other device's.
namespace soak {

// Whether MissedFault knows the fault of that name. It finds any other
// name happened, so a soak that names its faults otherwise asks first.
bool KnownFault(std::string_view fault);

// Why the fault of that name (the soak's names: "copy-fails-once", ...) did
// not happen in the story, or nothing when it did. A drawn fault that never
// met the program proves nothing and must not count as a run it survived.
std::optional<std::string> MissedFault(std::string_view fault, const std::vector<std::string>& story);

// How the upgraded device came back after the last power it was given, or
// nothing when it did not (still unpowered or booting, or never powered
// again): "running its application 2.1.0.7", "with its drive at F".
std::optional<std::string> BackAfterPower(const std::vector<std::string>& story);

// Why the program missed the upgraded device after it last started, or
// nothing when it did not: it saw the device's port after the start and
// then neither waited for an answer nor reached the device. A program that
// never saw the port after the start had stopped looking before the device
// came, as it does when a loaded machine holds the device back past the
// program's waits: that proves nothing.
std::optional<std::string> UnaskedAfterStart(const std::vector<std::string>& story);

} // namespace soak
