/*
 * Feeds mount tables written as text through ParseMountTable and DriveCandidates, so no real mount
 * is involved. Parsing turns each usable line into an entry with device, mount point and type;
 * selection then drops entries by type, by what hides them and by what they lie beneath, and sorts
 * the rest by mount point. The type predicates are tested apart, name by name. Line order in the
 * tables matters, because a later mount on the same point covers an earlier one.
 */
#include "host/MountTable.h"

#include <gtest/gtest.h>

namespace {

// Keeps order and duplicates, so comparing the result with a list also checks the sorting and that
// a mount point appears once.
std::vector<std::string> MountPoints(const std::vector<MountEntry>& entries)
{
    std::vector<std::string> points;
    points.reserve(entries.size());
    for (const MountEntry& e : entries)
        points.push_back(e.mountPoint);
    return points;
}

TEST(ParseMountTable, ReadsFieldsAndDecodesEscapes)
{
    // The doubled backslashes are C++ escapes: the parser sees \040, octal for 32, a space.
    // Likewise \011 is 9, a tab, and \134 is 92, a backslash.
    const auto entries = ParseMountTable("/dev/sdb1 /media/user/ZIR\\040Bootload vfat rw,nosuid 0 0\n"
                                         "proc /proc proc rw 0 0\n"
                                         "\n"
                                         "broken-line-without-fields\n"
                                         "/dev/sdc1 /mnt/tab\\011and\\134slash ext4 rw 0 0\n"
                                         "/dev/sdd1 /mnt/not\\09octal ext4 rw 0 0\n"
                                         "/dev/sde1 /mnt/end\\04 vfat rw 0 0\n");
    // Seven lines give five entries: the empty line and the one with a single field are skipped
    // without ending the parse.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].device, "/dev/sdb1");
    EXPECT_EQ(entries[0].mountPoint, "/media/user/ZIR Bootload");
    EXPECT_EQ(entries[0].type, "vfat");
    EXPECT_EQ(entries[1].type, "proc");
    EXPECT_EQ(entries[2].mountPoint, "/mnt/tab\tand\\slash");
    // 9 is no octal digit, so the text stays unchanged.
    EXPECT_EQ(entries[3].mountPoint, "/mnt/not\\09octal");
    EXPECT_EQ(entries[4].mountPoint, "/mnt/end\\04"); // an escape cut short stays as it is
    EXPECT_EQ(entries[4].type, "vfat");
}

// Only space and tab are escaped in names, so only they separate fields; a
// carriage return, vertical tab or form feed is part of the name it is in.
TEST(ParseMountTable, OtherControlCharactersBelongToTheName)
{
    // The second line has tabs around its mount point and ends in a carriage return, which must
    // not disturb the fields before it.
    const auto entries = ParseMountTable("/dev/sdb1 /media/user/A\rB vfat rw 0 0\n"
                                         "/dev/sdc1\t/media/user/C\vD\fE\text4 rw 0 0\r\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/media/user/A\rB");
    EXPECT_EQ(entries[0].type, "vfat");
    EXPECT_EQ(entries[1].mountPoint, "/media/user/C\vD\fE");
    EXPECT_EQ(entries[1].type, "ext4");
}

TEST(DriveCandidates, KeepsRealFileSystemsOnePerMountPointInOrder)
{
    // The tmpfs over /media/hidden is no candidate itself, yet it must still remove /dev/sde1
    // below it. Dropping entries by type before settling which mount is on top would bring that
    // drive back.
    const auto drives = DriveCandidates(ParseMountTable("overlay / overlay rw 0 0\n"
                                                        "/dev/sdc1 /media/z vfat rw 0 0\n"
                                                        "sysfs /sys sysfs rw 0 0\n"
                                                        "/dev/sdb1 /media/b ext4 rw 0 0\n"
                                                        "tmpfs /run tmpfs rw 0 0\n"
                                                        "/dev/sdd1 /media/b vfat rw 0 0\n"
                                                        "/dev/sde1 /media/hidden vfat rw 0 0\n"
                                                        "tmpfs /media/hidden tmpfs rw 0 0\n"
                                                        "/dev/sda1 /boot ext4 rw 0 0\n"));
    EXPECT_EQ(MountPoints(drives), (std::vector<std::string>{"/boot", "/media/b", "/media/z"}));
    EXPECT_EQ(drives[1].device, "/dev/sdd1"); // mounted last, so it hides /dev/sdb1
}

// A bootloader drive is a local disk; anything served from elsewhere, or by a
// user-space process, is never one and may never answer.
TEST(IsLocalDiskFileSystem, AdmitsDiskTypesOnly)
{
    struct Case {
        const char* type;
        bool local;
        bool mayBlock;
    };
    // No type here is both local and possibly blocking, but proc, tmpfs and overlay are neither.
    // An unknown fuse subtype counts as possibly blocking, with fuse.fusefat as the local
    // exception, while an unknown plain type such as somethingnew is neither.
    const Case cases[] = {
        {"vfat", true, false},
        {"msdos", true, false},
        {"exfat", true, false},
        {"fuseblk", true, false},
        {"fuse.fusefat", true, false},
        {"ext2", true, false},
        {"ntfs3", true, false},
        {"nfs", false, true},
        {"nfs4", false, true},
        {"cifs", false, true},
        {"smb3", false, true},
        {"smbfs", false, true},
        {"fuse", false, true},
        {"fuse.sshfs", false, true},
        {"fuse.rclone", false, true},
        {"fuse.gvfsd-fuse", false, true},
        {"fuse.anything-new", false, true},
        {"9p", false, true},
        {"autofs", false, true},
        {"ceph", false, true},
        {"glusterfs", false, true},
        {"davfs", false, true},
        {"afs", false, true},
        {"proc", false, false},
        {"tmpfs", false, false},
        {"overlay", false, false},
        {"somethingnew", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLocalDiskFileSystem(c.type), c.local) << c.type;
        EXPECT_EQ(MayBlockFileSystem(c.type), c.mayBlock) << c.type;
    }
}

TEST(DriveCandidates, PassesOverNetworkMountsAndWhatLiesBeneathThem)
{
    // /dev/sdb1, /dev/sdd1 and /dev/sdg1 lie beneath an nfs4, an sshfs and an autofs mount and
    // drop out, even two levels down as in /home/me/remote/a/b. /dev/sdf1 goes because gvfsd-fuse
    // was mounted over it later.
    const auto drives = DriveCandidates(ParseMountTable("server:/x /net/x nfs4 rw 0 0\n"
                                                        "/dev/sdb1 /net/x/ZIRBootload vfat rw 0 0\n"
                                                        "/dev/sdc1 /net/xy vfat rw 0 0\n"
                                                        "sshfs#me@host: /home/me/remote fuse.sshfs rw 0 0\n"
                                                        "/dev/sdd1 /home/me/remote/a/b vfat rw 0 0\n"
                                                        "//srv/share /media/share cifs rw 0 0\n"
                                                        "/dev/sde1 /media/share vfat rw 0 0\n"
                                                        "/dev/sdf1 /media/usb vfat rw 0 0\n"
                                                        "gvfsd-fuse /media/usb fuse.gvfsd-fuse rw 0 0\n"
                                                        "systemd-1 /mnt autofs rw 0 0\n"
                                                        "/dev/sdg1 /mnt/auto exfat rw 0 0\n"));
    // /net/xy only shares a prefix of letters with /net/x; the stick mounted
    // over the cifs share hides it.
    EXPECT_EQ(MountPoints(drives), (std::vector<std::string>{"/media/share", "/net/xy"}));
}

// A network root holds the program itself: the drives beneath it stay.
TEST(DriveCandidates, ANetworkRootHidesNothing)
{
    // Every absolute path lies beneath /, so applying the rule for network mounts to the root
    // would leave this list empty.
    const auto drives = DriveCandidates(ParseMountTable("server:/root / nfs rw 0 0\n"
                                                        "/dev/sdb1 /media/zir vfat rw 0 0\n"));
    EXPECT_EQ(MountPoints(drives), (std::vector<std::string>{"/media/zir"}));
}

} // namespace
