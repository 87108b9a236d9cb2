#include "gui/qt/DialogBuilder.h"

#include "res/ReadingOrder.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kIdProperty = "controlId";

// Windows' MulDiv: the product over the divisor, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator)
{
    // The product is widened to 64 bits so that it cannot overflow. Division truncates towards
    // zero, so half the divisor is added with the product's own sign: 5 * 6 / 4 gives (30 + 2) / 4
    // = 8, and -5 * 6 / 4 gives (-30 - 2) / 4 = -8. This holds for a positive divisor; the callers
    // pass 4 and 8.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QWidget* MakeButton(const ControlTemplate& c, QWidget* parent)
{
    auto* button = new QPushButton(Text(c.caption), parent);
    button->setDefault(c.style & kStyleDefaultButton);
    return button;
}

QWidget* MakeListBox(const ControlTemplate&, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A line wider than the list is cut off at its right edge, not elided.
    list->setTextElideMode(Qt::ElideNone);
    list->setWordWrap(false);
    list->setUniformItemSizes(true);
    return list;
}

QWidget* MakeComboBox(const ControlTemplate& c, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    // The template's height covers the open list, so it sets the number of rows at 8 dialog units
    // each: 60 gives 7 rows. A height below 8 would give 0, hence the minimum of one.
    combo->setMaxVisibleItems(std::max(1, c.rect.cy / 8));
    return combo;
}

// The columns come from the caption; each row's check box, texts and bar
// are the window's to fill.
QWidget* MakeDeviceList(const ControlTemplate& c, QWidget* parent)
{
    auto* table = new QTreeWidget(parent);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setItemsExpandable(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAllColumnsShowFocus(true);
    table->setHeaderLabels(Text(c.caption).split(QLatin1Char('\t')));
    return table;
}

QWidget* MakeStatic(const ControlTemplate& c, QWidget* parent)
{
    auto* label = new QLabel(Text(c.caption), parent);
    // Without this, Qt guesses the format and would render a caption that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((c.style & kStyleRightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    return label;
}

QWidget* MakeControl(const ControlTemplate& c, QWidget* parent)
{
    switch (c.cls) {
    case ControlClass::Button:
        return MakeButton(c, parent);
    case ControlClass::ListBox:
        return MakeListBox(c, parent);
    case ControlClass::GroupBox: {
        // Only a frame: the texts inside it stay on top of it even when the
        // template lists it after them.
        auto* box = new QGroupBox(Text(c.caption), parent);
        box->lower();
        return box;
    }
    case ControlClass::ComboBox:
        return MakeComboBox(c, parent);
    case ControlClass::DeviceList:
        return MakeDeviceList(c, parent);
    case ControlClass::Static:
        break;
    }
    return MakeStatic(c, parent);
}

} // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters are divided by 26, giving twice the average width, and the second step halves
    // that, rounding up: 390 pixels give 15, then (15 + 1) / 2 = 8 for a true average of 7.5.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect ToPixels(const DialogRect& r, DialogBaseUnits u)
{
    return QRect(MulDiv(r.x, u.x, 4), MulDiv(r.y, u.y, 8), MulDiv(r.cx, u.x, 4), MulDiv(r.cy, u.y, 8));
}

QFont TemplateFont(const DialogTemplate& t)
{
    // "MS Shell Dlg" is the Windows UI font; elsewhere the platform's UI font
    // takes its place at the template's size.
    QFont font = QApplication::font("QDialog");
    font.setPointSize(t.pointSize);
    return font;
}

void BuildDialog(QDialog& dialog, const DialogTemplate& t)
{
    const QFont font = TemplateFont(t);
    const DialogBaseUnits units = BaseUnitsOf(font);
    dialog.setFont(font);
    dialog.setWindowTitle(Text(t.caption));

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (t.minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    dialog.setWindowFlags(flags);
    dialog.setFixedSize(ToPixels({0, 0, t.cx, t.cy}, units).size());

    std::vector<QWidget*> made;
    for (const ControlTemplate& c : t.controls) {
        QWidget* w = MakeControl(c, &dialog);
        w->setProperty(kIdProperty, c.id);
        w->setGeometry(ToPixels(c.rect, units));
        if (c.cls == ControlClass::ComboBox) // the template's height is that of the open list
            w->resize(w->width(), w->sizeHint().height());
        w->setEnabled(!(c.style & kStyleDisabled));
        if (c.style & kStyleTabStop)
            w->setFocusPolicy(Qt::StrongFocus);
        else if (c.cls == ControlClass::ListBox)
            w->setFocusPolicy(Qt::ClickFocus);
        else
            w->setFocusPolicy(Qt::NoFocus);
        made.push_back(w);
    }

    // The widgets stay in the table's order (their stacking); Tab goes the
    // way a reader's eyes do, as on Windows.
    QWidget* previousTabStop = nullptr;
    for (std::size_t i : ReadingOrder(t)) {
        if (!(t.controls[i].style & kStyleTabStop))
            continue;
        if (previousTabStop)
            QWidget::setTabOrder(previousTabStop, made[i]);
        previousTabStop = made[i];
    }
    if (QWidget* first = FindControl(dialog, t.initialFocus))
        first->setFocus(Qt::OtherFocusReason);
}

QWidget* FindControl(const QWidget& dialog, int id)
{
    if (id == kNoControlId)
        return nullptr;
    for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant v = w->property(kIdProperty);
        // A child without the property yields an invalid variant that converts to 0, so the
        // validity test keeps it from matching number 0.
        if (v.isValid() && v.toInt() == id)
            return w;
    }
    return nullptr;
}
