// Mounting a drive nobody mounted, against UDisks2 played by python-dbusmock
// on a private bus of the test's own.
#include "host/UDisks2Mount.h"
#include "host/DeviceHost.h"
#include "support/TempDir.h"

#include "UmockdevRun.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include <sys/prctl.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The daemon and the mock end with the test even when it is killed, so that
// nothing is left holding the test runner's output.
void EndWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A D-Bus daemon with a configuration of its own, and the UDisks2 mock on it.
class PrivateBus {
public:
    explicit PrivateBus(const QString& dir)
    {
        EndWithTheTest(m_daemon);
        EndWithTheTest(m_mock);
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address"), QStringLiteral("--address=unix:dir=") + dir});
        m_daemon.start();
        if (m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        StopMock();
        QDBusConnection::disconnectFromBus(kName);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    bool Up() const { return !m_address.isEmpty(); }
    const QString& Address() const { return m_address; }

    // Starts the mock with one block device per description (see tests/host/udisks2-mock).
    bool StartMock(const QString& root, const QStringList& devices)
    {
        QStringList arguments{QStringLiteral(JTKZ_UDISKS2_MOCK), QStringLiteral("--root"), root};
        for (const QString& device : devices)
            arguments << QStringLiteral("--device") << device;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.start(QStringLiteral("/usr/bin/python3"), arguments);
        return m_mock.waitForReadyRead(20000) && m_mock.readLine().trimmed() == "ready";
    }
    void StopMock()
    {
        if (m_mock.state() != QProcess::NotRunning) {
            m_mock.terminate();
            m_mock.waitForFinished(5000);
        }
    }

    QDBusConnection Connection() const { return QDBusConnection::connectToBus(m_address, kName); }

private:
    static inline const QString kName = QStringLiteral("udisks2-test-bus");
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
};

class UDisks2MountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed (scripts/setup checks installs both)";
        ASSERT_TRUE(bus.Up()) << "no private D-Bus daemon";
    }

    TempDir dir;
    PrivateBus bus{QString::fromStdString(dir.Path().string())};
    const std::string media = (dir.Path() / "media").string();
};

struct MountCase {
    const char* name;
    QStringList devices;
    DriveMount::Outcome outcome;
    std::string detail; // with "<media>" for the test's media folder
};

class UDisks2MountCases : public UDisks2MountTest, public ::testing::WithParamInterface<MountCase> {};

