#include "cli/ChosenDeviceHost.h"
#include "cli/ConsoleOutput.h"
#include "cli/ProgressHost.h"
#include "support/RecordingHost.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

HostDrive Drive(const std::string& root)
{
    return {root, std::string("ZIRBootload"), 0, root, root};
}

std::vector<std::string> Roots(const std::vector<HostDrive>& drives)
{
    std::vector<std::string> roots;
    roots.reserve(drives.size());
    for (const HostDrive& d : drives)
        roots.push_back(d.root);
    return roots;
}

// Another device's drive stays hidden for the whole upgrade; a drive that
// comes later, wherever it is mounted, is listed.
TEST(ChosenDeviceHost, HidesOnlyTheDrivesItWasGiven)
{
    RecordingHost inner;
    inner.SetDrives({Drive("/media/zir/ZIRBootload"), Drive("/media/zir/ZIRBootload1")});
    inner.SetPorts({{"ZIR Virtual Port (COM5)", "/dev/ttyACM0"}});
    ChosenDeviceHost host(inner, {"/media/zir/ZIRBootload"});
    EXPECT_EQ(Roots(host.ListDrives()), (std::vector<std::string>{"/media/zir/ZIRBootload1"}));
    EXPECT_EQ(host.ListPorts().size(), 1u);

    inner.SetDrives({Drive("/media/zir/ZIRBootload"), Drive("/media/zir/ZIRBootload2")});
    EXPECT_EQ(Roots(host.ListDrives()), (std::vector<std::string>{"/media/zir/ZIRBootload2"}));

    host.Sleep(std::chrono::milliseconds(100));
    EXPECT_TRUE(host.SleepServing(std::chrono::milliseconds(8000), [] { return true; }));
    EXPECT_EQ(inner.Sleeps(), (std::vector<long long>{100, 8000}));
}

// A host that knows where each port and drive hangs on the USB tree.
class LocatingHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}
    std::string PortLocation(const PortId& port) override { return "usb 1-2 port " + port; }
    std::string DriveLocation(const HostDrive& drive) override { return "usb 1-2 drive " + drive.root; }
};

// Pairing a device's port with its drive goes through the decorators.
TEST(ChosenDeviceHost, DecoratorsPassTheUsbLocationOn)
{
    LocatingHost inner;
    ChosenDeviceHost chosen(inner, {"/media/other"});
    std::ostringstream out;
    ConsoleOutput console(out, out, ConsoleOutput::Mode::Pipe);
    ProgressHost progress(chosen, console);
    EXPECT_EQ(progress.PortLocation("/dev/ttyACM0"), "usb 1-2 port /dev/ttyACM0");
    EXPECT_EQ(progress.DriveLocation(Drive("/media/zir")), "usb 1-2 drive /media/zir");
}

} // namespace
