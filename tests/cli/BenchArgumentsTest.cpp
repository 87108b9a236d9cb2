// The command line of upgrade --all and of the copies it runs per device.
#include "cli/CliArguments.h"

#include <gtest/gtest.h>

namespace {

// A command line that has to be refused. The arguments begin at the command word, with no program
// name in front.
struct Refused {
    std::vector<std::string> args;
    // Looked for anywhere in the error, so rows can share a fragment such as "give one of them"
    // and the rest of the wording may change.
    std::string says;
};

TEST(BenchArguments, AllAndUsbLocationKeepToOneChoice)
{
    // Besides the conflicting choices, the rows cover an option given twice, an empty value, a
    // value handed to a plain switch, and a command that takes neither option.
    const Refused cases[] = {
        {{"upgrade", "a.bin", "--all", "--port", "COM5"}, "--all upgrades every device: it takes no --port"},
        {{"upgrade", "a.bin", "--all", "--drive", "/media/zir"}, "--all upgrades every device"},
        {{"upgrade", "a.bin", "--all", "--usb-location", "usb1/1-2"}, "--all upgrades every device"},
        {{"upgrade", "a.bin", "--usb-location", "usb1/1-2", "--port", "COM5"}, "give one of them"},
        {{"upgrade", "a.bin", "--usb-location", "usb1/1-2", "--drive", "/media/zir"}, "give one of them"},
        {{"upgrade", "a.bin", "--usb-location", "a", "--usb-location", "b"}, "--usb-location is given twice"},
        {{"upgrade", "a.bin", "--usb-location="}, "--usb-location needs a value that is not empty"},
        {{"upgrade", "a.bin", "--all", "--all"}, "--all is given twice"},
        {{"upgrade", "a.bin", "--all=yes"}, "--all takes no value"},
        {{"list", "--all"}, "list takes no --usb-location or --all"},
        {{"list", "--usb-location", "usb1/1-2"}, "list takes no --usb-location or --all"},
    };
    for (const Refused& c : cases) {
        const ParsedArguments parsed = ParseCliArguments(c.args, true);
        // A refusal must leave the options unset as well as give an error, so a caller can test
        // either.
        EXPECT_FALSE(parsed.options) << c.says;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }

    ParsedArguments p = ParseCliArguments({"upgrade", "KZ.BIN", "--all", "--yes", "--json"}, true);
    // Stops the test here, since the checks below dereference the options.
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->all);
    EXPECT_FALSE(p.options->usbLocation);
    // The location is joined with "=" here and must arrive whole, dot included; the rows above
    // also give it as a separate argument.
    p = ParseCliArguments({"upgrade", "KZ.BIN", "--usb-location=usb1/1-3.2", "--yes", "--json", "--host", "/tmp/h",
                           "--time-scale", "0.001"},
                          true);
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_FALSE(p.options->all);
    EXPECT_EQ(p.options->usbLocation, "usb1/1-3.2");
    EXPECT_FALSE(p.options->port);
}

TEST(BenchArguments, HelpTellsAllItsOutcomesAndExitStatuses)
{
    const std::string help = CliHelpText(false);
    // Only fragments are compared, so the help can be laid out anew while these promises stay in
    // it.
    for (const char* part :
         {"upgrade IMAGE --all [--yes] [--json]", "--usb-location LOC", "skipped (other family)", "{\"summary\": [",
          "With --all: 0 every upgrade verified, 1 at least one failed", "3 no device of the image's family"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

} // namespace
