#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One whole upgrade against a simulated device, with one fault or timing
// drawn from a seed, beside a second device on the same bench that may be
// there or not, and the checks that must hold after it whatever happened.
namespace soak {

enum class Fault {
    None,
    Silent,
    Late,
    HangUp,
    StrayByte,
    WrongMagic,
    ShortAnswer,
    NoRestart,
    RefusesImage,
    CopyFailsOnce,
    CopyFailsAlways,
    WriteProtected,
    SlowDrive,
    DriveVanishes,
    ImageDeleted,
    ImageChanged,
    AnswerNo,
    PortCancelled,
    DriveOnly,
    NoDevice,
    CloseAtRandom,
    CloseInDialog,
    SecondAnswering,
    SecondArrives,
    Remounts,
    Count
};

const char* FaultName(Fault fault);

enum class Outcome {
    Succeeded,     // "Upgrade successful."
    Failed,        // the worker's failure line
    CommandFailed, // the Upgrade command ended without starting a worker
    Closed,        // the window was closed during the run
    GaveUp,        // the played user closed the window: the program waited on and on
    Missed,        // the fault drawn never happened, whatever the program did
    Count
};

const char* OutcomeName(Outcome outcome);

struct Settings {
    double timeScale = 0.01;
    std::chrono::milliseconds answerWait{20}; // real time a target gets to answer
    bool verbose = false;                     // keep the story of every run, not only of failed ones
};

struct Result {
    Fault fault = Fault::None;
    Outcome outcome = Outcome::CommandFailed;
    std::string second;                // the other device on the bench: "absent", "silent COM3 on D", ...
    std::string missed;                // why the fault did not happen, for Outcome::Missed
    std::vector<std::string> failures; // broken invariants, empty when all held
    std::vector<std::string> log;      // the progress log and what the user did, for a failed run
};

// The fault a seed draws, without running it.
Fault FaultOf(std::uint64_t seed);

// Needs a QApplication. Never returns for a run that hangs: the caller's
// watchdog ends the process.
Result RunOnce(std::uint64_t seed, const Settings& settings);

// What the run in progress has seen so far, for a watchdog to print when it
// hangs. Any thread.
std::vector<std::string> CurrentStory();

} // namespace soak
