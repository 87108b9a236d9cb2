// A ZIR device's reset as the system host sees it, in a umockdev testbed
// that this test builds and changes while it runs: the device's CDC-ACM port
// is listed by its USB strings, answers the information request through the
// host's own serial port code, takes the reset, goes away with the "remove"
// uevent a real reset causes, and comes back with "add" and the new
// firmware's block. umockdev backs the port's device node with a
// pseudo-terminal whose far end this test plays.
//
// The testbed lives in this process, so the test runs itself again under
// umockdev-wrapper, whose preload library shows the testbed to the host in
// place of the machine's sysfs and /dev; the inner run makes the assertions.
#include "device/TargetProtocol.h"
#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include "../device/DeviceFixtures.h"
#include "UmockdevRun.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr char kUsbDevice[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
constexpr char kUsbInterface[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";

// The device as udev describes it while its application runs: the USB
// device, its CDC-ACM interface and the interface's tty, here ttyACM0. The
// tty has no node contents, so umockdev makes it a pseudo-terminal.
constexpr char kRunningDevice[] = R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0
N: ttyACM0
E: DEVNAME=/dev/ttyACM0
E: MAJOR=166
E: MINOR=0
E: SUBSYSTEM=tty
E: ID_BUS=usb
E: ID_VENDOR=ZIR
E: ID_VENDOR_ENC=ZIR
E: ID_MODEL=KZ_Virtual_COM_Port
E: ID_MODEL_ENC=KZ\x20Virtual\x20COM\x20Port
E: ID_SERIAL=ZIR_KZ_Virtual_COM_Port
E: ID_USB_DRIVER=cdc_acm
E: ID_USB_INTERFACE_NUM=00
A: dev=166:0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
E: DEVTYPE=usb_interface
E: DRIVER=cdc_acm
E: SUBSYSTEM=usb
A: bInterfaceClass=02
A: bInterfaceNumber=00

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
E: ID_VENDOR=ZIR
E: ID_MODEL=KZ_Virtual_COM_Port
A: idVendor=1209
A: idProduct=2a5a
A: manufacturer=ZIR
A: product=KZ Virtual COM Port
A: serial=KZ0042
)";

// The same device whose port the kernel named `tty`: a port that is still
// open when its device leaves keeps its name, so the device comes back under
// the next one.
std::string RunningDevice(const std::string& tty)
{
    std::string description = kRunningDevice;
    const std::string named = "ttyACM0";
    for (std::size_t at = 0; (at = description.find(named, at)) != std::string::npos; at += tty.size())
        description.replace(at, named.size(), tty);
    return description;
}

std::string PortNode(const std::string& tty)
{
    return "/dev/" + tty;
}

std::string PortDevice(const std::string& tty)
{
    return std::string(kUsbInterface) + "/tty/" + tty;
}

// Runs this very test under umockdev-wrapper, which only preloads umockdev:
// the test makes its testbed itself.
void RunUnderWrapper()
{
    QProcessEnvironment env = UmockdevInnerEnvironment();
    const QString tsan = env.value("TSAN_OPTIONS");
    env.insert("TSAN_OPTIONS", (tsan.isEmpty() ? "" : tsan + ":") + "suppressions=" JTKZ_UMOCKDEV_TSAN_SUPPRESSIONS);
    RunThisTestUnder("umockdev-wrapper", {}, env);
}

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The tty driver's part: umockdev hands each ioctl on the port to a handler
// rather than to the pseudo-terminal behind it, so the line settings, the
// exclusive open and the flushes are carried out on that terminal, as the
// driver of a real port would.
gboolean PassIoctlToTerminal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
{
    int error = 0;
    const int result = umockdev_ioctl_client_execute(client, &error, nullptr);
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

// A testbed of this process; its directory goes with it.
class Testbed {
public:
    Testbed()
        : m_testbed(umockdev_testbed_new()),
          m_ioctls(static_cast<UMockdevIoctlBase*>(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr)))
    {
        g_signal_connect(m_ioctls.get(), "handle-ioctl", G_CALLBACK(PassIoctlToTerminal), nullptr);
    }

    // Plugs the device in with its port named `tty` and announces it.
    bool Attach(const std::string& tty)
    {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(Bed(), RunningDevice(tty).c_str(), &error) ||
            !umockdev_testbed_attach_ioctl(Bed(), PortNode(tty).c_str(), m_ioctls.get(), &error)) {
            ADD_FAILURE() << "umockdev refused the device: " << error->message;
            g_error_free(error);
            return false;
        }
        umockdev_testbed_uevent(Bed(), PortDevice(tty).c_str(), "add");
        return true;
    }

    // What the kernel does when the device leaves the bus: the uevent of its
    // port first, then the devices go, each by itself, as umockdev removes a
    // device's bus link but not those of the devices beneath it.
    void Detach(const std::string& tty)
    {
        umockdev_testbed_uevent(Bed(), PortDevice(tty).c_str(), "remove");
        umockdev_testbed_detach_ioctl(Bed(), PortNode(tty).c_str(), nullptr);
        umockdev_testbed_remove_device(Bed(), PortDevice(tty).c_str());
        umockdev_testbed_remove_device(Bed(), kUsbInterface);
        umockdev_testbed_remove_device(Bed(), kUsbDevice);
    }

    // The device's end of the port's pseudo-terminal; the testbed owns it.
    int DeviceEnd(const std::string& tty) { return umockdev_testbed_get_dev_fd(Bed(), PortNode(tty).c_str()); }

