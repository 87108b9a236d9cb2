#include "cli/AttachedDevices.h"

#include <gtest/gtest.h>

namespace {

using Reach = AttachedDevice::Reach;

AttachedDevice Port(std::string name, std::string path)
{
    return {Reach::Port, std::move(name), std::move(path), false, {}, {}};
}

AttachedDevice Drive(std::string name, std::string path)
{
    return {Reach::Drive, std::move(name), std::move(path), false, {}, {}};
}

const std::vector<AttachedDevice> kBench = {
    Port("ZIR Virtual Port (COM1)", "/dev/ttyACM0"),
    Port("ZIR Virtual Port (COM12)", "/dev/ttyACM1"),
    Port("ZIR Virtual Port (COM6)", "/dev/ttyACM2"),
    Drive("/media/zir/ZIRBootload", "/media/zir/ZIRBootload"),
    Drive("/media/zir/ZIRBootload1", "/media/zir/ZIRBootload1"),
};

TEST(AttachedDevices, ChoiceMatchesWholeNameThenPathThenOneNameContainingIt)
{
    struct Case {
        Reach reach;
        const char* wanted;
        std::optional<std::string> path; // of the match; none: no match
        std::size_t ambiguous;           // devices listed as matching
    };
    const Case cases[] = {
        // "COM1" is part of "COM12" too: the whole name decides.
        {Reach::Port, "ZIR Virtual Port (COM1)", "/dev/ttyACM0", 0},
        {Reach::Port, "/dev/ttyACM1", "/dev/ttyACM1", 0},
        {Reach::Port, "COM6", "/dev/ttyACM2", 0},
        {Reach::Port, "COM12", "/dev/ttyACM1", 0},
        {Reach::Port, "COM1", std::nullopt, 2},
        {Reach::Port, "ZIR", std::nullopt, 3},
        {Reach::Port, "COM9", std::nullopt, 0},
        // A port is never chosen by --drive, nor a drive by --port.
        {Reach::Drive, "/dev/ttyACM0", std::nullopt, 0},
        {Reach::Port, "/media/zir/ZIRBootload", std::nullopt, 0},
        {Reach::Drive, "/media/zir/ZIRBootload", "/media/zir/ZIRBootload", 0},
        {Reach::Drive, "/media/zir/ZIRBootload1/", "/media/zir/ZIRBootload1", 0},
        {Reach::Drive, "Bootload1", "/media/zir/ZIRBootload1", 0},
        {Reach::Drive, "Bootload", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        std::vector<AttachedDevice> ambiguous;
        const std::optional<AttachedDevice> match = MatchDevice(kBench, c.reach, c.wanted, &ambiguous);
        EXPECT_EQ(match ? std::optional<std::string>(match->path) : std::nullopt, c.path);
        EXPECT_EQ(ambiguous.size(), c.ambiguous);
    }
}

} // namespace
