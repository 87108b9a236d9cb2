#pragma once

#include <string>
#include <vector>

// A process that has a serial port open.
struct PortHolder {
    long pid = 0;
    std::string name; // its command name; empty when the system does not tell

    bool operator==(const PortHolder&) const = default;
};

// The processes other than `self` that have the terminal at devicePath open,
// as the /proc tree at procRoot tells, in pid order. A process that also holds
// the master side of that very pseudo-terminal is the far end of the line (a
// simulated device), not a rival for it, and is left out. Processes whose
// entries cannot be read cannot be named and are left out too: an ordinary
// user sees only their own. Empty where there is no /proc.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath, long self,
                                        const std::string& procRoot = "/proc");

// "ModemManager (pid 812)", or "pid 812" without a name; several joined by ", ".
std::string DescribeHolders(const std::vector<PortHolder>& holders);
