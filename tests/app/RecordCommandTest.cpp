// What the Upgrade command tells the record of upgrades, read back from the
// record folder as another program reads it: the port and the device it
// reached, every line and box as the user saw them, and the image.
#include "app/UpgradeOutcome.h"
#include "app/WindowPrimitives.h"
#include "firmware/ImageFile.h"
#include "firmware/InfoBlock.h"
#include "record/UpgradeRecorder.h"
#include "sim/SimulatedDevice.h"
#include "support/UpgradeFixture.h"

#include <QTest>

#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// A KZ1 device: its drive's FIRMWARE.BIN has the size only a KZ1 drive has.
const ImageSpec kKz1Installed = [] {
    ImageSpec recipe = kInstalled;
    recipe.family = FirmwareInfoBlock::kKz1Family;
    recipe.size = 0x6000;
    return recipe;
}();

std::unique_ptr<SimulatedDevice> Attach(const fs::path& hostDir, SimulatedDevice::Start start,
                                        const ImageSpec& installed = kInstalled,
                                        const std::vector<std::string>& faults = {},
                                        const std::string& port = "ZIR Virtual Port (COM5)", char drive = 'E')
{
    SimulatedDevice::Options options;
    options.friendlyName = port;
    options.driveLetter = drive;
    options.installed = installed;
    options.timeScale = 0.01;
    options.start = start;
    for (const std::string& fault : faults)
        EXPECT_TRUE(SimulatedDevice::ApplyFault(fault, options)) << fault;
    return std::make_unique<SimulatedDevice>(hostDir, options);
}

class RecordCommandTest : public UpgradeFixture {
protected:
    RecordCommandTest() : UpgradeFixture(0.05) { dlg.SetRecorder(&recorder); }

    // Runs the command and waits for its end, worker included.
    void Upgrade()
    {
        dlg.OnUpgrade();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.LastUpgrade() != UpgradeOutcome::Running; }, 60000))
            << "the command never recorded its end";
    }

    // The newest entry of the record; null when it holds none.
    json LastEntry()
    {
        std::string error;
        const auto entries = record::UpgradeRecord(recordDir.Path()).Entries(error);
        EXPECT_TRUE(entries) << error;
        EXPECT_TRUE(troubles.empty()) << troubles.front();
        return entries && !entries->empty() ? entries->back() : json();
    }

    PortId PortNamed(const std::string& name)
    {
        for (const HostPort& port : host.ListPorts())
            if (port.friendlyName == name)
                return port.id;
        return {};
    }

    TempDir recordDir;
    std::vector<std::string> troubles;
    record::UpgradeRecorder recorder{recordDir.Path(), "app_tests", "1.0.2",
                                     [this](const std::string& t) { troubles.push_back(t); }};
};

// Two devices on the bench: the entry names the one the user chose, by its
// name and by the port the program opened.
TEST_F(RecordCommandTest, PortIsTheChosenOne)
{
    const auto first = Attach(dir.Path(), SimulatedDevice::Start::Application);
    const auto second =
        Attach(dir.Path(), SimulatedDevice::Start::Application, kInstalled, {}, "ZIR Virtual Port (COM7)", 'F');
    ui.fileAnswers = {image.string()};
    for (const std::size_t chosen : {0u, 1u}) {
        SCOPED_TRACE(chosen);
        ui.portAnswers = {chosen};
        ui.compareAnswers = {kIdCancel};
        Upgrade();
        ASSERT_EQ(ui.portLists.back().size(), 2u);
        const std::string name = ui.portLists.back()[chosen];
        const std::string other = ui.portLists.back()[1 - chosen];
        ASSERT_NE(PortNamed(name), PortNamed(other));
        const json entry = LastEntry();
        EXPECT_EQ(entry["outcome"], "refused");
        EXPECT_EQ(entry["port"]["name"], name);
        EXPECT_EQ(entry["port"]["path"], PortNamed(name));
    }
}

struct FamilyCase {
    const char* name;
    SimulatedDevice::Start start;
    ImageSpec installed;
    const char* family;
};

