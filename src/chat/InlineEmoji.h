#pragma once
// Lays out and paints the image characters of the message editor (its emoji)
// in place of Qt's own image handler. Every emoji carries its square side in
// its format, so laying one out reads that size and nothing else; Qt's
// handler would look the image up (and turn it into a pixmap) each time a
// paragraph is laid out again, once per emoji, on every keystroke. Painting
// draws the picture kept here under the emoji's resource name, already
// scaled to the drawn size, or the document's resource of that name.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTextObjectInterface>

class QTextDocument;

class InlineEmoji : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // Takes over the image characters of the document's layout.
    explicit InlineEmoji(QTextDocument *document);

    // The picture painted for the resource name from now on.
    void put(const QString &name, const QImage &image);

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
        const QTextFormat &format) override;

private:
    QHash<QString, QImage> pictures;
};
