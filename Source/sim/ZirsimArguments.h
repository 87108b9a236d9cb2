#pragma once

#include "sim/SimulatedDevice.h"

#include <cstdio>
#include <filesystem>
#include <vector>

// What zirsim's command line asks for: one host directory and the devices
// played in it, each with its own port name and drive letter.
struct ZirsimArguments {
    std::filesystem::path host;
    std::vector<SimulatedDevice::Options> devices;
};

void PrintZirsimUsage(std::FILE* to);

// 0: go on; -1: the help was printed; otherwise the exit status of a usage
// error, whose message went to standard error.
int ParseZirsimArguments(int argc, char** argv, ZirsimArguments& args);
