// jtkz-upgrader-cli: the upgrader on a console, over the window program's
// application layer.
#include "cli/BenchUpgrade.h"
#include "cli/CliArguments.h"
#include "cli/CliHost.h"
#include "cli/ConsoleOutput.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryCommand.h"
#include "cli/ImageAccess.h"
#include "cli/ListCommand.h"
#include "cli/LocatedHost.h"
#include "cli/ProgramArguments.h"
#include "cli/Terminal.h"
#include "cli/UpgradeCommand.h"
#include "process/ChildProcess.h"
#include "record/RecordFile.h"
#include "record/UpgradeRecorder.h"
#include "res/AppVersion.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

constexpr const char* kName = "jtkz-upgrader-cli";

int UsageError(const std::string& why)
{
    std::cerr << kName << ": " << why << "\nTry '" << kName << " --help'.\n";
    return kExitUsage;
}

// An image that cannot be opened is a typo or a permission, said before any
// device is asked or reset: the window's own checks come later, on a file
// that opens.
bool ImageUnreadable(const std::string& image)
{
    const std::optional<std::string> why = ImageOpenError(image);
    if (!why)
        return false;
    std::cerr << kName << ": cannot read " << image << ": " << *why << ".\n";
    return true;
}

// The record of upgrades, as every program of this user keeps it; its
// trouble is said once, beside the upgrade's own lines.
record::UpgradeRecorder MakeRecorder()
{
    return record::UpgradeRecorder(record::DefaultRecordFolder(), kName, kAppVersion,
                                   [](const std::string& trouble) { std::cerr << kName << ": " << trouble << "\n"; });
}

} // namespace

int main(int argc, char** argv)
{
    PrepareConsole();
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    const ParsedArguments parsed = ParseCliArguments(arguments, kCliHostFolders);
    if (!parsed.options)
        return UsageError(parsed.error);
    const CliOptions& options = *parsed.options;
    if (options.command == CliCommand::Help) {
        std::cout << CliHelpText(kCliHostFolders);
        return 0;
    }
    if (options.command == CliCommand::Version) {
        std::cout << kName << " " << kAppVersion << "\n";
        return 0;
    }
    if (options.command == CliCommand::History) {
        // An entry that a program left on its way is shown as interrupted.
        MakeRecorder().CloseInterrupted();
        record::UpgradeRecord record(record::DefaultRecordFolder());
        return RunHistory(record, HistoryRequest{options.json, options.last, options.device, options.show}, std::cout,
                          std::cerr);
    }
    std::string error;
    const std::unique_ptr<CliHost> host = MakeCliHost(options, argv, error);
    if (!host)
        return UsageError(error);
    if (options.command == CliCommand::List)
        return options.portNames ? RunListPortNames(host->Host(), std::cout)
                                 : RunList(host->Host(), options.json, options.port, std::cout, std::cerr);
    if (ImageUnreadable(options.image))
        return kExitRefused;

    record::UpgradeRecorder recorder = MakeRecorder();
    recorder.CloseInterrupted();
    CatchInterrupts();
    if (options.all) {
        // Several devices' lines interleave: none is rewritten in place.
        ConsoleOutput out(std::cout, std::cerr, options.json ? ConsoleOutput::Mode::Json : ConsoleOutput::Mode::Pipe);
        BenchRequest bench;
        bench.image = options.image;
        bench.yes = options.yes;
        bench.terminalInput = StdinIsTerminal();
        bench.readAnswer = [] { return ReadInputLine(InterruptFlag()); };
        bench.program = OwnExecutable(argv[0]);
        if (options.host) {
            char scale[32];
            std::snprintf(scale, sizeof scale, "%.17g", options.timeScale);
            bench.hostArgs = {"--host", *options.host, "--time-scale", scale};
        }
        return RunBenchUpgrade(host->Host(), bench, out, InterruptFlag());
    }
    const ConsoleOutput::Mode mode = options.json         ? ConsoleOutput::Mode::Json
                                     : StdoutIsTerminal() ? ConsoleOutput::Mode::Terminal
                                                          : ConsoleOutput::Mode::Pipe;
    ConsoleOutput out(std::cout, std::cerr, mode);
    UpgradeRequest request;
    request.image = options.image;
    request.port = options.port;
    request.drive = options.drive;
    request.yes = options.yes;
    request.terminalInput = StdinIsTerminal();
    request.readAnswer = [] { return ReadInputLine(InterruptFlag()); };
    request.recorder = &recorder;
    if (options.usbLocation) {
        LocatedHost located(host->Host(), *options.usbLocation);
        return RunUpgradeCommand(located, request, out, InterruptFlag());
    }
    return RunUpgradeCommand(host->Host(), request, out, InterruptFlag());
}
