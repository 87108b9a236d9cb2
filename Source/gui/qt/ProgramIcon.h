#pragma once

#include <QImage>
#include <QList>

class QIcon;

inline constexpr int kProgramIconId = 129;

// Icon 129 drawn at 48, 32 and 16 pixels, 32 bits per pixel.
QList<QImage> ProgramIconImages();

// Needs a QGuiApplication.
QIcon ProgramIcon();
