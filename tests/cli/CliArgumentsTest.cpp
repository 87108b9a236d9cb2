/*
 * Runs the command line parser on argument lists held in memory and checks the two things it can
 * give back: filled options, or no options and an error text. The lists go through one helper that
 * also says whether the build knows simulated hosts, so both kinds of build are covered by one
 * test program. The tests share no state and can run in any order. The last ones hold the help
 * text against the parser's own option table, so that an option added to one and not to the other
 * makes them fail.
 */
#include "cli/CliArguments.h"

#include <gtest/gtest.h>

namespace {

// The list starts at the first real argument, without the program's name: an empty list is a line
// with no command. Host folders are on by default, so --host and --time-scale are known unless a
// case turns them off.
ParsedArguments Parse(const std::vector<std::string>& args, bool hostFolders = true)
{
    return ParseCliArguments(args, hostFolders);
}

struct UsageErrorCase {
    std::vector<std::string> args;
    std::string says; // part of the message
    // Stands last so that a row can leave it out and keep true.
    bool hostFolders = true;
};

TEST(CliArguments, EveryUsageErrorIsRefusedWithItsReason)
{
    // Each text is long enough to tell the expected error from its neighbours, so a row fails if
    // the line is refused for another reason. Some rows sit at an edge: "--last 0" is just below
    // the first valid number, and 99999999999999999999 is more than 64 bits hold
    // (18446744073709551615), so it must be refused and not wrap round to a valid count. "--last
    // -3" quotes -3 in its message: the word after the option is its value even with a dash in
    // front.
    const UsageErrorCase cases[] = {
        {{}, "command is missing"},
        {{"--json"}, "command is missing"},
        {{"flash"}, "unknown command \"flash\""},
        {{"list", "extra"}, "list takes no argument"},
        {{"list", "--drive", "E"}, "list takes no --drive"},
        {{"list", "--yes"}, "list takes no --drive or --yes"},
        {{"list", "--colour"}, "unknown option --colour"},
        {{"list", "--json", "--json"}, "--json is given twice"},
        {{"list", "--json=yes"}, "--json takes no value"},
        {{"upgrade"}, "upgrade needs the image file"},
        {{"upgrade", "a.bin", "b.bin"}, "not also \"b.bin\""},
        {{"upgrade", "a.bin", "--port"}, "--port needs a value"},
        {{"upgrade", "a.bin", "--port="}, "--port needs a value that is not empty"},
        {{"upgrade", "a.bin", "--drive", ""}, "--drive needs a value that is not empty"},
        {{"upgrade", "a.bin", "--port", "COM5", "--port", "COM6"}, "--port is given twice"},
        {{"upgrade", "a.bin", "--port", "COM5", "--drive", "/media/zir"}, "give one of them"},
        {{"upgrade", "a.bin", "--yes", "-y"}, "--yes is given twice"},
        {{"upgrade", "", "--yes"}, "image file's name is empty"},
        {{"upgrade", "a.bin", "--host"}, "--host needs a value"},
        {{"upgrade", "a.bin", "--host", "/tmp/h", "--time-scale", "fast"}, "--time-scale takes a number"},
        {{"list", "--host", "/tmp/h", "--time-scale", "-1"}, "--time-scale takes a number"},
        {{"list", "--host", "/tmp/h", "--time-scale", "1001"}, "--time-scale takes a number"},
        {{"list", "--host", "/tmp/h", "--time-scale", "nan"}, "--time-scale takes a number"},
        {{"list", "--host=/tmp/h", "--time-scale=0.1", "--time-scale=0.2"}, "--time-scale is given twice"},
        {{"list", "--time-scale", "0.1"}, "--time-scale applies to a --host folder only"},
        {{"list", "--ports", "--json"}, "list takes --ports or --json, not both"},
        {{"list", "--ports", "--port", "COM5"}, "list --ports names every port: it takes no --port"},
        {{"list", "--ports=yes"}, "--ports takes no value"},
        {{"upgrade", "a.bin", "--ports"}, "upgrade takes no --ports"},
        {{"history", "extra"}, "history takes no argument, not \"extra\""},
        {{"history", "--port", "COM5"}, "history takes --json, --last, --device and --show only"},
        {{"history", "--yes"}, "history takes --json, --last, --device and --show only"},
        {{"history", "--host", "/tmp/h"}, "it takes no --host"},
        {{"history", "--last", "0"}, "--last takes a number from 1 up, not \"0\""},
        {{"history", "--last", "-3"}, "--last takes a number from 1 up, not \"-3\""},
        {{"history", "--last=3x"}, "--last takes a number from 1 up"},
        {{"history", "--last", "99999999999999999999"}, "--last takes a number from 1 up"},
        {{"history", "--show", "2", "--last", "3"}, "history --show N shows one upgrade"},
        {{"history", "--show", "2", "--device", "COM5"}, "history --show N shows one upgrade"},
        {{"history", "--device", "COM5", "--device", "COM6"}, "--device is given twice"},
        {{"list", "--last", "3"}, "list takes no --last, --device or --show"},
        {{"upgrade", "a.bin", "--show", "1"}, "upgrade takes no --last, --device or --show"},
        // A build without simulated hosts knows neither option.
        {{"list", "--host", "/tmp/h"}, "unknown option --host", false},
        {{"list", "--time-scale", "1"}, "unknown option --time-scale", false},
    };
    for (const UsageErrorCase& c : cases) {
        std::string line;
        // The brackets make an empty argument visible: the row with an empty image name is traced
        // as [upgrade] [] [--yes].
        for (const std::string& a : c.args)
            line += "[" + a + "] ";
        SCOPED_TRACE(line);
        const ParsedArguments parsed = Parse(c.args, c.hostFolders);
        // A refused line gives no options at all, so a caller can't go on with half of them. Both
        // checks are EXPECT, so one bad row doesn't hide the rows after it.
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

TEST(CliArguments, CommandsAndOptionsAreRead)
{
    ParsedArguments p = Parse({"list"});
    // ASSERT and not EXPECT: the lines below dereference the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.options->command, CliCommand::List);
    EXPECT_FALSE(p.options->json);

    // An option may stand before the command, and a value may follow as the next argument or after
    // an equals sign.
    p = Parse({"--json", "list", "--host", "/tmp/h", "--time-scale=0.02"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->json);
    EXPECT_EQ(p.options->host, "/tmp/h");
    EXPECT_DOUBLE_EQ(p.options->timeScale, 0.02);

    p = Parse({"list", "--port", "COM6", "--json"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::List);
    EXPECT_EQ(p.options->port, "COM6");

    // The port's name holds spaces and brackets but is one argument, and must come through
    // unchanged.
    p = Parse({"upgrade", "KZ.BIN", "--port", "ZIR Virtual Port (COM5)", "-y", "--json"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Upgrade);
    EXPECT_EQ(p.options->image, "KZ.BIN");
    EXPECT_EQ(p.options->port, "ZIR Virtual Port (COM5)");
    // The optional stays empty when the option is absent. An empty value can't be mistaken for
    // that, as the parser refuses it.
    EXPECT_FALSE(p.options->drive);
    EXPECT_TRUE(p.options->yes);
    EXPECT_TRUE(p.options->json);

    p = Parse({"history", "--last", "5", "--device=COM5", "--json"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::History);
    EXPECT_EQ(p.options->last, 5u);
    EXPECT_EQ(p.options->device, "COM5");
    EXPECT_FALSE(p.options->show);
    EXPECT_TRUE(p.options->json);
    p = Parse({"history", "--show", "12"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->show, 12u);

    // After "--" a name that starts with a dash is the image.
    p = Parse({"upgrade", "--drive=/media/zir/", "--", "-new.bin"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->image, "-new.bin");
    // The slash at the end is kept: the parser hands the path on as typed.
    EXPECT_EQ(p.options->drive, "/media/zir/");
    EXPECT_FALSE(p.options->yes);
}

TEST(CliArguments, HelpWinsOverEverythingElseAndVersionOverTheRest)
{
    struct Case {
        std::vector<std::string> args;
        CliCommand command;
    };
    // Several rows would be usage errors without the help or version option, such as upgrade with
    // no image. In the row with both, --help comes second and still wins, so the order on the line
    // doesn't decide.
    const Case cases[] = {
        {{"--help"}, CliCommand::Help},
        {{"-h"}, CliCommand::Help},
        {{"help"}, CliCommand::Help},
        {{"upgrade", "--help"}, CliCommand::Help},
        {{"list", "--port", "x", "-h"}, CliCommand::Help},
        {{"--version", "--help"}, CliCommand::Help},
        {{"--version"}, CliCommand::Version},
        {{"upgrade", "--version"}, CliCommand::Version},
        {{"list", "--port", "x", "--version"}, CliCommand::Version},
    };
    for (const Case& c : cases) {
        const ParsedArguments p = Parse(c.args);
        ASSERT_TRUE(p.options) << p.error;
        EXPECT_EQ(p.options->command, c.command) << c.args.back();
    }
}

TEST(CliArguments, ListCanNameThePortsOnly)
{
    const ParsedArguments p = Parse({"list", "--ports", "--host", "/tmp/h"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::List);
    EXPECT_TRUE(p.options->portNames);
    // The contrast to the check above: a plain list must leave the flag off.
    EXPECT_FALSE(Parse({"list"}).options->portNames);
}

// The shell's completion offers the options --help names: each option the
// parser knows is named there at the start of a line, and is known.
TEST(CliArguments, HelpNamesEveryOptionTheParserKnows)
{
    // Both builds are checked, as the help text and the parser each take the switch and could
    // disagree in one of them.
    for (const bool hostFolders : {true, false}) {
        const std::string help = CliHelpText(hostFolders);
        for (const CliOption& o : KnownCliOptions()) {
            const std::string name(o.name);
            SCOPED_TRACE(name + (hostFolders ? " with host folders" : " without"));
            // The line break and two spaces tie the match to the start of a help line, so a
            // mention in running text doesn't count. The space after an option with a value keeps
            // --port from being found in --ports. An option without a value gets none, because a
            // comma and its short name may follow, as in "--yes, -y".
            const bool named = help.find("\n  " + name + (o.takesValue ? " " : "")) != std::string::npos;
            EXPECT_EQ(named, hostFolders || !o.hostFolders);
            if (!o.shortName.empty()) {
                EXPECT_NE(help.find("\n  " + name + ", " + std::string(o.shortName) + " "), std::string::npos);
            }
            // Many options don't belong to history and are refused with another message. That is
            // fine here: the check below looks for "unknown option" alone.
            std::vector<std::string> args = {"history", name};
            // Without a value the parser could complain about that instead.
            if (o.takesValue)
                args.emplace_back("1");
            const ParsedArguments p = Parse(args, hostFolders);
            EXPECT_EQ(p.error.find("unknown option") != std::string::npos, !hostFolders && o.hostFolders) << p.error;
        }
    }
}

TEST(CliArguments, HelpNamesEveryCommandAndExitStatus)
{
    const std::string help = CliHelpText(true);
    // The exit statuses are searched with their line break and spaces, since a bare 0 or 1 would
    // match digits elsewhere.
    for (const char* part :
         {"list", "upgrade IMAGE", "history", "--show N", "upgrades.jsonl", "--port NAME", "--drive PATH", "--host DIR",
          "--time-scale F", "--version", "cannot be read", "\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  64 "})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(CliHelpText(false).find("--host"), std::string::npos);
}

} // namespace
