/*
 * Mounts a freshly made ext2 image through a loop device and checks that the system host lists it
 * with its label, names and free space. The fixture prepares the volume with shell commands and
 * keeps the reason when one fails, which the test turns into a skip. Users other than root skip
 * before anything is created.
 */
#include "host/DeviceHost.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// True only when the shell reports exit status 0, so a missing program counts as a failure too.
bool Run(const std::string& command)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): runs in a test fixture before any other thread starts
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A small ext2 volume labelled as a bootloader drive, loop-mounted for the
// test's lifetime.
class LoopMount {
public:
    explicit LoopMount(const fs::path& dir) : m_image(dir / "volume.img"), m_mountPoint(dir / "mnt")
    {
        fs::create_directory(m_mountPoint);
        std::ofstream(m_image, std::ios::binary).close();
        // mkfs.ext2 takes the volume's size from the file: 4 * 1024 * 1024 is 4194304 bytes.
        fs::resize_file(m_image, std::uintmax_t{4} * 1024 * 1024);
        if (!Run("mkfs.ext2 -q -F -L ZIRBootload " + m_image.string())) {
            m_problem = "mkfs.ext2 is missing or failed";
            return;
        }
        if (!Run("mount -o loop " + m_image.string() + " " + m_mountPoint.string())) {
            m_problem = "loop mounting is not permitted here";
            return;
        }
        m_mounted = true;
    }
    ~LoopMount()
    {
        if (m_mounted)
            Run("umount " + m_mountPoint.string());
    }

    const std::string& Problem() const { return m_problem; }
    const fs::path& MountPoint() const { return m_mountPoint; }

private:
    fs::path m_image;
    fs::path m_mountPoint;
    std::string m_problem;
    bool m_mounted = false;
};

TEST(LinuxHost, ListsAMountedVolumeWithItsLabelAndEveryFreeByte)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a volume needs root";
    TempDir dir;
    // The host's root is compared as text below, so symbolic links in the temporary path are
    // resolved before mounting.
    const fs::path base = fs::canonical(dir.Path());
    // Declared after dir, so it is destroyed first and unmounts before dir goes.
    LoopMount mount(base);
    if (!mount.Problem().empty())
        GTEST_SKIP() << mount.Problem();

    const std::string root = mount.MountPoint().string();
    std::vector<HostDrive> drives = MakeSystemHost()->ListDrives();
    const auto it = std::find_if(drives.begin(), drives.end(), [&](const HostDrive& d) { return d.root == root; });
    ASSERT_NE(it, drives.end()) << root << " is not listed";
    EXPECT_EQ(it->label, "ZIRBootload");
    EXPECT_EQ(it->logName, root);
    EXPECT_EQ(it->boxName, root);
    const fs::space_info space = fs::space(root);
    // ext2 keeps blocks for root; they count as free too.
    EXPECT_EQ(it->freeBytes, space.free);
    // Strictly greater, so a host reporting only the space open to ordinary users would fail.
    EXPECT_GT(it->freeBytes, space.available);

    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                               [](const HostDrive& a, const HostDrive& b) { return a.root < b.root; }));
    for (const HostDrive& d : drives)
        EXPECT_NE(d.root, "/proc");
}

} // namespace
