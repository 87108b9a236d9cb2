/*
 * Runs FindPortHolders on made-up /proc trees and checks the wording of DescribeHolders. Each
 * table case lists fake processes; WriteTree lays them out in a temporary folder as comm files, fd
 * links and fdinfo files, and the search then gets that folder as its root. The port is a real
 * pseudo-terminal whose path is known only at run time, so the table holds placeholders that
 * WriteTree replaces. The searching process's own pid is passed in too, which lets a case put that
 * process in the tree.
 */
#include "device/PortHolders.h"
#include "device/DeviceFixtures.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// GoogleTest finds this by argument-dependent lookup, so it stays outside the unnamed namespace; a
// failed comparison then prints holders as 812:minicom.
void PrintTo(const PortHolder& h, std::ostream* os)
{
    *os << h.pid << ":" << h.name;
}

namespace {

// How a fake process's descriptors look in the tree.
enum class Fds {
    Links,         // fd/N links to each of `opened`
    Missing,       // no fd folder: the entry cannot be read
    NotADirectory, // fd is a plain file
};

struct FakeProcess {
    // Text and not a number, so that entries such as "self" and "14x" can be written too.
    std::string pid;
    std::optional<std::string> comm; // no comm file when none
    std::vector<std::string> opened; // link targets; kPort is the port, kMaster its master
    Fds fds = Fds::Links;
};

const std::string kPort = "<port>";
const std::string kMaster = "<master>";        // /dev/ptmx as the port's master
const std::string kOtherMaster = "<master+1>"; // /dev/ptmx as another terminal's master
constexpr long kSelf = 4242;

struct Case {
    const char* name;
    std::vector<FakeProcess> processes;
    std::vector<PortHolder> expected;
};

// The number that ends a slave's path: /dev/pts/7 gives 7. std::stol throws if the last part does
// not start with a number.
long PtyIndexOf(const std::string& slavePath)
{
    return std::stol(fs::path(slavePath).filename().string());
}

// Writes the processes as /proc shows them under root, with the port the
// pseudo-terminal slave at port.
void WriteTree(const fs::path& root, const std::vector<FakeProcess>& processes, const std::string& port)
{
    for (const FakeProcess& p : processes) {
        const fs::path dir = root / p.pid;
        fs::create_directories(dir);
        if (p.comm)
            std::ofstream(dir / "comm") << *p.comm << "\n";
        if (p.fds == Fds::NotADirectory)
            std::ofstream(dir / "fd") << "";
        if (p.fds != Fds::Links)
            continue;
        fs::create_directories(dir / "fd");
        fs::create_directories(dir / "fdinfo");
        for (std::size_t n = 0; n < p.opened.size(); ++n) {
            // Numbering starts after the three standard streams: opened[0] becomes fd/3.
            const std::string fd = std::to_string(n + 3);
            const std::string& target = p.opened[n];
            const bool master = target == kMaster || target == kOtherMaster;
            // A link may point at nothing, which is how the "/nonexistent/tty" case is made. Both
            // kinds of master link to the same /dev/ptmx, so only the tty-index line in fdinfo
            // tells them apart.
            fs::create_symlink(target == kPort ? port : master ? "/dev/ptmx" : target, dir / "fd" / fd);
            // With the port at /dev/pts/7, kMaster is written with index 7 and kOtherMaster with
            // 8.
            const long index = PtyIndexOf(port) + (target == kOtherMaster ? 1 : 0);
            std::ofstream(dir / "fdinfo" / fd) << "pos:\t0\nflags:\t02\nmnt_id:\t24\n"
                                               << (master ? "tty-index:\t" + std::to_string(index) + "\n" : "");
        }
    }
}

// Pids 3000 and 77 are listed out of order on purpose: sorted as text, "3000" would come first,
// but the expected order is by number.
const Case kCases[] = {
    {"nothing holds it", {{"100", "bash", {"/dev/null", "/dev/zero"}}, {"101", "ssh", {}}}, {}},
    {"one terminal program",
     {{"100", "bash", {"/dev/null"}}, {"812", "minicom", {"/dev/null", kPort}}},
     {{812, "minicom"}}},
    {"several, in pid order, each once",
     {{"3000", "screen", {kPort, kPort}}, {"77", "ModemManager", {"/dev/null", kPort}}, {"900", "cat", {"/dev/tty"}}},
     {{77, "ModemManager"}, {3000, "screen"}}},
    {"this process is left out", {{std::to_string(kSelf), "jtkz-upgrader", {kPort}}}, {}},
    {"the far end of the line is left out", {{"500", "zirsim", {kMaster, kPort}}}, {}},
    {"the master of another terminal is no far end", {{"600", "tmux", {kOtherMaster, kPort}}}, {{600, "tmux"}}},
    {"entries that cannot be read",
     {{"10", "noaccess", {}, Fds::Missing},
      {"11", "odd", {}, Fds::NotADirectory},
      {"12", "gone", {"/nonexistent/tty"}},
      {"13", std::nullopt, {kPort}},
      {"self", "self", {kPort}},
      {"14x", "notapid", {kPort}}},
     {{13, ""}}},
};

TEST(PortHolders, FoundInAProcTree)
{
    const Pty pty;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no process of an earlier case is found again.
        const TempDir proc;
        WriteTree(proc.Path(), c.processes, pty.SlavePath());
        EXPECT_EQ(FindPortHolders(pty.SlavePath(), kSelf, proc.Path().string()), c.expected);
    }
}

TEST(PortHolders, NoneForAPathThatIsNoDeviceOrAMissingTree)
{
    const Pty pty;
    const TempDir proc;
    // Pid 100 does hold the port here, so the empty results below come from the arguments and not
    // from an idle port.
    WriteTree(proc.Path(), {{"100", "bash", {kPort}}}, pty.SlavePath());
    EXPECT_TRUE(FindPortHolders("/nonexistent/ttyZIR9", kSelf, proc.Path().string()).empty());
    EXPECT_TRUE(FindPortHolders(proc.Path().string(), kSelf, proc.Path().string()).empty());
    EXPECT_TRUE(FindPortHolders(pty.SlavePath(), kSelf, (proc.Path() / "none").string()).empty());
}

TEST(PortHolders, DescribedByNameAndPid)
{
    // A holder without a name is described by its pid alone, with no brackets.
    EXPECT_EQ(DescribeHolders({}), "");
    EXPECT_EQ(DescribeHolders({{812, "ModemManager"}}), "ModemManager (pid 812)");
    EXPECT_EQ(DescribeHolders({{13, ""}, {3000, "screen"}}), "pid 13, screen (pid 3000)");
}

} // namespace