TEST_P(UDisks2MountCases, MountsOnlyAnUnmountedFileSystemWithTheLabel)
{
    const MountCase& c = GetParam();
    ASSERT_TRUE(bus.StartMock(QString::fromStdString(media), c.devices));
    const DriveMount result = MountWithUDisks2(bus.Connection(), "ZIRBootload");
    EXPECT_EQ(result.outcome, c.outcome);
    std::string detail = c.detail;
    if (const auto at = detail.find("<media>"); at != std::string::npos) {
        detail.replace(at, 7, media);
    }
    EXPECT_EQ(result.detail, detail);
    if (c.outcome == DriveMount::Outcome::Mounted) {
        EXPECT_TRUE(std::filesystem::is_directory(result.detail)) << "the mock's Mount was not what answered";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryDevice, UDisks2MountCases,
    ::testing::Values(
        MountCase{"TheLabelledOne", {"DATA", "ZIRBootload"}, DriveMount::Outcome::Mounted, "<media>/ZIRBootload"},
        MountCase{"NoneLabelled", {"DATA", "ZIRBOOTLOAD"}, DriveMount::Outcome::NoSuchDrive, ""},
        MountCase{"AlreadyMounted", {"ZIRBootload:mounted"}, DriveMount::Outcome::NoSuchDrive, ""},
        MountCase{"NoFileSystem", {"ZIRBootload:nofs"}, DriveMount::Outcome::NoSuchDrive, ""},
        MountCase{
            "Refused", {"ZIRBootload:refuses"}, DriveMount::Outcome::Refused, "Not authorized to perform operation"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two devices' unmounted bootloader drives side by side, in the umockdev
// bench of LinuxHostUsbLocationTest.cpp: the mock's sdb1 hangs on root port
// 1-2, its sdc1 behind the hub on 1-4, at its port 3. A device's upgrade
// beside the other's mounts its own drive or none, never the other's.
constexpr char kOnRootPort[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
constexpr char kBehindHub[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.3";

struct LocatedMountCase {
    const char* name;
    QStringList devices; // sdb1, sdc1
    std::optional<std::string> location;
    DriveMount::Outcome outcome;
    std::string calls; // the block devices whose Mount was called
};

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const LocatedMountCase& c, std::ostream* os)
{
    *os << c.name;
}

class UDisks2LocatedMountCases : public UDisks2MountTest, public ::testing::WithParamInterface<LocatedMountCase> {};

TEST_P(UDisks2LocatedMountCases, MountsOnlyTheDriveAtTheLocation)
{
    if (!InsideUmockdevTestbed()) {
        RunInsideUmockdevTestbed(JTKZ_UMOCKDEV_BENCH);
        return;
    }
    const LocatedMountCase& c = GetParam();
    ASSERT_TRUE(bus.StartMock(QString::fromStdString(media), c.devices));
    const DriveMount result = MountWithUDisks2(bus.Connection(), "ZIRBootload", c.location);
    EXPECT_EQ(result.outcome, c.outcome) << result.detail;
    std::ifstream log(std::filesystem::path(media) / "mount-calls");
    const std::string calls((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    TwoDevices, UDisks2LocatedMountCases,
    ::testing::Values(
        LocatedMountCase{
            "TheFirst", {"ZIRBootload", "ZIRBootload"}, kOnRootPort, DriveMount::Outcome::Mounted, "/dev/sdb1\n"},
        LocatedMountCase{
            "TheSecond", {"ZIRBootload", "ZIRBootload"}, kBehindHub, DriveMount::Outcome::Mounted, "/dev/sdc1\n"},
        // Its own drive is mounted already: the other one stays as it is.
        LocatedMountCase{"OwnAlreadyMounted",
                         {"ZIRBootload:mounted", "ZIRBootload"},
                         kOnRootPort,
                         DriveMount::Outcome::NoSuchDrive,
                         ""},
        LocatedMountCase{"NothingThere",
                         {"ZIRBootload", "ZIRBootload"},
                         "/devices/pci0000:00/0000:00:14.0/usb1/1-3",
                         DriveMount::Outcome::NoSuchDrive,
                         ""},
        // A place the host cannot tell is no place: nothing is paired with it.
        LocatedMountCase{"EmptyLocation", {"ZIRBootload", "ZIRBootload"}, "", DriveMount::Outcome::NoSuchDrive, ""},
        // Without a location, the first unmounted one, as before.
        LocatedMountCase{"AnyWithoutLocation",
                         {"ZIRBootload:mounted", "ZIRBootload"},
                         std::nullopt,
                         DriveMount::Outcome::Mounted,
                         "/dev/sdc1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Linux host's own mount, on the system bus and with blkid's knowledge of
// labels: UDisks2 is asked only when blkid knows a block device that carries
// the label. The system bus is the test's, and blkid's configuration points
// it either at a cache of the test's own, which names a FAT image with the
// label, or at udev's links alone, which no machine has for the label asked
// then; a scan of the machine's own disks would make the case depend on what
// is plugged in.
struct HostMountCase {
    const char* name;
    const char* label;
    bool blkidKnows;
    QStringList devices;                 // sdb1, sdc1
    std::optional<std::string> location; // none: MountDrive
    DriveMount::Outcome outcome;
    std::string detail; // with "<media>" for the test's media folder
    std::string calls;  // the block devices whose Mount was called
};

void PrintTo(const HostMountCase& c, std::ostream* os)
{
    *os << c.name;
}

QString MkfsVfat()
{
    return QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

class UDisks2MountByLinuxHost : public UDisks2MountTest, public ::testing::WithParamInterface<HostMountCase> {
protected:
    void ConfigureBlkid(bool knowsTheImage)
    {
        const std::filesystem::path conf = dir / "blkid.conf";
        qputenv("BLKID_CONF", QByteArray::fromStdString(conf.string()));
        if (!knowsTheImage) {
            std::ofstream(conf) << "EVALUATE=udev\n";
            return;
        }
        const std::string image = (dir / "stick.img").string();
        QProcess format;
        format.start(MkfsVfat(), {QStringLiteral("-n"), QStringLiteral("ZIRBootload"), QStringLiteral("-C"),
                                  QString::fromStdString(image), QStringLiteral("64")});
        ASSERT_TRUE(format.waitForFinished(10000) && format.exitCode() == 0)
            << format.readAllStandardError().toStdString();
        std::ofstream(conf) << "EVALUATE=scan\nCACHE_FILE=" << (dir / "blkid.tab").string() << "\n";
        std::ofstream(dir / "blkid.tab") << "<device DEVNO=\"0x0000\" TIME=\"0.0\" LABEL=\"ZIRBootload\" "
                                            "TYPE=\"vfat\">"
                                         << image << "</device>\n";
    }
};

TEST_P(UDisks2MountByLinuxHost, MountsOnlyALabelledBlockDeviceThroughUDisks2)
{
    const HostMountCase& c = GetParam();
    if (c.blkidKnows && MkfsVfat().isEmpty())
        GTEST_SKIP() << "mkfs.vfat is not installed (scripts/setup installs it with dosfstools)";
    if (!InsideUmockdevTestbed()) {
        RunInsideUmockdevTestbed(JTKZ_UMOCKDEV_BENCH);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(ConfigureBlkid(c.blkidKnows));
    ASSERT_TRUE(bus.StartMock(QString::fromStdString(media), c.devices));
    // Read when the process first reaches the system bus, which is here.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().toUtf8());

    const std::unique_ptr<DeviceHost> host = MakeSystemHost();
    const DriveMount result = c.location ? host->MountDriveAt(c.label, *c.location) : host->MountDrive(c.label);
    EXPECT_EQ(result.outcome, c.outcome) << result.detail;
    std::string detail = c.detail;
    if (const auto at = detail.find("<media>"); at != std::string::npos)
        detail.replace(at, 7, media);
    EXPECT_EQ(result.detail, detail);
    std::ifstream log(std::filesystem::path(media) / "mount-calls");
    const std::string calls((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(SystemBus, UDisks2MountByLinuxHost,
                         ::testing::Values(HostMountCase{"TheDriveAtTheLocation",
                                                         "ZIRBootload",
                                                         true,
                                                         {"ZIRBootload", "ZIRBootload"},
                                                         kBehindHub,
                                                         DriveMount::Outcome::Mounted,
                                                         "<media>/ZIRBootload",
                                                         "/dev/sdc1\n"},
                                           HostMountCase{"AnyWithoutLocation",
                                                         "ZIRBootload",
                                                         true,
                                                         {"ZIRBootload:mounted", "ZIRBootload"},
                                                         std::nullopt,
                                                         DriveMount::Outcome::Mounted,
                                                         "<media>/ZIRBootload",
                                                         "/dev/sdc1\n"},
                                           HostMountCase{"RefusedWithUDisks2sReason",
                                                         "ZIRBootload",
                                                         true,
                                                         {"ZIRBootload:refuses", "ZIRBootload"},
                                                         kOnRootPort,
                                                         DriveMount::Outcome::Refused,
                                                         "Not authorized to perform operation",
                                                         "/dev/sdb1\n"},
                                           // UDisks2 would mount one, but no block device carries the label.
                                           HostMountCase{"NoBlockDeviceAtTheLocation",
                                                         "ZIRNoSuchDrive",
                                                         false,
                                                         {"ZIRNoSuchDrive", "ZIRNoSuchDrive"},
                                                         kOnRootPort,
                                                         DriveMount::Outcome::NoSuchDrive,
                                                         "",
                                                         ""},
                                           HostMountCase{"NoBlockDeviceAnywhere",
                                                         "ZIRNoSuchDrive",
                                                         false,
                                                         {"ZIRNoSuchDrive", "ZIRNoSuchDrive"},
                                                         std::nullopt,
                                                         DriveMount::Outcome::NoSuchDrive,
                                                         "",
                                                         ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UDisks2MountTest, WithoutUDisks2TheReasonIsGiven)
{
    const DriveMount result = MountWithUDisks2(bus.Connection(), "ZIRBootload");
    EXPECT_EQ(result.outcome, DriveMount::Outcome::Refused);
    EXPECT_EQ(result.detail.rfind("UDisks2 is not available (", 0), 0u) << result.detail;
}

} // namespace
