/*
 * Answers the text layout's two calls for an image character: its size comes from its format, its
 * picture from those kept by name, with the document's resources as fallback for both.
 */
#include "chat/InlineEmoji.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>

InlineEmoji::InlineEmoji(QTextDocument *document)
    : QObject(document)
{
    // The handler belongs to this layout object; a layout set on the document later would need
    // registering again.
    document->documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

// A later picture replaces the earlier one of that name; repainting is left to the caller.
void InlineEmoji::put(const QString &name, const QImage &image) { pictures.insert(name, image); }

QSizeF InlineEmoji::intrinsicSize(QTextDocument *doc, int, const QTextFormat &format)
{
    if (format.hasProperty(QTextFormat::ImageWidth) && format.hasProperty(QTextFormat::ImageHeight))
        return QSizeF(format.doubleProperty(QTextFormat::ImageWidth), format.doubleProperty(QTextFormat::ImageHeight));
    // An image without a size (none of the editor's own) is as large as
    // its picture.
    const QImage picture
        = doc->resource(QTextDocument::ImageResource, QUrl(format.stringProperty(QTextFormat::ImageName))).value<QImage>();
    // A 72 px picture at ratio 2 takes 36 units; a missing one gives an invalid size.
    return picture.isNull() ? QSizeF() : picture.deviceIndependentSize();
}

void InlineEmoji::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format)
{
    const QString name = format.stringProperty(QTextFormat::ImageName);
    const auto kept = pictures.constFind(name);
    const QImage picture = kept != pictures.cend()
        ? *kept
        : doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
    if (!picture.isNull())
        painter->drawImage(rect, picture);
}
