/*
 * Checks that questions which otherwise need a window are answered from choices handed over
 * beforehand: a port name, an image path, a yes, and a function that reads a typed reply. A test
 * makes a Console, gives its output and a set of answers to a ConsoleModalUi, then compares the
 * returned values and, where something is shown, the text that reached the two string streams.
 */
#include "cli/ConsoleModalUi.h"
#include "cli/ConsoleOutput.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

const VersionInfo kFile{"2.1.0.7", "0x5A5A", "Dec  1 2026 09:30:00"};
const VersionInfo kTarget{"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"};

ConsoleModalUi::Answers Choosing(std::optional<std::string> port)
{
    ConsoleModalUi::Answers answers;
    answers.portName = std::move(port);
    answers.image = "x.bin";
    return answers;
}

// The order of the members matters: they are initialised from top to bottom, so both streams exist
// before output is given them, and they are destroyed only after it.
struct Console {
    std::ostringstream out;
    std::ostringstream notes;
    ConsoleOutput output{out, notes, ConsoleOutput::Mode::Pipe};
};

TEST(ConsoleModalUi, ChoosesThePortOfTheCommandLineByItsWholeName)
{
    Console c;
    // COM12 stands first on purpose. A search for the bare text COM1 would stop at index 0, while
    // the whole name, closing bracket included, matches only index 1.
    const std::vector<std::string> names = {"ZIR Virtual Port (COM12)", "ZIR Virtual Port (COM1)"};
    ConsoleModalUi ui(c.output, Choosing("ZIR Virtual Port (COM1)"));
    EXPECT_EQ(ui.ChoosePort(names), 1u);
    ConsoleModalUi gone(c.output, Choosing("ZIR Virtual Port (COM7)"));
    EXPECT_EQ(gone.ChoosePort(names), std::nullopt) << "a port gone since the choice is no port";
    // No port chosen gives the same empty result as a port that has gone, but the image path is
    // still answered.
    ConsoleModalUi drive(c.output, Choosing(std::nullopt));
    EXPECT_EQ(drive.ChoosePort(names), std::nullopt) << "the drive path";
    EXPECT_EQ(drive.ChooseImageFile(), "x.bin");
}

TEST(ConsoleModalUi, ComparisonIsShownAndConfirmedAsAnswered)
{
    struct Case {
        const char* name;
        bool yes;
        bool terminal;
        std::optional<std::string> typed;
        int expected;
    };
    // In the first row there is neither a terminal nor a typed reply, so the yes alone must be
    // enough. In the last row a "y" lies ready, but without a terminal it must not be read, and
    // the result is a cancel.
    const Case cases[] = {
        {"yes on the command line", true, false, std::nullopt, kIdOk},
        {"y typed", false, true, "y", kIdOk},
        {"yes typed", false, true, "yes", kIdOk},
        {"nothing typed", false, true, "", kIdCancel},
        {"n typed", false, true, "n", kIdCancel},
        {"something else typed", false, true, "sure", kIdCancel},
        {"end of input or an interrupt", false, true, std::nullopt, kIdCancel},
        {"no terminal", false, false, "y", kIdCancel},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Console c;
        int asked = 0;
        ConsoleModalUi::Answers answers{"ZIR Virtual Port (COM5)", "x.bin", k.yes, k.terminal, [&] {
                                            ++asked;
                                            return k.typed;
                                        }};
        ConsoleModalUi ui(c.output, answers);
        EXPECT_EQ(ui.CompareVersions(kFile, kTarget), k.expected);
        EXPECT_EQ(ui.Confirmed(), k.expected == kIdOk);
        // The reader runs exactly once when there is no yes and a terminal is present, and
        // otherwise not at all. A second call would make a user type the answer twice.
        EXPECT_EQ(asked, !k.yes && k.terminal ? 1 : 0);
        // A cancel because nobody could be asked returns the same kIdCancel as a typed "n";
        // Unasked is what tells the two apart.
        EXPECT_EQ(ui.Unasked(), !k.yes && !k.terminal);
        // Only the beginning of the output is compared, because the versions must be shown in
        // every case, whatever follows them.
        EXPECT_TRUE(c.out.str().starts_with("Selected File\n"
                                            "     Version:  2.1.0.7\n"
                                            "         CRC:  0x5A5A\n"
                                            "   Timestamp:  Dec  1 2026 09:30:00\n"
                                            "Target\n"
                                            "     Version:  1.0.5.2\n"
                                            "         CRC:  0x1A2B\n"
                                            "   Timestamp:  Jan 15 2024 10:20:30\n"))
            << c.out.str();
        if (!k.yes && !k.terminal) {
            EXPECT_NE(c.notes.str().find("--yes"), std::string::npos) << c.notes.str();
        }
    }
}

TEST(ConsoleModalUi, BoxIsOneLineWithItsCaption)
{
    Console c;
    ConsoleModalUi ui(c.output, Choosing(std::nullopt));
    EXPECT_EQ(ui.MessageBox("Unable to obtain version information from the target.", std::string("JtKzUpgrader Error"),
                            0x90, nullptr),
              kIdOk);
    // Without a caption of its own the box gets "JtKzUpgrader" in front, as the second expected
    // line shows.
    ui.MessageBox("Upgrading device mapped to drive E", std::nullopt, 0, nullptr);
    EXPECT_EQ(c.out.str(), "JtKzUpgrader Error: Unable to obtain version information from the target.\n"
                           "JtKzUpgrader: Upgrading device mapped to drive E\n");
}

} // namespace
