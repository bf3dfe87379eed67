/*
 * Turns comment text into HTML, cuts it to length, and words times and author names for display.
 * emojiHtml and clipComment find emoji tokens with the same pattern, so the cut keeps whole what
 * the HTML shows as one picture. Encoded pictures collect in a static hash that has no lock and
 * drops nothing, so callers must stay on one thread.
 */
#include "stories/StoryText.h"

#include "core/Store.h"
#include "media/Images.h"
#include "media/Resolver.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace story {

namespace {

const QRegularExpression &tokenPattern()
{
    // Compiled once, on first use. The name in brackets may be "e" or "ex"; the captured id is 1
    // to 300 characters without ")" or white space.
    static const QRegularExpression re(QStringLiteral("!\\[ex?\\]\\(([^)\\s]{1,300})\\)"));
    return re;
}

// Picture URL -> data URL; pictures are the same for every account.
QHash<QString, QString> &dataUrls()
{
    static QHash<QString, QString> cache;
    return cache;
}

} // namespace

QString emojiHtml(const QString &text, int side)
{
    const auto plain = [](const QString &part) {
        // Escaping comes first, otherwise the inserted <br> tags would be escaped too.
        return part.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    QString html;
    qsizetype from = 0;
    for (auto it = tokenPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        html += plain(text.mid(from, m.capturedStart() - from));
        from = m.capturedEnd();
        const QString url = Resolver::get()->sticker(m.captured(1));
        QString data = dataUrls().value(url);
        if (data.isEmpty() && !url.isEmpty()) {
            // A null image is not cached, so the token gets the placeholder and the next call asks
            // again.
            const QImage image = Images::get()->image(url);
            if (!image.isNull()) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // Stored at up to 64 px whatever `side` is, so one cache entry serves every
                // display size.
                image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
                data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
                dataUrls().insert(url, data);
            }
        }
        html += data.isEmpty()
            ? QStringLiteral("<span>&#8203;&nbsp;&nbsp;&nbsp;</span>")
            : QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\" style=\"vertical-align:middle\">")
                  .arg(data)
                  .arg(side);
    }
    html += plain(text.mid(from));
    return html;
}

qsizetype emojiCacheBytes()
{
    qsizetype bytes = 0;
    for (auto it = dataUrls().cbegin(); it != dataUrls().cend(); ++it)
        bytes += (it.key().size() + it.value().size()) * qsizetype(sizeof(QChar));
    return bytes;
}

QString ago(const QDateTime &when)
{
    // An invalid time counts as 0 seconds and a future one is negative; both fall under the first
    // limit. 3599 s reads as 59 minutes, 3600 s as 1 hour, and hours go on past 24.
    const qint64 s = when.isValid() ? (Store::get()->now() - when.toMSecsSinceEpoch()) / 1000 : 0;
    if (s < 60)
        return QStringLiteral("только что");
    if (s < 3600)
        return QStringLiteral("%1 мин назад").arg(s / 60);
    return QStringLiteral("%1 ч назад").arg(s / 3600);
}

QString authorName(const QJsonObject &person)
{
    const QString saved = Store::get()->contactNames.value(person.value(QStringLiteral("userId")).toString());
    if (!saved.isEmpty())
        return saved;
    const QString display = person.value(QStringLiteral("displayName")).toString();
    return display.isEmpty() ? person.value(QStringLiteral("username")).toString() : display;
}

QString clipComment(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    qsizetype cut = graphemes.isAtBoundary() ? limit : graphemes.toPreviousBoundary();
    // QString::left takes a negative length as the whole string, so the cut is kept at 0 or more.
    cut = qMax<qsizetype>(0, cut);
    for (auto it = tokenPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() >= cut)
            break;
        // Tokens come in text order, so one check each is enough. With limit 10, a token at 7..16
        // moves the cut back to 7.
        if (m.capturedEnd() > cut)
            cut = m.capturedStart();
    }
    return text.left(cut);
}

} // namespace story
