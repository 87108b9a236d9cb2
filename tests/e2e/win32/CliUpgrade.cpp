// The console program's upgrade against the devices a simulated host folder
// holds (played by the Linux zirsim): writes a KZ image of version 1.0.6.0
// into the scratch folder, mirrors the host folder into Wine, and runs
// jtkz-upgrader-cli.exe upgrade IMAGE --port "ZIR Virtual Port (COM5)" --yes
// with the host's waits scaled, passing its lines and exit status on.
#include "EndToEndBench.h"

#include "host/TextConversion.h"
#include "support/ScriptNames.h"
#include "support/WineEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: win32-cli-upgrade --host UNIXDIR --time-scale F --cli UNIXPATH [--all] [--script-names]\n"
    "                         [--in-box-driver] [--ask]\n"
    "--ask: without --yes, so that nobody confirms (standard input is no terminal).\n"
    "After the upgrade the record is printed between \"[history]\" and \"[history ended N]\"\n"
    "(history --json).\n"
    "--script-names: the image in a folder and file named in three scripts, and the port\n"
    "of a name in Cyrillic, listed (list) and then chosen by that name (--port) or with\n"
    "--all, with --json.\n"
    "--in-box-driver: the ports as Windows' in-box USB serial driver names them, beside\n"
    "an FTDI adapter's; they are listed (list, list --json) and the device is chosen by\n"
    "the name Device Manager shows, \"USB Serial Device (COM5)\" (or with --all).\n";

} // namespace

int main(int argc, char** argv)
{
    std::string hostDir;
    std::string timeScale;
    std::string cli;
    bool all = false;
    bool scriptNames = false;
    bool inBoxDriver = false;
    bool ask = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--all")
            all = true;
        else if (arg == "--in-box-driver")
            inBoxDriver = true;
        else if (arg == "--script-names")
            scriptNames = true;
        else if (arg == "--ask")
            ask = true;
        else if (i + 1 < argc && arg == "--host")
            hostDir = argv[++i];
        else if (i + 1 < argc && arg == "--time-scale")
            timeScale = argv[++i];
        else if (i + 1 < argc && arg == "--cli")
            cli = argv[++i];
    }
    if (hostDir.empty() || timeScale.empty() || cli.empty()) {
        std::cerr << kUsage;
        return 64;
    }
    std::string error;
    const std::optional<fs::path> image = EndToEndBench::WriteNewImage(error, scriptNames);
    if (!image) {
        std::cerr << error << "\n";
        return 1;
    }
    EndToEndBench bench(hostDir, inBoxDriver);

    // The console program's switch for tests (see CliHostWindows.cpp).
    _putenv_s("JTKZ_CLI_TEST_TIME_SCALE", timeScale.c_str());
    // The record of what was done, as the program's next run reads it.
    const auto history = [&cli](int status) {
        std::cout << "[history]" << std::endl;
        const int listed = EndToEndBench::RunConsoleProgram(cli, {"history", "--json"});
        std::cout << "[history ended " << listed << "]" << std::endl;
        return status;
    };
    if (scriptNames) {
        std::cout << "[list]" << std::endl;
        const int listed = EndToEndBench::RunConsoleProgram(cli, {"list"});
        std::cout << "[list ended " << listed << "]" << std::endl;
        // With --all the image's path reaches each copy of the program on
        // its command line as well.
        return history(EndToEndBench::RunConsoleProgram(
            cli, all ? std::vector<std::string>{"upgrade", Utf8FromPath(*image), "--all", "--yes", "--json"}
                     : std::vector<std::string>{"upgrade", Utf8FromPath(*image), "--port", kScriptPortName, "--yes",
                                                "--json"}));
    }
    if (inBoxDriver) {
        for (const char* format : {"", "--json"}) {
            std::cout << "[list" << (*format ? " " : "") << format << "]" << std::endl;
            const int listed = EndToEndBench::RunConsoleProgram(cli, *format ? std::vector<std::string>{"list", format}
                                                                             : std::vector<std::string>{"list"});
            std::cout << "[list ended " << listed << "]" << std::endl;
        }
    }
    const std::string port = inBoxDriver ? "USB Serial Device (COM5)" : "ZIR Virtual Port (COM5)";
    std::vector<std::string> arguments = all ? std::vector<std::string>{"upgrade", image->string(), "--all"}
                                             : std::vector<std::string>{"upgrade", image->string(), "--port", port};
    if (!ask)
        arguments.emplace_back("--yes");
    return history(EndToEndBench::RunConsoleProgram(cli, arguments));
}
