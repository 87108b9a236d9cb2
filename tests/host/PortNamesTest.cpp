/*
 * Table tests for two text functions: one reads the COM number out of a port's friendly name, the
 * other builds such a name from two USB strings and a port name.
 */
#include "host/PortNames.h"

#include <gtest/gtest.h>

namespace {

// No value and 0 are different results: "(COMx)" is a COM port whose digits read as 0, while
// "(CO)" or a missing ")" gives nothing. In "ZIR Port (COM4) (rev 2)" the last group is "(rev 2)",
// so COM4 is not seen.
TEST(ComNumberOfFriendlyName, FollowsTheLastParentheses)
{
    struct Case {
        const char* name;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {"ZIR Virtual Port (COM5)", 5},
        {"Communications Port (COM1)", 1},
        {"ZIR Port (COM12)", 12},
        {"ZIR Port (COM 7)", 7}, // atoi skips the blank
        {"ZIR Port (COMx)", 0},  // no digits
        {"ZIR Port (COM)", 0},
        {"ZIR Port (com4)", std::nullopt},
        {"zir Port (COM4)", 4}, // listed; the "ZIR" filter drops it later
        {"ZIR Port (COM4) (rev 2)", std::nullopt},
        {"ZIR Port (CO)", std::nullopt},
        {"ZIR Port (COM4", std::nullopt},
        {"COM9)", 9}, // no "(": the text from the start
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComNumberOfFriendlyName(c.name), c.number);
    }
}

TEST(FriendlyNameOf, JoinsTheUsbStringsAndThePortName)
{
    struct Case {
        const char* manufacturer;
        const char* description;
        const char* expected;
    };
    // An empty string leaves no stray blank behind, and two equal strings are written once.
    const Case cases[] = {
        {"ZIR", "KZ Virtual COM Port", "ZIR KZ Virtual COM Port (ttyACM0)"},
        {"", "ZIR KZ Virtual COM Port", "ZIR KZ Virtual COM Port (ttyACM0)"},
        {"ZIR", "", "ZIR (ttyACM0)"},
        {"ZIR", "ZIR", "ZIR (ttyACM0)"},
        {"", "", "(ttyACM0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FriendlyNameOf(c.manufacturer, c.description, "ttyACM0"), c.expected);
    }
}

} // namespace
