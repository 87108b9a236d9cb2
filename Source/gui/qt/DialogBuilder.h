#pragma once

#include "res/DialogTemplate.h"

#include <QFont>
#include <QRect>

class QDialog;
class QWidget;

// Pixels per 4 horizontal and per 8 vertical dialog units.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// The base units of a font: its average character width (over the Latin
// letters, rounded as Windows does) and its height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect ToPixels(const DialogRect& rect, DialogBaseUnits units);

// The font a template asks for, carried over to the platform's UI font.
QFont TemplateFont(const DialogTemplate& t);

// Makes the template's controls as children of `dialog`, in template order,
// sets the caption, the fixed client size, the font, the tab order (the
// controls' reading order) and the focus the window opens with.
void BuildDialog(QDialog& dialog, const DialogTemplate& t);

// The control with the given number, or null when there is none.
QWidget* FindControl(const QWidget& dialog, int id);

template <typename T> T* FindControlAs(const QWidget& dialog, int id)
{
    return qobject_cast<T*>(FindControl(dialog, id));
}
