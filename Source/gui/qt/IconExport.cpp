// Writes the program's icon for installation: PNGs in the hicolor layout
// and, for the Windows resource script, an .ico holding the same images.
#include "gui/qt/ProgramIcon.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>

namespace {

// Encodes in memory, because the directory in Ico needs each image's byte count before the data is
// written.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

template <typename T> void Put(QByteArray& out, T value)
{
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// Builds the directory and the image data side by side and joins them at the end, so each entry
// can name an offset into data that follows the whole directory.
QByteArray Ico(const QList<QImage>& images)
{
    QByteArray header;
    QByteArray data;
    Put<quint16>(header, 0);
    Put<quint16>(header, 1);
    Put<quint16>(header, static_cast<quint16>(images.size()));
    // The data starts after 6 header bytes and 16 per entry: three images put the first at 6 + 48
    // = 54. If that one takes 1000 bytes, the second starts at 1054.
    auto offset = static_cast<quint32>(6 + 16 * images.size());
    for (const QImage& image : images) {
        const QByteArray png = Png(image);
        // Width and height get one byte each, which holds the 48, 32 and 16 pixels drawn.
        header.append(static_cast<char>(image.width()));
        header.append(static_cast<char>(image.height()));
        header.append('\0');
        header.append('\0');
        Put<quint16>(header, 1);
        Put<quint16>(header, 32);
        Put<quint32>(header, static_cast<quint32>(png.size()));
        Put<quint32>(header, offset);
        offset += static_cast<quint32>(png.size());
        data += png;
    }
    return header + data;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QList<QImage> images = ProgramIconImages();
    bool ok = Write(out + "/JtKzUpgrader.ico", Ico(images));
    for (const QImage& image : images) {
        const QString size = QString::number(image.width());
        // Write stands before ok, so one failed file does not keep the remaining sizes from being
        // written, yet still makes the exit code 1.
        ok = Write(QStringLiteral("%1/hicolor/%2x%2/apps/jtkz-upgrader.png").arg(out, size), Png(image)) && ok;
    }
    return ok ? 0 : 1;
}
