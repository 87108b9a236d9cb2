// The system host's port listing, seen through a umockdev testbed: sysfs,
// the udev properties and the device nodes of umockdev/ports.umockdev replace
// the machine's own, so the listing holds exactly the ports described there.
//
// The test starts the testbed itself: run plainly, it runs this executable
// again under umockdev-run with the marker below set, and the inner run
// makes the assertions. umockdev's description files carry no comments, so
// the testbed is described here: a ZIR device whose CDC-ACM interface is
// ttyACM0, with the USB strings "ZIR" and "KZ Virtual COM Port", and an FTDI
// USB serial adapter on ttyUSB0 ("FTDI", "FT232R USB UART"). Each tty device
// carries the udev properties udev's usb_id gives it: ID_VENDOR and ID_MODEL
// hold the strings with their spaces as underscores.
#include "host/DeviceHost.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

void PrintTo(const HostPort& port, std::ostream* out)
{
    *out << '"' << port.friendlyName << "\" at " << port.id;
}

namespace {

using ::testing::FieldsAre;
using ::testing::UnorderedElementsAre;

constexpr char kInnerRun[] = "JTKZ_UMOCKDEV_INNER_RUN";

bool InsideTheTestbed()
{
    return qEnvironmentVariableIsSet(kInnerRun);
}

// Sanitizer runtimes want to come first among the loaded libraries; under
// umockdev-run its preload library does.
QProcessEnvironment InnerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInnerRun, "1");
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
    return env;
}

// Runs this very test inside a testbed made of `description`; fails with
// the inner run's output unless it passed.
void RunInsideTestbed(const char* description)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.setProcessEnvironment(InnerEnvironment());
    inner.start("umockdev-run", {"--device", description, "--", QCoreApplication::applicationFilePath(),
                                 QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(inner.waitForStarted(10000)) << "umockdev-run cannot start (" << inner.errorString().toStdString()
                                             << "); `. scripts/setup checks` installs the umockdev package";
    ASSERT_TRUE(inner.waitForFinished(120000)) << "the run inside the testbed did not end";
    const std::string output = inner.readAll().toStdString();
    ASSERT_EQ(inner.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(inner.exitCode(), 0) << output;
    // A filter that matched nothing would pass too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(LinuxHostPorts, ListsEachUsbSerialPortByItsUsbStringsAndDevicePath)
{
    if (!InsideTheTestbed()) {
        RunInsideTestbed(JTKZ_UMOCKDEV_PORTS);
        return;
    }
    ASSERT_TRUE(qEnvironmentVariableIsSet("UMOCKDEV_DIR")) << "not inside a umockdev testbed";
    const std::vector<HostPort> ports = MakeSystemHost()->ListPorts();
    EXPECT_THAT(ports, UnorderedElementsAre(FieldsAre("ZIR KZ Virtual COM Port (ttyACM0)", "/dev/ttyACM0"),
                                            FieldsAre("FTDI FT232R USB UART (ttyUSB0)", "/dev/ttyUSB0")));
}

} // namespace
