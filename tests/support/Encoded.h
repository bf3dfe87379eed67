#pragma once
// An image as the bytes of a file, to serve from the test service or to
// compare with what the program wrote.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// The image in that format ("PNG", "JPEG", ...) at that quality (-1: the
// format's default).
inline QByteArray encoded(const QImage &image, const char *format = "PNG", int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}
