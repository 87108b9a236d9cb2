#pragma once

#include "cli/CliArguments.h"
#include "host/DeviceHost.h"

#include <memory>
#include <string>

// The host the console program works on, with whatever it needs kept alive
// beside it; one source file per system.
class CliHost {
public:
    virtual ~CliHost() = default;
    virtual DeviceHost& Host() = 0;
};

// The PC's host, or on Linux the simulated one in options.host. None, with
// `error` saying why, when that cannot be.
std::unique_ptr<CliHost> MakeCliHost(const CliOptions& options, char** argv, std::string& error);

// Whether this build offers --host and --time-scale.
extern const bool kCliHostFolders;
