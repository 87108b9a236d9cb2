/*
 * Checks the dialog's selection of an image: which path it accepts, what it keeps, and what it
 * tells the user. A test queues an answer in FakeModalUi, calls SelectFirmwareFile or OnOpen, and
 * compares m_fileName, m_filePath and m_fileInfo with the boxes and log lines that came out. An
 * accepted file also changes the process's current directory, on which later opens by bare name
 * depend. The global g_kz1Target decides which family the later check allows, so the fixture
 * clears it around each test.
 */
#include "firmware/TargetFamily.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"

#include <QListWidget>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class SelectFirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override { g_kz1Target = false; }
    void TearDown() override { g_kz1Target = false; }

    // Creates the folders in the name as well and returns the full path, ready to be a dialog
    // answer. EXPECT_TRUE is used because the fatal ASSERT_TRUE cannot stand in a function that
    // returns a value.
    std::string Image(const std::string& name, const ImageSpec& recipe = {})
    {
        fs::create_directories((dir / name).parent_path());
        EXPECT_TRUE(WriteImage(dir / name, recipe));
        return (dir / name).string();
    }

    // Queues exactly one answer for the one dialog that the call opens; nullopt stands for
    // cancelling.
    bool Choose(const std::optional<std::string>& path)
    {
        ui.fileAnswers.push_back(path);
        return dlg.SelectFirmwareFile();
    }

    // Reads the lines back from the list control itself, from top to bottom, so the tests see what
    // the user would see.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        auto* log = FindControlAs<QListWidget>(dlg, ControlId::kLog);
        lines.reserve(static_cast<std::size_t>(log->count()));
        for (int i = 0; i < log->count(); ++i)
            lines.push_back(log->item(i)->text().toStdString());
        return lines;
    }

    // dlg is built from host and ui, so it must be declared after them, and it is destroyed first.
    TempDir dir;
    RecordingHost host;
    FakeModalUi ui;
    QtKelUpgraderDlg dlg{host, ui};
};

// What an image built from an unchanged ImageSpec yields.
const VersionInfo kDefaultInfo{"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"};

TEST_F(SelectFirmwareFileTest, AcceptedFileIsKeptByNameFromItsFolder)
{
    const std::string path = Image("images/app.BIN");
    ASSERT_TRUE(Choose(path));
    EXPECT_EQ(dlg.m_fileName, "app.BIN");
    EXPECT_EQ(dlg.m_filePath, path);
    EXPECT_EQ(dlg.m_fileInfo, kDefaultInfo);
    EXPECT_TRUE(ui.boxes.empty());
    // Later opens by the bare name rely on the current directory.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir / "images"));
    EXPECT_TRUE(fs::exists(dlg.m_fileName));
}

// A false result does not tell whether a selection remains: after a cancelled dialog the old name
// is still there, after a refused file it is empty. Callers have to look at m_fileName, not at
// m_filePath, which still names the last good file.
TEST_F(SelectFirmwareFileTest, LaterChoicesReplaceKeepOrClearTheSelection)
{
    ASSERT_TRUE(Choose(Image("a/first.bin")));
    ImageSpec second;
    second.version = {2, 0, 0, 1};
    const std::string secondPath = Image("b/second.bin", second);
    ASSERT_TRUE(Choose(secondPath));
    EXPECT_EQ(dlg.m_fileName, "second.bin");
    EXPECT_EQ(dlg.m_filePath, secondPath);
    EXPECT_EQ(dlg.m_fileInfo.version, "2.0.0.1");

    // Cancelling keeps it.
    EXPECT_FALSE(Choose(std::nullopt));
    EXPECT_EQ(dlg.m_fileName, "second.bin");

    // An invalid file leaves none selected; path and info keep the last good one.
    ImageSpec unsigned_;
    unsigned_.validMagic = false;
    EXPECT_FALSE(Choose(Image("c/bad.bin", unsigned_)));
    EXPECT_EQ(dlg.m_fileName, "");
    EXPECT_EQ(dlg.m_filePath, secondPath);
    EXPECT_EQ(dlg.m_fileInfo.version, "2.0.0.1");
}

// What the chosen path is: an image built from the case, or something that is
// no regular file.
enum class Chosen { Image, Folder, Fifo };

// Size and magic matter only to the rows that build an image; a folder or FIFO ignores them.
struct RefusalCase {
    const char* name;
    std::size_t size;
    bool validMagic;
    Chosen chosen;
    const char* box;
};

