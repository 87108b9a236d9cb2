#include "cli/LocatedHost.h"
#include "cli/ChosenDeviceHost.h"
#include "cli/ConsoleOutput.h"
#include "cli/ProgressHost.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// A bench whose ports and drives hang where the test says.
class PlacedHost final : public DeviceHost {
public:
    std::vector<HostPort> ports;
    std::vector<HostDrive> drives;
    std::map<std::string, std::string> at; // port id or drive root -> location
    std::vector<std::string> mounts;       // "label" or "label@location", as asked

    std::vector<HostPort> ListPorts() override { return ports; }
    std::vector<HostDrive> ListDrives() override { return drives; }
    void Sleep(std::chrono::milliseconds) override {}
    std::string PortLocation(const PortId& port) override { return Find(port); }
    std::string DriveLocation(const HostDrive& drive) override { return Find(drive.root); }
    DriveMount MountDrive(const std::string& label) override
    {
        mounts.push_back(label);
        return {DriveMount::Outcome::Mounted, "/media/any"};
    }
    DriveMount MountDriveAt(const std::string& label, const std::string& usbLocation) override
    {
        mounts.push_back(label + "@" + usbLocation);
        return {DriveMount::Outcome::Mounted, "/media/" + usbLocation};
    }

private:
    std::string Find(const std::string& key) const
    {
        const auto it = at.find(key);
        return it == at.end() ? std::string() : it->second;
    }
};

PlacedHost Bench()
{
    PlacedHost host;
    host.ports = {{"ZIR Port (COM5)", "/dev/ttyACM0"},
                  {"ZIR Port (COM6)", "/dev/ttyACM1"},
                  {"ZIR Port (COM7)", "/dev/ttyACM2"},
                  {"Modem", "/dev/ttyS0"}};
    host.drives = {{"/media/E", "ZIRBootload", 0, "/media/E", "E"},
                   {"/media/F", "ZIRBootload", 0, "/media/F", "F"},
                   {"/media/G", "ZIRBootload", 0, "/media/G", "G"}};
    host.at = {{"/dev/ttyACM0", "usb1/1-2"},
               {"/dev/ttyACM1", "usb1/1-3"},
               {"/dev/ttyACM2", "usb1/1-3.1"}, // behind a hub on the other device's port: another place
               {"/media/E", "usb1/1-2"},
               {"/media/F", "usb1/1-3"}};
    return host;
}

struct LocatedCase {
    const char* name;
    std::string location;
    std::vector<std::string> ports; // ids listed
    std::vector<std::string> drives;
};

TEST(LocatedHost, ListsOnlyWhatHangsAtItsLocation)
{
    const LocatedCase cases[] = {
        {"the device's port and drive", "usb1/1-2", {"/dev/ttyACM0"}, {"/media/E"}},
        {"a place that is a prefix of another is not it", "usb1/1-3", {"/dev/ttyACM1"}, {"/media/F"}},
        {"the device behind the hub", "usb1/1-3.1", {"/dev/ttyACM2"}, {}},
        {"nothing hangs there", "usb2/2-1", {}, {}},
        // A port or drive the host cannot place belongs to no location.
        {"an empty location", "", {}, {}},
    };
    for (const LocatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedHost inner = Bench();
        LocatedHost host(inner, c.location);
        std::vector<std::string> ports;
        for (const HostPort& p : host.ListPorts())
            ports.push_back(p.id);
        std::vector<std::string> drives;
        for (const HostDrive& d : host.ListDrives())
            drives.push_back(d.root);
        EXPECT_EQ(ports, c.ports);
        EXPECT_EQ(drives, c.drives);
    }
}

// A copy at work beside others asks for its own drive only; one that
// belongs nowhere mounts nothing, as it lists nothing.
TEST(LocatedHost, MountsOnlyADriveAtItsLocation)
{
    const struct {
        std::string location;
        DriveMount::Outcome outcome;
        std::vector<std::string> asked;
    } cases[] = {
        {"usb1/1-3", DriveMount::Outcome::Mounted, {"ZIRBootload@usb1/1-3"}},
        {"", DriveMount::Outcome::NoSuchDrive, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        PlacedHost inner = Bench();
        std::ostringstream sink;
        ConsoleOutput out(sink, sink, ConsoleOutput::Mode::Pipe);
        LocatedHost located(inner, c.location);
        // As the copy stacks its decorators.
        ProgressHost progress(located, out);
        EXPECT_EQ(progress.MountDrive("ZIRBootload").outcome, c.outcome);
        EXPECT_EQ(inner.mounts, c.asked);
    }
}

// The bench upgrade pairs ports and drives through whichever decorators
// stand between it and the host.
TEST(LocatedHost, EveryDecoratorTellsTheInnerHostsLocations)
{
    PlacedHost inner = Bench();
    std::ostringstream sink;
    ConsoleOutput out(sink, sink, ConsoleOutput::Mode::Pipe);
    ChosenDeviceHost chosen(inner, {"/media/E"});
    ProgressHost progress(inner, out);
    LocatedHost located(inner, "usb1/1-3");
    for (DeviceHost* host : std::initializer_list<DeviceHost*>{&chosen, &progress, &located}) {
        EXPECT_EQ(host->PortLocation("/dev/ttyACM1"), "usb1/1-3");
        EXPECT_EQ(host->DriveLocation(inner.drives[0]), "usb1/1-2");
        EXPECT_EQ(host->PortLocation("/dev/ttyS0"), "");
    }
}

} // namespace
