#pragma once
// Packs and their pictures for the pack tests: JSON in the service's shape,
// drawn stills and animated GIFs served by the in-process test service.

#include "service/TestService.h"
#include "support/Encoded.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace packfix {

inline QJsonObject item(const QString &id, const QString &url, const QString &tag)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("imageUrl"), url}, {QStringLiteral("emoji"), tag}};
}

// A pack object; `extra` adds or overrides members (flags, cover, author).
inline QJsonObject pack(const QString &id, const QString &name, const QJsonArray &items, const QJsonObject &extra = {})
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("author"), "Тарвело"},
        {QStringLiteral("stickers"), items}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// A round sticker: a coloured disc with a short label, on transparency.
inline QImage drawn(const QColor &colour, const QString &label, int side = 128)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(4, 4, side - 8, side - 8));
    p.setBrush(colour.lighter(150));
    p.drawEllipse(QRectF(side * 0.22, side * 0.18, side * 0.22, side * 0.22));
    QFont f;
    f.setPixelSize(side / 3);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, label);
    return image;
}

// Serves a drawn still at path and returns the path.
inline QString putStill(TestService &service, const QString &path, const QColor &colour, const QString &label)
{
    service.putFile(path, encoded(drawn(colour, label)), "image/png");
    return path;
}

// An endless animated GIF of the frames, made by ImageMagick; delay in
// hundredths of a second. Empty when the tool failed.
inline QByteArray gif(const QList<QImage> &frames, int delay, QTemporaryDir &work)
{
    QStringList args{QStringLiteral("-delay"), QString::number(delay), QStringLiteral("-loop"), QStringLiteral("0"),
        QStringLiteral("-dispose"), QStringLiteral("background")};
    int n = 0;
    for (const QImage &frame : frames) {
        args << work.filePath(QStringLiteral("frame%1.png").arg(n++));
        if (!frame.save(args.last()))
            return {};
    }
    QFile out(work.filePath(QStringLiteral("animated.gif")));
    if (QProcess::execute(QStringLiteral("convert"), args << out.fileName()) != 0 || !out.open(QIODevice::ReadOnly))
        return {};
    return out.readAll();
}

} // namespace packfix
