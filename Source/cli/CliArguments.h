#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class CliCommand { Help, Version, List, Upgrade, History };

struct CliOptions {
    CliCommand command = CliCommand::Help;
    bool json = false;
    bool portNames = false;          // list: the ports' names only, nothing asked
    std::string image;               // upgrade: the image file
    std::optional<std::string> port; // upgrade: the chosen port
    std::optional<std::string> drive;
    std::optional<std::string> usbLocation; // upgrade: the device at this place on the USB tree
    bool all = false;                       // upgrade: every device of the image's family
    bool yes = false;
    std::optional<std::string> host; // a simulated host folder instead of the PC
    double timeScale = 1.0;
    std::optional<std::size_t> last;   // history: the last N entries
    std::optional<std::string> device; // history: the entries of this device
    std::optional<std::size_t> show;   // history: entry N whole
};

struct ParsedArguments {
    std::optional<CliOptions> options;
    std::string error; // why not, when there are no options
};

// The command line after the program's name. `hostFolders`: the build
// offers --host and --time-scale (Linux, where the simulated device runs).
ParsedArguments ParseCliArguments(const std::vector<std::string>& arguments, bool hostFolders);

// An option the command line knows, as the parser looks it up.
struct CliOption {
    std::string_view name;      // "--port"
    std::string_view shortName; // "-y", or empty
    bool takesValue = false;
    bool hostFolders = false; // known only where the build offers --host
};

// Every option, in the order --help describes them.
std::span<const CliOption> KnownCliOptions();

// What --help prints.
std::string CliHelpText(bool hostFolders);
