#pragma once

#include "HostMirror.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What every end-to-end program sets up before its upgrade: the new image (a
// KZ image of version 1.0.6.0) in wine-run's scratch folder, and the host
// folder that zirsim plays in shown to Wine, settled.
class EndToEndBench {
public:
    // Nothing when the image cannot be written; `error` says why. With
    // `scriptNames` it lies in "Прошивка 固件\Přehled_新.BIN" instead.
    static std::optional<std::filesystem::path> WriteNewImage(std::string& error, bool scriptNames = false);

    // Runs the console program at the Unix path `cli`, passing its lines on
    // as they come; its exit status.
    static int RunConsoleProgram(const std::string& cli, const std::vector<std::string>& arguments);

    // `inBoxDriver`: the ports as Windows' in-box driver shows them (HostMirror).
    explicit EndToEndBench(const std::string& unixHostDir, bool inBoxDriver = false);

private:
    HostMirror m_mirror;
};