class SelectFirmwareFileRefusal : public SelectFirmwareFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SelectFirmwareFileRefusal, ShowsOneErrorBoxAndSelectsNothing)
{
    const RefusalCase& c = GetParam();
    std::string path;
    if (c.chosen == Chosen::Folder) {
        fs::create_directory(dir / "folder.BIN");
        path = (dir / "folder.BIN").string();
    } else if (c.chosen == Chosen::Fifo) {
        path = (dir / "fifo.BIN").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
        ImageSpec recipe;
        recipe.size = c.size;
        recipe.validMagic = c.validMagic;
        path = Image("x.BIN", recipe);
    }
    // Marker values, which a refusal must not overwrite. Name and path need none, since nothing
    // has been selected in this fresh dialog.
    dlg.m_fileInfo = {"v", "c", "t"};
    EXPECT_FALSE(Choose(path));
    EXPECT_EQ(dlg.m_fileName, "");
    EXPECT_EQ(dlg.m_filePath, "");
    EXPECT_EQ(dlg.m_fileInfo, (VersionInfo{"v", "c", "t"}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, c.box);
    EXPECT_EQ(ui.boxes[0].caption, "JtKzUpgrader Error");
    EXPECT_EQ(ui.boxes[0].style, Mb::kIconError | Mb::kUserIcon);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectFirmwareFileRefusal,
                         ::testing::Values(RefusalCase{"TooBig", 524289, true, Chosen::Image, "File too big"},
                                           RefusalCase{"WrongMagic", 100, false, Chosen::Image,
                                                       "Invalid file signature. Please select another file."},
                                           RefusalCase{"ShorterThanABlock", 63, true, Chosen::Image,
                                                       "Invalid file signature. Please select another file."},
                                           RefusalCase{"Folder", 0, true, Chosen::Folder,
                                                       "Cannot read the selected file. Please select another file."},
                                           // Opening a FIFO would wait for a writer for ever.
                                           RefusalCase{"Fifo", 0, true, Chosen::Fifo,
                                                       "Cannot read the selected file. Please select another file."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder exists and only the file does not, so the selection succeeds without a box. Nothing
// could be read from the file, so m_fileInfo still holds the earlier values.
TEST_F(SelectFirmwareFileTest, TypedNameThatDoesNotExistIsKeptForTheLaterAccessTest)
{
    dlg.m_fileInfo = {"v", "c", "t"};
    const std::string path = (dir / "typed.BIN").string();
    EXPECT_TRUE(Choose(path));
    EXPECT_EQ(dlg.m_fileName, "typed.BIN");
    EXPECT_EQ(dlg.m_filePath, path);
    EXPECT_EQ(dlg.m_fileInfo, (VersionInfo{"v", "c", "t"}));
    EXPECT_TRUE(ui.boxes.empty());
}

// The first choice made images the current directory. If the typo were accepted like any other
// absent file, the bare name app.BIN would open images/app.BIN, a file the user did not choose
// this time. An absent folder is therefore refused with a box, and m_filePath keeps the first
// path.
TEST_F(SelectFirmwareFileTest, TypedFolderThatDoesNotExistNeverFindsANamesakeInThePreviousOne)
{
    const std::string first = Image("images/app.BIN");
    ASSERT_TRUE(Choose(first));
    const std::string typo = (dir / "imgs" / "app.BIN").string();
    EXPECT_FALSE(Choose(typo));
    EXPECT_EQ(dlg.m_fileName, "");
    EXPECT_EQ(dlg.m_filePath, first);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Cannot read the selected file. Please select another file.");
    EXPECT_EQ(ui.boxes[0].caption, "JtKzUpgrader Error");
}

// Goes through all three outcomes, an accepted file, a refused one and a cancelled dialog; none
// may add to the log.
TEST_F(SelectFirmwareFileTest, OpenCommandWritesNoLogLine)
{
    ImageSpec bad;
    bad.validMagic = false;
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>(Image("ok.bin")), std::optional<std::string>(Image("bad.bin", bad)),
          std::optional<std::string>()})
        ui.fileAnswers.push_back(answer);
    for (int i = 0; i < 3; ++i)
        dlg.OnOpen();
    EXPECT_EQ(ui.fileDialogs, 3);
    EXPECT_TRUE(Log().empty());
}

// The check takes a bare name and reads the marker from disk, so the result depends on the current
// directory and on the file as it is at that moment. A file that has gone is refused like one of
// the wrong family.
TEST_F(SelectFirmwareFileTest, FamilyCheckReadsTheFileAgainByName)
{
    ImageSpec kz1;
    kz1.family = 0xDD04;
    Image("kz1.bin", kz1);
    Image("jt.bin");
    // The images were only written, not selected, so nothing else has made their folder the
    // current one.
    fs::current_path(dir.Path());

    EXPECT_TRUE(dlg.CheckFirmwareFamily("jt.bin"));
    EXPECT_FALSE(dlg.CheckFirmwareFamily("kz1.bin"));
    g_kz1Target = true;
    EXPECT_TRUE(dlg.CheckFirmwareFamily("kz1.bin"));
    EXPECT_FALSE(dlg.CheckFirmwareFamily("jt.bin"));
    EXPECT_FALSE(dlg.CheckFirmwareFamily("gone.bin"));
    // Three refusals write two lines each, and the two accepted files write none. The text follows
    // the target: KZ/JT while the flag was false, KZ1 for both refusals after it was set.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Error: Selected file does not appear to be a valid KZ/JT firmware file.",
                         "          Please read help information.",
                         "Error: Selected file does not appear to be a valid KZ1 firmware file.",
                         "          Please read help information.",
                         "Error: Selected file does not appear to be a valid KZ1 firmware file.",
                         "          Please read help information.",
                     }));
}

} // namespace
