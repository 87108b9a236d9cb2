// Whether a soak run's drawn fault happened, for a soak that is no C++
// program (the Windows soak's driver): it tells the run's story in the lines
// of FaultEvidence.h and gets the Linux soak's own verdict.
//   soak-judge FAULT < STORY
// Prints nothing and exits 0 when the fault happened; prints "missed:
// REASON" and exits 1 when it did not; exits 2, saying why on standard
// error, for a fault it does not know, whose runs it cannot judge.
#include "soak/FaultEvidence.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: soak-judge FAULT < STORY\n";
        return 2;
    }
    const std::string fault = argv[1];
    if (!soak::KnownFault(fault)) {
        std::cerr << "soak-judge: no fault is named \"" << fault << "\"\n";
        return 2;
    }
    std::vector<std::string> story;
    for (std::string line; std::getline(std::cin, line);)
        story.push_back(line);
    if (const std::optional<std::string> missed = soak::MissedFault(fault, story)) {
        std::cout << "missed: " << *missed << "\n";
        return 1;
    }
    return 0;
}
