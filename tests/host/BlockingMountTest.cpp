// Runs in a mount namespace of its own (this executable's alone): the FUSE
// mounts it makes would stall any other program that looks at every mount.

#include "host/SystemHostLinux.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A FUSE file system whose server never answers, not even the kernel's
// greeting: every call that reaches it (stat, statvfs, open, a name looked up
// beneath it) waits until Abort(), then fails with ENOTCONN.
class DeadFuseMount {
public:
    DeadFuseMount(fs::path point, const std::string& type) : m_point(std::move(point))
    {
        fs::create_directories(m_point);
        m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            m_problem = std::string("/dev/fuse cannot be opened: ") + std::generic_category().message(errno);
            return;
        }
        const std::string options = "fd=" + std::to_string(m_fd) + ",rootmode=40000,user_id=0,group_id=0";
        m_mounted = ::mount("dead", m_point.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!m_mounted)
            m_problem = std::string("FUSE mounting is not permitted here: ") + std::generic_category().message(errno);
    }
    ~DeadFuseMount()
    {
        Abort();
        if (m_mounted)
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    DeadFuseMount(const DeadFuseMount&) = delete;
    DeadFuseMount& operator=(const DeadFuseMount&) = delete;

    bool Mounted() const { return m_mounted; }
    // Why it is not mounted; empty once it is.
    const std::string& Problem() const { return m_problem; }

    // Closing the server's end ends the connection: the waiting calls return.
    void Abort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    fs::path m_point;
    int m_fd = -1;
    bool m_mounted = false;
    std::string m_problem;
};

struct Listing {
    bool finished = false; // before the deadline, without the mount's help
    std::vector<HostDrive> drives;
};

// Lists on a thread of its own, so a listing stuck in the dead mount cannot
// stall the test: past the deadline the mount is aborted and the test fails.
Listing ListWithin(DeviceHost& host, DeadFuseMount& mount, std::chrono::milliseconds deadline)
{
    Listing listing;
    std::atomic<bool> done{false};
    std::thread lister([&] {
        listing.drives = host.ListDrives();
        done.store(true, std::memory_order_release);
    });
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    listing.finished = done.load(std::memory_order_acquire);
    if (!listing.finished)
        mount.Abort();
    // Cannot deadlock: the abort above ends every call waiting in the mount.
    lister.join();
    return listing;
}

std::vector<std::string> Roots(const std::vector<HostDrive>& drives)
{
    std::vector<std::string> roots;
    roots.reserve(drives.size());
    for (const HostDrive& d : drives)
        roots.push_back(d.root);
    return roots;
}

class BlockingMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string problem = EnterPrivateMounts();
        if (!problem.empty())
            GTEST_SKIP() << problem;
        base = fs::canonical(dir.Path());
        dead = base / "server";
        local = base / "stick";
        fs::create_directories(local);
    }

    void WriteTable(const std::string& text) const { std::ofstream(base / "mounts") << text; }

    TempDir dir;
    fs::path base;
    fs::path dead;  // where the dead file system is mounted
    fs::path local; // a plain folder the table lists as a FAT stick
};

// Without this, a listing that never touches the mount would prove nothing.
TEST_F(BlockingMount, ALocalTypeOnTheDeadMountIsLookedAtAndStalls)
{
    DeadFuseMount mount(dead, "fuse.sshfs");
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Problem();
    WriteTable("/dev/sdz1 " + dead.string() + " vfat rw 0 0\n");
    const auto host = MakeLinuxHost(base / "mounts");
    EXPECT_FALSE(ListWithin(*host, mount, 300ms).finished);
}

// The type in the table decides, before any call on the mount (which is
// listed under each type in turn, whatever the kernel calls it): a network,
// FUSE or automount type is passed over, and so is a local drive mounted
// beneath it, whose path is looked up through it.
TEST_F(BlockingMount, NetworkAndFuseTypesAreNeverTouched)
{
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse", "fuse.sshfs", "fuse.rclone",
                             "fuse.gvfsd-fuse", "9p", "autofs", "ceph", "glusterfs", "davfs", "afs", "fuse.unknown"}) {
        SCOPED_TRACE(type);
        DeadFuseMount mount(dead, "fuse");
        if (!mount.Mounted())
            GTEST_SKIP() << mount.Problem();
        WriteTable("server:/share " + dead.string() + " " + type + " rw 0 0\n" + "/dev/sdy1 " +
                   (dead / "ZIRBootload").string() + " vfat rw 0 0\n" + "/dev/sdz1 " + local.string() +
                   " vfat rw 0 0\n");
        const auto host = MakeLinuxHost(base / "mounts");
        const Listing listing = ListWithin(*host, mount, 5s);
        ASSERT_TRUE(listing.finished) << "the listing reached the dead mount";
        EXPECT_EQ(Roots(listing.drives), std::vector<std::string>{local.string()});
    }
}

// The same through the process's own table, with the type the kernel shows.
TEST_F(BlockingMount, TheSystemHostPassesOverALiveDeadMount)
{
    DeadFuseMount mount(dead, "fuse.sshfs");
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Problem();
    const auto host = MakeSystemHost();
    const Listing listing = ListWithin(*host, mount, 5s);
    ASSERT_TRUE(listing.finished) << "the listing reached the dead mount";
    for (const HostDrive& d : listing.drives)
        EXPECT_NE(d.root, dead.string());
}

} // namespace
