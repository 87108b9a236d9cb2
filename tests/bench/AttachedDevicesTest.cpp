#include "bench/AttachedDevices.h"
#include "firmware/TargetFamily.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedHost.h"
#include "sim/SimulatedTarget.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Reach = AttachedDevice::Reach;

AttachedDevice Port(std::string name, std::string path)
{
    return {Reach::Port, std::move(name), std::move(path), false, {}, {}, {}};
}

AttachedDevice Drive(std::string name, std::string path)
{
    return {Reach::Drive, std::move(name), std::move(path), false, {}, {}, {}};
}

// A port on Windows' in-box driver, named after its product string.
AttachedDevice InBoxPort(std::string name, std::string systemName, std::string path)
{
    AttachedDevice device = Port(std::move(name), std::move(path));
    device.systemName = std::move(systemName);
    return device;
}

const std::vector<AttachedDevice> kBench = {
    Port("ZIR Virtual Port (COM1)", "/dev/ttyACM0"),
    Port("ZIR Virtual Port (COM12)", "/dev/ttyACM1"),
    Port("ZIR Virtual Port (COM6)", "/dev/ttyACM2"),
    InBoxPort("ZIR Virtual Port (COM7)", "USB Serial Device (COM7)", "7"),
    Drive("/media/zir/ZIRBootload", "/media/zir/ZIRBootload"),
    Drive("/media/zir/ZIRBootload1", "/media/zir/ZIRBootload1"),
};

TEST(AttachedDevices, ChoiceMatchesWholeNameThenSystemNameThenPathThenOneNameContainingIt)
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
        {Reach::Port, "ZIR", std::nullopt, 4},
        // The port named after its product string: by that name, the name
        // Device Manager shows, its COM port or its number.
        {Reach::Port, "ZIR Virtual Port (COM7)", "7", 0},
        {Reach::Port, "USB Serial Device (COM7)", "7", 0},
        {Reach::Port, "COM7", "7", 0},
        {Reach::Port, "7", "7", 0},
        // Only a whole system name chooses: every port on that driver has one alike.
        {Reach::Port, "USB Serial Device", std::nullopt, 0},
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

// Listing asks every port in turn: each device's KZ1 mark is its own answer's,
// and the process's mark, which decides what an upgrade accepts, stays as it
// was whatever the devices said.
TEST(AttachedDevices, EachPortsKz1MarkIsItsOwnAnswersAndTheProcessMarkStays)
{
    using Reply = SimulatedTarget::Reply;
    struct Device {
        const char* name;
        Reply reply;
        bool kz1Marker;
        bool answered;
        std::optional<bool> kz1; // as listed
    };
    // A KZ1 first, so that a mark carried over would show on those after it.
    const Device bench[] = {
        {"ZIR A (COM3)", Reply::Normal, true, true, true},
        {"ZIR B (COM4)", Reply::Normal, false, true, false},
        {"ZIR C (COM5)", Reply::WrongMagic, true, false, std::nullopt},
        {"ZIR D (COM6)", Reply::Silent, false, false, std::nullopt},
    };
    FirmwareInfoBlock installed;
    const std::vector<std::uint8_t> image = BuildImage(ImageSpec{});
    std::copy_n(image.begin(), FirmwareInfoBlock::kSize, installed.bytes.begin());
    TempDir dir;
    // The answer is there when the reads begin even on a loaded machine.
    SimulatedHost host{dir.Path(), 1.0, std::chrono::milliseconds(300)};
    std::vector<std::unique_ptr<SimulatedTarget>> targets;
    for (const Device& d : bench) {
        SimulatedTarget::Options options;
        options.reply = d.reply;
        options.kz1Marker = d.kz1Marker;
        targets.push_back(std::make_unique<SimulatedTarget>(dir.Path(), d.name, installed, options));
    }
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "process marked as a KZ1" : "process not marked");
        g_kz1Target = marked;
        std::map<std::string, AttachedDevice> listed;
        for (AttachedDevice& d : FindAttachedDevices(host)) {
            ReadDeviceInfo(host, d);
            listed[d.name] = d;
        }
        EXPECT_EQ(g_kz1Target.load(), marked);
        ASSERT_EQ(listed.size(), std::size(bench));
        for (const Device& d : bench) {
            SCOPED_TRACE(d.name);
            EXPECT_EQ(listed[d.name].answered, d.answered);
            EXPECT_EQ(listed[d.name].kz1, d.kz1);
            if (d.answered) {
                EXPECT_EQ(listed[d.name].info.version, "1.0.5.2");
            }
        }
    }
    g_kz1Target = false;
}

} // namespace
