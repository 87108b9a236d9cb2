#include "gui/qt/QtModalUi.h"

#include "gui/qt/FileInfoDlg.h"
#include "gui/qt/PortSelect.h"
#include "gui/qt/ProgramIcon.h"

#include "app/WindowPrimitives.h"
#include "gui/qt/QtBenchWindow.h"
#include "gui/qt/QtKelUpgraderDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>

namespace {

QString Local(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// What owns a dialog without an owner of its own: the active window, so that
// it opens over it; while no window of the program is active (the window
// system has not activated the new main window yet, or another program is in
// front), the program's visible main or bench window rather than none.
QWidget* ActiveOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && (qobject_cast<QtKelUpgraderDlg*>(top) || qobject_cast<QtBenchWindow*>(top)))
            return top;
    return nullptr;
}

// After a dialog, the window under it takes the focus back: a window system
// without a window manager, or one that is slow, would otherwise leave the
// keyboard and a screen reader on the closed dialog.
void ReturnFocus()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !top->isMinimized() &&
            (qobject_cast<QtKelUpgraderDlg*>(top) || qobject_cast<QtBenchWindow*>(top))) {
            top->activateWindow();
            return;
        }
}

// A message box sizes itself to its text; a short text would leave its title
// bar too narrow for the caption, which the window system then elides. The
// allowance covers the title bar's icon and buttons.
void MakeRoomForCaption(QMessageBox& box, const QString& caption)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(caption) + 4 * QFontMetrics(titleFont).height() + 64;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

std::optional<std::size_t> QtModalUi::ChoosePort(const std::vector<std::string>& names)
{
    PortSelect dialog(names, ActiveOwner());
    const int answer = dialog.exec();
    ReturnFocus();
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return dialog.GetChosenPort();
}

std::unique_ptr<QFileDialog> MakeImageFileDialog()
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Open"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Native dialogs elsewhere than on Windows match "*.BIN" in capitals only.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    const QString allFiles = QStringLiteral("All Files (*.*)");
    dialog->setNameFilters({QStringLiteral("Upgrade files (*.BIN)"), allFiles});
    dialog->selectNameFilter(QStringLiteral("Upgrade files (*.BIN)"));
    dialog->setDefaultSuffix(QStringLiteral("BIN"));
    // "*.*" keeps its familiar text, yet Qt matches it literally and would
    // hide every file without an extension. The dialog applies a chosen
    // filter before it announces it, so this one has the last word.
    QFileDialog* const raw = dialog.get();
    QObject::connect(raw, &QFileDialog::filterSelected, raw, [raw, allFiles](const QString& filter) {
        if (filter != allFiles)
            return;
        if (auto* model = raw->findChild<QFileSystemModel*>(QString(), Qt::FindDirectChildrenOnly))
            model->setNameFilters({QStringLiteral("*")});
    });
    return dialog;
}

std::optional<std::string> QtModalUi::ChooseImageFile()
{
    const std::unique_ptr<QFileDialog> dialog = MakeImageFileDialog();
    const int answer = dialog->exec();
    ReturnFocus();
    if (answer != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog->selectedFiles().constFirst()).toLocal8Bit().toStdString();
}

int QtModalUi::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    FileInfoDlg dialog(ActiveOwner());
    dialog.SetVersionInfo(file, target);
    const int answer = dialog.DoModal();
    ReturnFocus();
    return answer;
}

int QtModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                          const WindowPrimitives* owner)
{
    // Only Qt's windows are handed in here.
    QWidget* parent = owner ? dynamic_cast<QWidget*>(const_cast<WindowPrimitives*>(owner)) : nullptr;
    if (!parent)
        parent = ActiveOwner();
    QMessageBox box(parent);
    if (caption)
        box.setWindowTitle(Local(*caption));
    else
        box.setWindowTitle(parent ? parent->windowTitle() : QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(Local(text));
    // Orca reads a box's labels of three words or more when it opens, and
    // its description only when no label is read: a shorter text goes there
    // too, where it is said once.
    if (Local(text).split(QLatin1Char(' '), Qt::SkipEmptyParts).size() < 3)
        box.setAccessibleDescription(Local(text));
    const bool yesNo = style & Mb::kYesNo;
    box.setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (yesNo) {
        box.setDefaultButton(style & Mb::kDefButton2 ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    if (style & Mb::kUserIcon) {
        const QIcon icon = ProgramIcon();
        box.setWindowIcon(icon);
        box.setIconPixmap(icon.pixmap(32, 32));
    } else if (style & Mb::kIconError) {
        box.setIcon(QMessageBox::Critical);
    } else if (style & Mb::kIconQuestion) {
        box.setIcon(QMessageBox::Question);
    }
    // After the icon: setting one lays the box out anew.
    MakeRoomForCaption(box, box.windowTitle());
    const int answer = box.exec();
    ReturnFocus();
    if (yesNo)
        return answer == QMessageBox::Yes ? kIdYes : kIdNo;
    return kIdOk;
}