private:
    UMockdevTestbed* Bed() { return m_testbed.get(); }

    std::unique_ptr<UMockdevTestbed, ObjectDeleter> m_testbed;
    std::unique_ptr<UMockdevIoctlBase, ObjectDeleter> m_ioctls;
};

// The running application on the device's end of the line: answers each
// information request with its block and counts the resets.
class DeviceApplication {
public:
    DeviceApplication(int deviceEnd, const FirmwareInfoBlock& block)
        : m_fd(deviceEnd), m_block(block), m_thread([this] { Serve(); })
    {
    }
    ~DeviceApplication()
    {
        m_stop = true;
        m_thread.join();
    }
    DeviceApplication(const DeviceApplication&) = delete;
    DeviceApplication& operator=(const DeviceApplication&) = delete;

    int Resets() const { return m_resets; }
    int Requests() const { return m_requests; }

private:
    void Serve()
    {
        std::vector<std::uint8_t> received;
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 5) <= 0 || !(pfd.revents & POLLIN))
                continue;
            std::uint8_t chunk[256];
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            received.insert(received.end(), chunk, chunk + n);
            TakeFrames(received);
        }
    }

    void TakeFrames(std::vector<std::uint8_t>& received)
    {
        for (;;) {
            if (StartsWith(received, kInfoRequestFrame)) {
                received.erase(received.begin(), received.begin() + kInfoRequestFrame.size());
                ++m_requests;
                Answer();
            } else if (StartsWith(received, kResetFrame)) {
                received.erase(received.begin(), received.begin() + kResetFrame.size());
                ++m_resets;
            } else {
                return;
            }
        }
    }

    template <std::size_t N>
    static bool StartsWith(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, N>& frame)
    {
        return bytes.size() >= N && std::equal(frame.begin(), frame.end(), bytes.begin());
    }

    void Answer()
    {
        std::vector<std::uint8_t> answer{'U', 'W', 'E', 0x00, 0x00, 0x40, 0x00, 0x00, 0x40};
        answer.insert(answer.end(), m_block.bytes.begin(), m_block.bytes.end());
        ASSERT_EQ(write(m_fd, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    }

    const int m_fd;
    const FirmwareInfoBlock m_block;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_resets{0};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// Polls the system host until `done` holds; umockdev shows a change at once,
// the bound only keeps a fault from hanging the run.
template <typename Done> bool Eventually(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(LinuxHostReset, DeviceAnswersTakesTheResetLeavesAndComesBackWithItsNewFirmware)
{
    if (!InsideUmockdevTestbed()) {
        RunUnderWrapper();
        return;
    }
    Testbed testbed;
    ASSERT_TRUE(umockdev_in_mock_environment()) << "not under umockdev-wrapper";
    ASSERT_TRUE(testbed.Attach("ttyACM0"));
    const std::unique_ptr<DeviceHost> host = MakeSystemHost();

    // Running the old firmware: listed, asked, reset.
    ASSERT_EQ(ListTargetPorts(*host), std::vector<PortId>{"/dev/ttyACM0"});
    {
        DeviceApplication application(testbed.DeviceEnd("ttyACM0"), MakeBlock(1, 2, 0xBEEF));
        VersionInfo info;
        std::string trouble;
        ASSERT_TRUE(QueryTargetInfo(*host, "/dev/ttyACM0", info, &trouble)) << trouble;
        EXPECT_EQ(trouble, "");
        EXPECT_EQ(info, (VersionInfo{"1.2.0.7", "0xBEEF", "Mar 14 2024 09:26:53"}));
        ResetTarget(*host, "/dev/ttyACM0");
        ASSERT_TRUE(Eventually([&] { return application.Resets() > 0; })) << "the reset frame never arrived";
        EXPECT_EQ(application.Resets(), 1);
        EXPECT_EQ(application.Requests(), 1);
    }

    // Restarting into its bootloader: the port is gone, nothing answers.
    testbed.Detach("ttyACM0");
    ASSERT_TRUE(Eventually([&] { return ListTargetPorts(*host).empty(); }));
    const std::vector<PortId> before = ListTargetPorts(*host);
    VersionInfo none;
    EXPECT_EQ(ProbeNewTarget(*host, before, none), TargetAnswer::None);

    // Back with the new firmware under another name: the port is new since
    // the reset and answers with the new block.
    ASSERT_TRUE(testbed.Attach("ttyACM1"));
    DeviceApplication upgraded(testbed.DeviceEnd("ttyACM1"), MakeBlock(1, 3, 0x1234));
    ASSERT_EQ(ListTargetPorts(*host), std::vector<PortId>{"/dev/ttyACM1"});
    VersionInfo info;
    ASSERT_EQ(ProbeNewTarget(*host, before, info), TargetAnswer::Answered);
    EXPECT_EQ(info, (VersionInfo{"1.3.0.7", "0x1234", "Mar 14 2024 09:26:53"}));
    EXPECT_EQ(upgraded.Resets(), 0);
}

} // namespace