void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordedFamilyTest : public RecordCommandTest, public ::testing::WithParamInterface<FamilyCase> {};

// Asked by its port or read from its drive, the device's family is recorded
// as it was before the upgrade; the new image is a KZ/JT one.
TEST_P(RecordedFamilyTest, BeforeTellsTheDevicesFamily)
{
    const FamilyCase& c = GetParam();
    const auto device = Attach(dir.Path(), c.start, c.installed);
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdCancel};
    Upgrade();
    const json entry = LastEntry();
    EXPECT_EQ(entry["outcome"], "refused");
    EXPECT_EQ(entry["before"]["family"], std::string(c.family)) << entry.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecordedFamilyTest,
    ::testing::Values(FamilyCase{"PortKz1", SimulatedDevice::Start::Application, kKz1Installed, "KZ1"},
                      FamilyCase{"PortKzJt", SimulatedDevice::Start::Application, kInstalled, "KZ/JT"},
                      FamilyCase{"DriveKz1", SimulatedDevice::Start::Bootloader, kKz1Installed, "KZ1"},
                      FamilyCase{"DriveKzJt", SimulatedDevice::Start::Bootloader, kInstalled, "KZ/JT"}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// The user powers the device off and on again when asked: the countdown's
// lines, each taken off for the next, stay in the finished entry with the
// time they went.
TEST_F(RecordCommandTest, CountdownLinesKeepWhenTheyWent)
{
    const auto device = Attach(dir.Path(), SimulatedDevice::Start::Bootloader, kInstalled, {"no-restart"});
    onLine = [&](const std::string& line) {
        if (line == "Please remove power from the device.")
            device->PowerOff();
        else if (line == "Please connect power to the device again.")
            device->PowerOn();
    };
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    Upgrade();

    std::vector<std::string> kept;
    std::vector<std::string> removed;
    for (const std::string& e : Taken()) {
        if (e.starts_with("[log] ")) {
            kept.push_back(e.substr(6));
        } else if (e == "[log-remove]") {
            ASSERT_FALSE(kept.empty());
            removed.push_back(kept.back());
            kept.pop_back();
        }
    }
    ASSERT_NE(std::find(removed.begin(), removed.end(), "Thank you... Please wait (4)"), removed.end());

    // A machine busy with a sanitizer suite may keep the device from
    // answering within the program's wait after its power came back: the
    // countdown was the same, and the entry tells the window's outcome.
    const json entry = LastEntry();
    EXPECT_EQ(entry["outcome"], RecordedOutcomeWord(dlg.LastUpgrade()));
    std::vector<std::string> recordedKept;
    std::vector<std::string> recordedRemoved;
    for (const json& item : entry["log"]) {
        if (!item.contains("line"))
            continue;
        if (item.contains("until")) {
            recordedRemoved.push_back(item["line"]);
            EXPECT_GE(item["until"].get<double>(), item["at"].get<double>()) << item.dump();
        } else {
            recordedKept.push_back(item["line"]);
        }
    }
    EXPECT_EQ(recordedRemoved, removed);
    EXPECT_EQ(recordedKept, kept);
}

// The image goes between the last dialog and the worker's start: the
// refusal the user reads is the entry's last word too.
TEST_F(RecordCommandTest, ImageGoneBeforeTheWorkerIsInTheEntry)
{
    const auto device = Attach(dir.Path(), SimulatedDevice::Start::Bootloader);
    onLine = [&](const std::string& line) {
        if (line.starts_with("Upgrading device mapped to drive "))
            fs::remove(image);
    };
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    Upgrade();
    const std::string refusal = "Error: Cannot access " + fs::absolute(image).string() + " file.";
    const Events lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(Events(lines.end() - 2, lines.end()), (Events{refusal, ""}));
    const json entry = LastEntry();
    EXPECT_EQ(entry["outcome"], "failed");
    EXPECT_EQ(Journal(entry), Shown());
}

struct RefusedImageCase {
    const char* name;
    // Makes the file in the image's folder and gives the path the user chooses.
    std::function<fs::path(const fs::path& folder)> make;
    ImageCheck refusal;
};

void PrintTo(const RefusedImageCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedImageRecordTest : public RecordCommandTest, public ::testing::WithParamInterface<RefusedImageCase> {};

// On the drive path the entry has begun before the image is chosen: the box
// that refuses it is the entry's reason for the refusal.
TEST_P(RefusedImageRecordTest, RefusalBoxIsInTheEntry)
{
    const RefusedImageCase& c = GetParam();
    const auto device = Attach(dir.Path(), SimulatedDevice::Start::Bootloader);
    ui.fileAnswers = {c.make(dir / "pc").string()};
    Upgrade();
    const Events shown = Shown();
    ASSERT_NE(std::find(shown.begin(), shown.end(), "[box] JtKzUpgrader Error: " + *ImageRefusalText(c.refusal)),
              shown.end());
    const json entry = LastEntry();
    EXPECT_EQ(entry["outcome"], "refused");
    EXPECT_EQ(Journal(entry), shown);
}

fs::path Image(const fs::path& file, const ImageSpec& recipe)
{
    EXPECT_TRUE(WriteImage(file, recipe));
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Images, RefusedImageRecordTest,
    ::testing::Values(RefusedImageCase{"BadSignature",
                                       [](const fs::path& f) {
                                           ImageSpec recipe = kNewImage;
                                           recipe.validMagic = false;
                                           return Image(f / "KZ.BIN", recipe);
                                       },
                                       ImageCheck::BadSignature},
                      RefusedImageCase{"TooBig",
                                       [](const fs::path& f) {
                                           ImageSpec recipe = kNewImage;
                                           recipe.size = kMaxImageSize + 1;
                                           return Image(f / "KZ.BIN", recipe);
                                       },
                                       ImageCheck::TooBig},
                      RefusedImageCase{"AFolder",
                                       [](const fs::path& f) {
                                           fs::create_directory(f / "KZ.BIN");
                                           return f / "KZ.BIN";
                                       },
                                       ImageCheck::Unreadable},
                      // Its folder cannot be entered, so the image could not be opened by name.
                      RefusedImageCase{"FolderGone", [](const fs::path& f) { return f / "gone" / "KZ.BIN"; },
                                       ImageCheck::Unreadable}),
    [](const ::testing::TestParamInfo<RefusedImageCase>& info) { return std::string(info.param.name); });

// Open is no part of an Upgrade command: a refusal it shows as soon as the
// command's last line is out stays out of the command's entry, which its
// worker has yet to finish then.
TEST_F(RecordCommandTest, OpenAfterTheLastLineLeavesTheEntryAlone)
{
    const auto device = Attach(dir.Path(), SimulatedDevice::Start::Bootloader);
    const fs::path refused = dir / "pc" / "REFUSED.BIN";
    ImageSpec recipe = kNewImage;
    recipe.validMagic = false;
    ASSERT_TRUE(WriteImage(refused, recipe));
    onLine = [&](const std::string& line) {
        if (line.empty()) {
            ui.fileAnswers = {refused.string()};
            dlg.OnOpen();
        }
    };
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    Upgrade();
    const std::string openBox = "[box] JtKzUpgrader Error: " + *ImageRefusalText(ImageCheck::BadSignature);
    Events shown = Shown();
    const auto open = std::find(shown.begin(), shown.end(), openBox);
    ASSERT_NE(open, shown.end());
    shown.erase(open);
    const json entry = LastEntry();
    EXPECT_EQ(entry["outcome"], "succeeded");
    EXPECT_EQ(Journal(entry), shown);
}

// Chosen by Open, gone before the command: the entry tells the image
// without a size rather than with a made-up one.
TEST_F(RecordCommandTest, ImageWhoseSizeCannotBeReadHasNone)
{
    const auto device = Attach(dir.Path(), SimulatedDevice::Start::Application);
    ui.fileAnswers = {image.string()};
    dlg.OnOpen();
    ASSERT_EQ(dlg.m_fileName, image.filename().string());
    fs::remove(image);
    ui.portAnswers = {0};
    Upgrade();
    const json entry = LastEntry();
    ASSERT_TRUE(entry.contains("image")) << entry.dump(2);
    const json& recorded = entry["image"];
    std::vector<std::string> keys;
    for (const auto& item : recorded.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "crc", "timestamp", "file", "path", "family", "sha256"}))
        << recorded.dump();
    EXPECT_EQ(recorded["version"], "2.1.0.7");
    EXPECT_EQ(recorded["file"], image.filename().string());
    EXPECT_EQ(recorded["path"], fs::absolute(image).string());
    EXPECT_EQ(recorded["family"], nullptr);
    EXPECT_EQ(recorded["sha256"], nullptr);
}

