/*
 * Draws the program icon in code, once per size, and offers the results as plain images or joined
 * in one QIcon. Both forms come from the same drawing routine.
 */
#include "gui/qt/ProgramIcon.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A device chip in a blue tile with an arrow bringing new firmware down.
QImage Draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below lie on a 48 by 48 grid; at 16 pixels the factor is 1/3, so the 46-unit
    // tile becomes about 15 pixels wide.
    p.scale(size / 48.0, size / 48.0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 8, 8);

    p.setBrush(QColor(0xe8, 0xee, 0xf6));
    p.drawRoundedRect(QRectF(10, 26, 28, 16), 3, 3);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    // The pins start at 14, 20, 26 and 32; the last ends at 35, inside the chip's right edge at
    // 38.
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(14 + i * 6, 34, 3, 8));

    QPainterPath arrow;
    arrow.moveTo(20, 5);
    arrow.lineTo(28, 5);
    arrow.lineTo(28, 14);
    arrow.lineTo(34, 14);
    arrow.lineTo(24, 24);
    arrow.lineTo(14, 14);
    arrow.lineTo(20, 14);
    arrow.closeSubpath();
    p.setBrush(QColor(0xff, 0xc1, 0x2e));
    p.drawPath(arrow);
    // Painting must be finished before the image is read for the conversion.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QList<QImage> ProgramIconImages()
{
    return {Draw(48), Draw(32), Draw(16)};
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (const QImage& image : ProgramIconImages())
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
