/*
 * Compares the quoting of single arguments, and of a program joined with its arguments, with the
 * exact text a Windows command line should hold.
 */
#include "process/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

// Each quoted form is what the C runtime splits back into the argument.
const QuoteCase kQuoteCases[] = {
    {"upgrade", "upgrade"},
    {"", R"("")"},
    {"ZIR Virtual Port (COM5)", R"q("ZIR Virtual Port (COM5)")q"},
    {"tab\there", "\"tab\there\""},
    {R"(C:\images\KZ.BIN)", R"(C:\images\KZ.BIN)"},
    {R"(C:\My Images\)", R"("C:\My Images\\")"},
    {R"(C:\My Images\\)", R"("C:\My Images\\\\")"},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(")", R"("\"")"},
    {R"(a\\b c)", R"("a\\b c")"},
    {"Größe", "Größe"},
};

TEST(WindowsCommandLineTest, QuotesEachArgumentSoThatTheRuntimeSplitsItBack)
{
    for (const QuoteCase& c : kQuoteCases)
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << "argument: " << c.argument;
}

TEST(WindowsCommandLineTest, LineHasTheProgramInQuotesThenTheArguments)
{
    EXPECT_EQ(WindowsCommandLine(R"(C:\Program Files\cli.exe)", {"upgrade", "my image.bin", "--yes"}),
              R"("C:\Program Files\cli.exe" upgrade "my image.bin" --yes)");
    // The program is quoted even without a space in it, unlike an argument, and an empty list adds
    // no trailing space.
    EXPECT_EQ(WindowsCommandLine("cli.exe", {}), "\"cli.exe\"");
}

} // namespace