// A window of no toolkit that, as each line reaches it, reads the entry
// file as a program looking at the record after a crash would find it.
class EntryReadingWindow : public WindowPrimitives {
public:
    explicit EntryReadingWindow(fs::path recordFolder) : m_folder(std::move(recordFolder)) {}

    void AddLogLine(const std::string& text) override
    {
        shown.push_back(text);
        onDiskWhenShown.push_back(LastItemOnDisk());
    }
    void RemoveLogLine() override {}
    void SetCommandsEnabled(bool) override {}
    void PaintNow() override {}
    void ServePending() override {}
    void ServeUntil(const std::function<bool()>& done) override
    {
        while (!done())
            std::this_thread::yield();
    }
    void RunWindowLoop() override {}
    void RunOnUiThread(const std::function<void()>& call) override { call(); }
    std::string ProgramName() const override { return "JtKzUpgrader"; }

    std::vector<std::string> shown;
    std::vector<std::string> onDiskWhenShown; // the entry file's last log item at each line

private:
    std::string LastItemOnDisk() const
    {
        std::error_code ec;
        for (const fs::directory_entry& file : fs::directory_iterator(m_folder, ec)) {
            if (!file.path().filename().string().starts_with(record::kEntryFilePrefix))
                continue;
            std::ifstream in(file.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const std::optional<json> entry = record::EntryOfEntryFile(text);
            if (!entry || entry->at("log").empty())
                return "(nothing logged)";
            const json& last = entry->at("log").back();
            return last.contains("line") ? last["line"].get<std::string>() : "(a box)";
        }
        return "(no entry file)";
    }

    fs::path m_folder;
};

class EntryReadingDlg final : public EntryReadingWindow, public KelUpgraderDlg {
public:
    EntryReadingDlg(DeviceHost& host, ModalUi& ui, fs::path recordFolder)
        : EntryReadingWindow(std::move(recordFolder)), KelUpgraderDlg(host, ui, *this)
    {
    }
    ~EntryReadingDlg() override { Shutdown(); }
};

TEST(LineRecordedFirstTest, EveryLineIsOnTheDiskBeforeTheWindowShowsIt)
{
    TempDir dir;
    TempDir records;
    fs::create_directories(dir / "pc");
    ASSERT_TRUE(WriteImage(dir / "pc" / "KZ.BIN", kNewImage));
    RecordingHost host;
    host.UseDirectory(dir.Path());
    const auto device = Attach(dir.Path(), SimulatedDevice::Start::Bootloader);
    FakeModalUi ui;
    ui.fileAnswers = {(dir / "pc" / "KZ.BIN").string()};
    record::UpgradeRecorder recorder(records.Path(), "app_tests", "1.0.2", nullptr);
    g_firstSearch = true;
    g_kz1Target = false;
    {
        EntryReadingDlg window(host, ui, records.Path());
        window.SetRecorder(&recorder);
        window.OnUpgrade();
        EXPECT_EQ(window.LastUpgrade(), UpgradeOutcome::Refused);
        ASSERT_EQ(window.shown.size(), 4u);
        EXPECT_EQ(window.onDiskWhenShown, window.shown);
    }
    g_firstSearch = true;
}

} // namespace
