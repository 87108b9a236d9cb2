// The system host's port listing, seen through a umockdev testbed: sysfs,
// the udev properties and the device nodes of umockdev/ports.umockdev replace
// the machine's own, so the listing holds exactly the ports described there.
//
// The test starts the testbed itself (see UmockdevRun.h). umockdev's
// description files carry no comments, so the testbed is described here: a ZIR device whose CDC-ACM interface is
// ttyACM0, with the USB strings "ZIR" and "KZ Virtual COM Port", and an FTDI
// USB serial adapter on ttyUSB0 ("FTDI", "FT232R USB UART"). Each tty device
// carries the udev properties udev's usb_id gives it: ID_VENDOR and ID_MODEL
// hold the strings with their spaces as underscores.
#include "host/DeviceHost.h"

#include "UmockdevRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

void PrintTo(const HostPort& port, std::ostream* out)
{
    *out << '"' << port.friendlyName << "\" at " << port.id;
}

namespace {

using ::testing::FieldsAre;
using ::testing::UnorderedElementsAre;

TEST(LinuxHostPorts, ListsEachUsbSerialPortByItsUsbStringsAndDevicePath)
{
    if (!InsideUmockdevTestbed()) {
        RunInsideUmockdevTestbed(JTKZ_UMOCKDEV_PORTS);
        return;
    }
    ASSERT_TRUE(qEnvironmentVariableIsSet("UMOCKDEV_DIR")) << "not inside a umockdev testbed";
    const std::vector<HostPort> ports = MakeSystemHost()->ListPorts();
    EXPECT_THAT(ports, UnorderedElementsAre(FieldsAre("ZIR KZ Virtual COM Port (ttyACM0)", "/dev/ttyACM0", ""),
                                            FieldsAre("FTDI FT232R USB UART (ttyUSB0)", "/dev/ttyUSB0", "")));
}

} // namespace
