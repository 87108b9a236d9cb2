#include "gui/qt/QtModalUi.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <fstream>

#include <gtest/gtest.h>

namespace {

TEST(ImageFileDialog, OffersBinFilesFirstThenEverything)
{
    const std::unique_ptr<QFileDialog> dialog = MakeImageFileDialog();
    EXPECT_EQ(dialog->windowTitle(), "Open");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile); // a typed name need not exist
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Upgrade files (*.BIN)", "All Files (*.*)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "Upgrade files (*.BIN)");
    EXPECT_EQ(dialog->defaultSuffix(), "BIN");
}

// As on Windows, "*.BIN" matches in any letter case and "All Files (*.*)"
// lists every file, one without an extension too.
TEST(ImageFileDialog, FiltersShowBinFilesInAnyCaseOrEveryFile)
{
    TempDir dir;
    for (const char* name : {"upper.BIN", "lower.bin", "Mixed.Bin", "notes.txt", "noext"})
        std::ofstream(dir / name) << "x";
    const std::unique_ptr<QFileDialog> dialog = MakeImageFileDialog();
    dialog->setDirectory(QString::fromStdString(dir.Path().string()));
    dialog->show();
    auto* list = dialog->findChild<QListView*>("listView");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(types, nullptr);
    const auto shown = [list] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    };
    // The user steps through the file types with the arrow keys, which
    // activates the entry as a click in the list would.
    const auto choose = [types](int index) {
        for (int step = 0; step < types->count() && types->currentIndex() != index; ++step)
            QTest::keyClick(types, types->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    };
    const QStringList binFiles = {"Mixed.Bin", "lower.bin", "upper.BIN"};
    const QStringList allFiles = {"Mixed.Bin", "lower.bin", "noext", "notes.txt", "upper.BIN"};

    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == binFiles; }, 5000)) << shown().join(",").toStdString();
    const struct {
        int index;
        const char* text;
        const QStringList& files;
    } choices[] = {
        {1, "All Files (*.*)", allFiles}, {0, "Upgrade files (*.BIN)", binFiles}, {1, "All Files (*.*)", allFiles}};
    for (const auto& c : choices) {
        choose(c.index);
        EXPECT_EQ(types->currentText(), c.text);
        EXPECT_EQ(dialog->selectedNameFilter(), c.text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == c.files; }, 5000))
            << c.text << ": " << shown().join(",").toStdString();
    }
}

TEST(ImageFileDialog, ReturnsTheChosenPathAndNothingWhenCancelled)
{
    TempDir dir;
    const QString typed = QString::fromStdString((dir / "typed.BIN").string());
    QtModalUi ui;
    QTimer::singleShot(0, [typed] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(typed);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it, yet it is the one that runs
    });
    EXPECT_EQ(ui.ChooseImageFile(), typed.toStdString());

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(ui.ChooseImageFile(), std::nullopt);
}

} // namespace
