/*
 * Shows the port choice and the message boxes as modal Qt dialogs, so each of these calls returns
 * only once the user has closed the dialog.
 */
#include "app/QtModalUi.h"

#include "device/PortSelect.h"
#include "res/ProgramIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

namespace {

QString Local(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

std::optional<std::size_t> QtModalUi::ChoosePort(const std::vector<std::string>& names)
{
    PortSelect dialog(names);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.GetChosenPort();
}

std::optional<std::string> QtModalUi::ChooseImageFile()
{
    return std::nullopt;
}

int QtModalUi::CompareVersions(const VersionInfo&, const VersionInfo&)
{
    return kIdCancel;
}

int QtModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style)
{
    // Null when no window of the program is active; the box then has no parent and is titled with
    // the application name.
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(owner);
    if (caption)
        box.setWindowTitle(Local(*caption));
    else
        box.setWindowTitle(owner ? owner->windowTitle() : QCoreApplication::applicationName());
    // Keeps Qt from detecting markup in the text and interpreting it instead of showing it
    // literally.
    box.setTextFormat(Qt::PlainText);
    box.setText(Local(text));
    box.setStandardButtons(QMessageBox::Ok);
    // Tested first because ShowMessage adds this bit to every type: an error box arrives with both
    // bits and gets the program's icon, not the critical one.
    if (style & Mb::kUserIcon) {
        const QIcon icon = ProgramIcon();
        box.setWindowIcon(icon);
        box.setIconPixmap(icon.pixmap(32, 32));
    } else if (style & Mb::kIconError) {
        box.setIcon(QMessageBox::Critical);
    }
    box.exec();
    return kIdOk;
}
