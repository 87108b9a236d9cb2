// The followed drive among other devices' drives whose names come and go:
// a desktop mounts each after its label, the first name free, and Windows
// hands a freed letter to the next drive, so the name one device's drive
// gave up may be another's at the next look.
#include "upgrade/FollowedDrive.h"

#include "TestBytes.h"
#include "support/TempDir.h"
#include "upgrade/DriveFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Drives under the test's names: each a folder holding README.HTM and an
// image of its own, listed in name order, at the location the test gives.
class NamedDrivesHost final : public DeviceHost {
public:
    explicit NamedDrivesHost(fs::path dir) : m_dir(std::move(dir)) {}

    // Device `image`'s drive at `location` (empty: unknown) under `name`.
    void Attach(const std::string& name, const std::string& location, char image)
    {
        fs::create_directories(m_dir / name);
        WriteBytes(m_dir / name / "README.HTM", std::vector<char>{'<', 'p', '>'});
        WriteBytes(m_dir / name / "FIRMWARE.BIN", std::vector<char>(16, image));
        WriteBytes(m_dir / name / "STARTAPP.DEL", {});
        m_at[Root(name)] = location;
    }
    void Detach(const std::string& name)
    {
        fs::remove_all(m_dir / name);
        m_at.erase(Root(name));
    }
    std::string Root(const std::string& name) const { return (m_dir / name).string(); }

    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override
    {
        std::vector<HostDrive> drives;
        for (const auto& [root, location] : m_at) {
            if (onlyAt && location != *onlyAt)
                continue;
            HostDrive d;
            d.root = root;
            d.label = "ZIRBootload";
            d.logName = root;
            drives.push_back(d);
        }
        return drives;
    }
    void Sleep(std::chrono::milliseconds) override {}
    std::string DriveLocation(const HostDrive& drive) override
    {
        const auto at = m_at.find(drive.root);
        return at == m_at.end() ? std::string() : at->second;
    }

    // Set: only the drives at this location are listed, as a copy of the
    // bench sees them; every drive's location is still told.
    std::optional<std::string> onlyAt;

private:
    fs::path m_dir;
    std::map<std::string, std::string> m_at;
};

char ImageOf(const std::string& root)
{
    const std::vector<char> bytes = ReadBytes(fs::path(root) / "FIRMWARE.BIN");
    return bytes.empty() ? '\0' : bytes.front();
}

class FollowedDriveTest : public ::testing::Test {
protected:
    TempDir dir;
    NamedDrivesHost host{dir.Path()};
};

// Two devices cycle their power and come back in the other order, each
// under the other's old name. Known by its location, the followed drive is
// the one at its own place, never the one under its old name; while it is
// away, nothing of the drive now under its old name is seen or written.
TEST_F(FollowedDriveTest, FollowsItsLocationWhenAnotherDriveTakesItsName)
{
    host.Attach("ZIRBootload", "usb1/1-2", 'a');
    host.Attach("ZIRBootload1", "usb1/1-3", 'b');
    FollowedDrive followed(host, host.Root("ZIRBootload"));
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload"));

    host.Detach("ZIRBootload");
    host.Detach("ZIRBootload1");
    host.Attach("ZIRBootload", "usb1/1-3", 'b');
    const std::string away = followed.Root();
    EXPECT_FALSE(DriveFileExists(DriveFilePath(away, "README.HTM")));
    const fs::path image = dir / "new.bin";
    WriteBytes(image, PatternBytes(64));
    EXPECT_FALSE(CopyFileToDrive(image.string(), away, "FIRMWARE.BIN").ok());
    EXPECT_FALSE(DeleteDriveFile(away, "STARTAPP.DEL").ok());
    EXPECT_EQ(ImageOf(host.Root("ZIRBootload")), 'b');
    EXPECT_TRUE(fs::exists(dir / "ZIRBootload" / "STARTAPP.DEL"));

    host.Attach("ZIRBootload1", "usb1/1-2", 'a');
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload1"));
    EXPECT_EQ(ImageOf(followed.Root()), 'a');
}

// A copy of the bench lists only the drives at its device's place. Another
// device's drive that took the followed drive's old name is not listed
// then, yet it is there: nothing of it is seen or written.
TEST_F(FollowedDriveTest, AnUnlistedDriveUnderItsOldNameIsNeverTaken)
{
    host.onlyAt = "usb1/1-2";
    host.Attach("ZIRBootload", "usb1/1-2", 'a');
    FollowedDrive followed(host, host.Root("ZIRBootload"));
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload"));

    host.Detach("ZIRBootload");
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload")) << "no drive holds its name: the name stays";
    host.Attach("ZIRBootload", "usb1/1-3", 'b');
    const std::string away = followed.Root();
    EXPECT_NE(away, host.Root("ZIRBootload"));
    EXPECT_FALSE(DriveFileExists(DriveFilePath(away, "STARTAPP.DEL")));
    EXPECT_FALSE(DeleteDriveFile(away, "STARTAPP.DEL").ok());
    EXPECT_TRUE(fs::exists(dir / "ZIRBootload" / "STARTAPP.DEL"));

    host.Attach("ZIRBootload1", "usb1/1-2", 'a');
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload1"));
}

// Where the host tells no location, a drive is its root, as it always was:
// once its root holds none, a drive that appears is taken, never one seen
// beside it; with none there the root last seen stays.
TEST_F(FollowedDriveTest, WithoutLocationsTheRootIsTheDrive)
{
    host.Attach("E", "", 'a');
    host.Attach("F", "", 'b');
    FollowedDrive followed(host, host.Root("E"));
    EXPECT_EQ(followed.Root(), host.Root("E"));
    host.Detach("E");
    EXPECT_EQ(followed.Root(), host.Root("E")) << "F was another device's all along";
    host.Attach("G", "", 'a');
    EXPECT_EQ(followed.Root(), host.Root("G"));
}

// A device moved to another port during its power cycle comes back at
// another location: a drive never seen before is taken, as where the host
// tells no location; one seen beside it never is.
TEST_F(FollowedDriveTest, ANewDriveElsewhereIsTakenAForeignOneNever)
{
    host.Attach("ZIRBootload", "usb1/1-2", 'a');
    host.Attach("ZIRBootload1", "usb1/1-3", 'b');
    FollowedDrive followed(host, host.Root("ZIRBootload"));
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload"));
    host.Detach("ZIRBootload");
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload"));
    host.Attach("ZIRBootload2", "usb1/1-5", 'a');
    EXPECT_EQ(followed.Root(), host.Root("ZIRBootload2"));
}

} // namespace
