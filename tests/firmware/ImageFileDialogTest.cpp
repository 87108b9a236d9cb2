/*
 * Checks the dialog that picks an image file, first as MakeImageFileDialog sets it up, then as
 * QtModalUi runs it. The first two tests inspect the dialog without running it modally: its
 * settings, and the files its list shows. The last one drives ChooseImageFile through timers,
 * since that call returns only after the dialog has ended.
 */
#include "app/QtModalUi.h"
#include "support/TempDir.h"

#include <QApplication>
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

TEST(ImageFileDialog, BinPatternMatchesAnyLetterCase)
{
    TempDir dir;
    for (const char* name : {"upper.BIN", "lower.bin", "Mixed.Bin", "notes.txt"})
        std::ofstream(dir / name) << "x";
    const std::unique_ptr<QFileDialog> dialog = MakeImageFileDialog();
    dialog->setDirectory(QString::fromStdString(dir.Path().string()));
    dialog->show();
    // This is the object name of the list inside Qt's own dialog; a native platform dialog would
    // have no such child.
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    const auto shown = [list] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        // Sorting makes the comparison independent of the view's order. It goes by character code,
        // so "Mixed.Bin" comes before "lower.bin".
        names.sort();
        return names;
    };
    // The file model loads the folder in the background, so the rows appear only while events are
    // processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().size() == 3; }, 5000)) << shown().join(",").toStdString();
    EXPECT_EQ(shown(), (QStringList{"Mixed.Bin", "lower.bin", "upper.BIN"}));
}

TEST(ImageFileDialog, ReturnsTheChosenPathAndNothingWhenCancelled)
{
    TempDir dir;
    const QString typed = QString::fromStdString((dir / "typed.BIN").string());
    QtModalUi ui;
    // Queued before the blocking call, the timer fires inside the dialog's own event loop. The
    // typed file is not created, so a name without a file must be returned too.
    QTimer::singleShot(0, [typed] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(typed);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it, yet it is the one that runs
    });
    EXPECT_EQ(ui.ChooseImageFile(), typed.toStdString());

    // Closing the window rejects the dialog, which must come back as no path.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(ui.ChooseImageFile(), std::nullopt);
}

} // namespace
